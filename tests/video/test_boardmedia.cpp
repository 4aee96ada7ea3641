/*
 * Checks where three GStreamer elements are loaded from, and that the sink gives back the window
 * settings put into it.
 */
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <string>

// The board's element names come from our plugin in the build tree, at rank
// none so that the file check's auto-plugging never picks them.
TEST(BoardMedia, ElementsComeFromTheBuildTreeAtRankNone)
{
    for (const char* szName : {"aiurdemux", "vpudec", "mfw_v4lsink"}) {
        SCOPED_TRACE(szName);
        GstElementFactory* pFactory = gst_element_factory_find(szName);
        ASSERT_NE(nullptr, pFactory);
        EXPECT_EQ(static_cast<guint>(GST_RANK_NONE), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(pFactory)));
        GstPlugin* pPlugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(pFactory));
        ASSERT_NE(nullptr, pPlugin);
        const gchar* szFile = gst_plugin_get_filename(pPlugin);
        ASSERT_NE(nullptr, szFile);
        // rfind with position 0 can match only at the start, so this tests that the path begins
        // with the plugin directory.
        EXPECT_EQ(0u, std::string(szFile).rfind(KELVRO_GST_PLUGIN_DIR, 0)) << szFile;
        // Both lookups returned references that the caller has to give back.
        gst_object_unref(pPlugin);
        gst_object_unref(pFactory);
    }
}

TEST(BoardMedia, SinkKeepsTheBoardSinksWindowProperties)
{
    GstElement* pSink = gst_element_factory_make("mfw_v4lsink", nullptr);
    ASSERT_NE(nullptr, pSink);
    // A new element has a floating reference; sinking it makes the test the owner, so the unref at
    // the end releases it.
    gst_object_ref_sink(pSink);
    g_object_set(pSink, "disp-width", 104, "disp-height", 96, "axis-left", -2, "axis-top", -3, "rotate", 270, nullptr);
    // The start values differ from the expected ones, so a property that is not read back fails
    // the test.
    gint iWidth = 0, iHeight = 0, iLeft = 0, iTop = 0, iRotate = 0;
    guint uFrames = 1;
    gboolean bSync = FALSE;
    g_object_get(pSink, "disp-width", &iWidth, "disp-height", &iHeight, "axis-left", &iLeft, "axis-top", &iTop,
                 "rotate", &iRotate, "frames", &uFrames, "sync", &bSync, nullptr);
    EXPECT_EQ(104, iWidth);
    EXPECT_EQ(96, iHeight);
    EXPECT_EQ(-2, iLeft);
    EXPECT_EQ(-3, iTop);
    EXPECT_EQ(270, iRotate);
    EXPECT_EQ(0u, uFrames);
    EXPECT_TRUE(bSync); // frames are shown at their time
    gst_object_unref(pSink);
}
