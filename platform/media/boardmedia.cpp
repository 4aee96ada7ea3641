// Stand-ins for the board's media elements, over standard GStreamer ones, so
// that the video pipeline builds and plays on a PC:
//   aiurdemux    the container demuxer (qtdemux inside, its pads ghosted)
//   vpudec       the H.264 decoder (h264parse and avdec_h264 inside)
//   mfw_v4lsink  the display sink: a synchronised sink with the board sink's
//                window properties that counts frames and, when
//                KELVRO_SINK_REPORT names a file, writes both there.
// All are registered at rank none, so that no auto-plugger picks them.
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Looked up each time the sink starts, so a change to the environment has no effect on a run under
// way.
constexpr const char* REPORT_ENV = "KELVRO_SINK_REPORT";

// A pad of the bin that stands for a pad of an element inside.
void AddGhost(GstElement* pOuter, GstElement* pInner, const char* szInnerPad, GstStaticPadTemplate* pStatic)
{
    // gst_element_get_static_pad hands over a reference, and the ghost pad holds its own on target
    // and template, so both are given back below. The ghost itself is not unreffed:
    // gst_element_add_pad takes it over. Its name is the template's name_template word for word,
    // so this helper fits fixed names such as "sink" and not a pattern such as "src_%s".
    GstPad* pTarget = gst_element_get_static_pad(pInner, szInnerPad);
    GstPadTemplate* pTmpl = gst_static_pad_template_get(pStatic);
    GstPad* pGhost = gst_ghost_pad_new_from_template(pStatic->name_template, pTarget, pTmpl);
    gst_object_unref(pTmpl);
    gst_object_unref(pTarget);
    gst_element_add_pad(pOuter, pGhost);
}

// ---- aiurdemux ------------------------------------------------------------

struct BoardDemux {
    // The parent instance has to stay the first member: GObject uses one pointer as BoardDemux,
    // GstBin and GstElement alike.
    GstBin parent;
    // Owned by the bin once added. Null when qtdemux could not be made; the element then exists
    // but has no pads.
    GstElement* pInner;
};
struct BoardDemuxClass {
    GstBinClass parent_class;
};

GType board_demux_get_type();
// The macro defines board_demux_get_type and ties in board_demux_init (for each instance) and
// board_demux_class_init (once for the class) by name, so those functions can't be renamed on
// their own.
G_DEFINE_TYPE(BoardDemux, board_demux, GST_TYPE_BIN)

GstStaticPadTemplate g_tmplDemuxSink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/quicktime"));
// A "sometimes" template: there is no source pad until the inner demuxer has found a stream, so
// users must wait for "pad-added".
GstStaticPadTemplate g_tmplDemuxSrc =
    GST_STATIC_PAD_TEMPLATE("src_%s", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);

// Each pad of the inner demuxer appears on the outside under its own name.
void BoardDemuxInnerPadAdded(GstElement*, GstPad* pPad, gpointer pData)
{
    GstElement* pOuter = GST_ELEMENT(pData);
    // gst_pad_get_name returns a copy that the caller frees; the ghost pad keeps a copy of its
    // own.
    gchar* szName = gst_pad_get_name(pPad);
    GstPad* pGhost = gst_ghost_pad_new(szName, pPad);
    g_free(szName);
    if (!pGhost) {
        return;
    }
    // Streams are found while the bin is already running, and GStreamer does not activate a pad
    // added in that state. An inactive pad would refuse data, so it is activated before anyone
    // outside can see and link it.
    gst_pad_set_active(pGhost, TRUE);
    gst_element_add_pad(pOuter, pGhost);
}

// Finds the ghost by the name BoardDemuxInnerPadAdded gave it. It has to go with the inner pad,
// since an element refuses a second pad of the same name when the streams are found again. The
// lookup returns a reference of its own, dropped after the removal; null means that no ghost was
// made.
void BoardDemuxInnerPadRemoved(GstElement*, GstPad* pPad, gpointer pData)
{
    GstElement* pOuter = GST_ELEMENT(pData);
    gchar* szName = gst_pad_get_name(pPad);
    GstPad* pGhost = gst_element_get_static_pad(pOuter, szName);
    g_free(szName);
    if (pGhost) {
        gst_element_remove_pad(pOuter, pGhost);
        gst_object_unref(pGhost);
    }
}

// Passed on because an application connected to the bin does not receive the inner element's
// signals.
void BoardDemuxInnerNoMorePads(GstElement*, gpointer pData)
{
    gst_element_no_more_pads(GST_ELEMENT(pData));
}

void board_demux_init(BoardDemux* pSelf)
{
    pSelf->pInner = gst_element_factory_make("qtdemux", nullptr);
    if (!pSelf->pInner) {
        return;
    }
    // The bin takes over the new element's floating reference, so nothing here has to unref
    // pInner.
    gst_bin_add(GST_BIN(pSelf), pSelf->pInner);
    AddGhost(GST_ELEMENT(pSelf), pSelf->pInner, "sink", &g_tmplDemuxSink);
    // The bin goes to the handlers without a reference: one held by its own child would form a
    // cycle and keep the bin alive for ever.
    g_signal_connect(pSelf->pInner, "pad-added", G_CALLBACK(BoardDemuxInnerPadAdded), pSelf);
    g_signal_connect(pSelf->pInner, "pad-removed", G_CALLBACK(BoardDemuxInnerPadRemoved), pSelf);
    g_signal_connect(pSelf->pInner, "no-more-pads", G_CALLBACK(BoardDemuxInnerNoMorePads), pSelf);
}

// The templates only announce what pads the element can have; the pads themselves come from
// board_demux_init and the pad-added handler.
void board_demux_class_init(BoardDemuxClass* pClass)
{
    GstElementClass* pElem = GST_ELEMENT_CLASS(pClass);
    gst_element_class_add_static_pad_template(pElem, &g_tmplDemuxSink);
    gst_element_class_add_static_pad_template(pElem, &g_tmplDemuxSrc);
    gst_element_class_set_static_metadata(pElem, "Board demuxer stand-in", "Codec/Demuxer",
                                          "QuickTime demuxer under the board demuxer's name", "Kelvro");
}

// ---- vpudec ---------------------------------------------------------------

struct BoardDecoder {
    GstBin parent;
};
struct BoardDecoderClass {
    GstBinClass parent_class;
};

GType board_decoder_get_type();
G_DEFINE_TYPE(BoardDecoder, board_decoder, GST_TYPE_BIN)

GstStaticPadTemplate g_tmplDecSink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-h264"));
GstStaticPadTemplate g_tmplDecSrc =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

// Data runs from the ghost sink through h264parse and avdec_h264 to the ghost source. It is both
// elements or neither: if one can't be made, the bin stays empty and without pads, so linking it
// fails although creating it did not.
void board_decoder_init(BoardDecoder* pSelf)
{
    GstElement* pParse = gst_element_factory_make("h264parse", nullptr);
    GstElement* pDec = gst_element_factory_make("avdec_h264", nullptr);
    if (!pParse || !pDec) {
        // No bin has taken this element over yet, so it must be freed here.
        if (pParse) {
            gst_object_unref(pParse);
        }
        if (pDec) {
            gst_object_unref(pDec);
        }
        return;
    }
    // One decoding thread: the board decoder has no threads either, and it
    // keeps the tests quick under Valgrind.
    g_object_set(pDec, "max-threads", 1, nullptr);
    // Adding comes before linking, because elements are linked inside a common parent; it also
    // hands both over to the bin.
    gst_bin_add_many(GST_BIN(pSelf), pParse, pDec, nullptr);
    gst_element_link(pParse, pDec);
    AddGhost(GST_ELEMENT(pSelf), pParse, "sink", &g_tmplDecSink);
    AddGhost(GST_ELEMENT(pSelf), pDec, "src", &g_tmplDecSrc);
}

void board_decoder_class_init(BoardDecoderClass* pClass)
{
    GstElementClass* pElem = GST_ELEMENT_CLASS(pClass);
    gst_element_class_add_static_pad_template(pElem, &g_tmplDecSink);
    gst_element_class_add_static_pad_template(pElem, &g_tmplDecSrc);
    gst_element_class_set_static_metadata(pElem, "Board decoder stand-in", "Codec/Decoder/Video",
                                          "H.264 software decoder under the board decoder's name", "Kelvro");
}

// ---- mfw_v4lsink ----------------------------------------------------------

enum {
    // GObject reserves property number 0, so the real ones start at 1.
    PROP_0,
    PROP_DISP_WIDTH,
    PROP_DISP_HEIGHT,
    PROP_AXIS_LEFT,
    PROP_AXIS_TOP,
    PROP_ROTATE,
    PROP_FRAMES,
};

// The numbers are shared between the streaming thread and whoever sets or reads properties, and
// are guarded by the object lock. The string is held by pointer because GObject allocates the
// instance as raw memory and runs no C++ constructors or destructors on its members.
struct BoardSink {
    GstBaseSink parent;
    gint iDispWidth;
    gint iDispHeight;
    gint iAxisLeft;
    gint iAxisTop;
    gint iRotate;
    guint uFrames;
    std::string* pReport; // file named by the environment at start, or empty
};
struct BoardSinkClass {
    GstBaseSinkClass parent_class;
};

GType board_sink_get_type();
G_DEFINE_TYPE(BoardSink, board_sink, GST_TYPE_BASE_SINK)

GstStaticPadTemplate g_tmplSinkSink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

// A plain cast without GObject's run-time type check, so the pointer must already be a BoardSink.
#define BOARD_SINK(obj) (reinterpret_cast<BoardSink*>(obj))

// Written to a temporary file and renamed, so a reader never sees half.
void BoardSinkReport(BoardSink* pSelf)
{
    if (pSelf->pReport->empty()) {
        return;
    }
    // The temporary file lies beside the report, hence in the same file system, where rename
    // replaces the old file in one step.
    std::string sTmp = *pSelf->pReport + ".tmp";
    FILE* pFile = fopen(sTmp.c_str(), "w");
    if (!pFile) {
        return;
    }
    // One lock over all six values, so that the report shows a single moment. BoardSinkReport
    // takes the lock itself: callers must not hold it, as it is not recursive.
    GST_OBJECT_LOCK(pSelf);
    fprintf(pFile, "disp-width=%d\ndisp-height=%d\naxis-left=%d\naxis-top=%d\nrotate=%d\nframes=%u\n",
            pSelf->iDispWidth, pSelf->iDispHeight, pSelf->iAxisLeft, pSelf->iAxisTop, pSelf->iRotate, pSelf->uFrames);
    GST_OBJECT_UNLOCK(pSelf);
    // The buffered text is written out at fclose, so a full disk shows up here; the previous
    // report then stays in place.
    bool bOk = fclose(pFile) == 0;
    if (bOk) {
        rename(sTmp.c_str(), pSelf->pReport->c_str());
    }
}

// Maps a property number to its field for both setter and getter, which lock around the access.
// The frame count gives null: it is unsigned and read-only, so the setter rejects it and the
// getter treats it first.
gint* BoardSinkField(BoardSink* pSelf, guint uProp)
{
    switch (uProp) {
    case PROP_DISP_WIDTH: return &pSelf->iDispWidth;
    case PROP_DISP_HEIGHT: return &pSelf->iDispHeight;
    case PROP_AXIS_LEFT: return &pSelf->iAxisLeft;
    case PROP_AXIS_TOP: return &pSelf->iAxisTop;
    case PROP_ROTATE: return &pSelf->iRotate;
    default: return nullptr;
    }
}

// GObject has already checked the value against the range given to InstallInt. That is a range
// only: rotate accepts 45 as well as 90.
void board_sink_set_property(GObject* pObject, guint uProp, const GValue* pValue, GParamSpec* pParam)
{
    BoardSink* pSelf = BOARD_SINK(pObject);
    gint* pField = BoardSinkField(pSelf, uProp);
    if (!pField) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, uProp, pParam);
        return;
    }
    GST_OBJECT_LOCK(pSelf);
    *pField = g_value_get_int(pValue);
    GST_OBJECT_UNLOCK(pSelf);
}

void board_sink_get_property(GObject* pObject, guint uProp, GValue* pValue, GParamSpec* pParam)
{
    BoardSink* pSelf = BOARD_SINK(pObject);
    GST_OBJECT_LOCK(pSelf);
    if (uProp == PROP_FRAMES) {
        g_value_set_uint(pValue, pSelf->uFrames);
    } else if (gint* pField = BoardSinkField(pSelf, uProp)) {
        g_value_set_int(pValue, *pField);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, uProp, pParam);
    }
    GST_OBJECT_UNLOCK(pSelf);
}

// The base class calls this before the first frame of a run. The report is written at once with
// frames=0, so a reader does not take the last run's count for this one; the window properties
// keep their values over a restart.
gboolean board_sink_start(GstBaseSink* pBase)
{
    BoardSink* pSelf = BOARD_SINK(pBase);
    const char* szReport = getenv(REPORT_ENV);
    *pSelf->pReport = szReport ? szReport : "";
    GST_OBJECT_LOCK(pSelf);
    pSelf->uFrames = 0;
    GST_OBJECT_UNLOCK(pSelf);
    BoardSinkReport(pSelf);
    return TRUE;
}

// Writes once more, so that properties changed after the last frame are in the report too. The
// count stays readable until the next start.
gboolean board_sink_stop(GstBaseSink* pBase)
{
    BoardSinkReport(BOARD_SINK(pBase));
    return TRUE;
}

GstFlowReturn board_sink_render(GstBaseSink* pBase, GstBuffer*)
{
    BoardSink* pSelf = BOARD_SINK(pBase);
    GST_OBJECT_LOCK(pSelf);
    ++pSelf->uFrames;
    // Released before the report, which takes the same lock and would otherwise deadlock.
    GST_OBJECT_UNLOCK(pSelf);
    BoardSinkReport(pSelf);
    return GST_FLOW_OK;
}

// The parent's finalize must run last, or what the base classes hold would leak.
void board_sink_finalize(GObject* pObject)
{
    delete BOARD_SINK(pObject)->pReport;
    G_OBJECT_CLASS(board_sink_parent_class)->finalize(pObject);
}

void board_sink_init(BoardSink* pSelf)
{
    // GObject does not apply the declared defaults to these fields by itself; the zeros have to
    // agree with the default 0 in InstallInt.
    pSelf->iDispWidth = 0;
    pSelf->iDispHeight = 0;
    pSelf->iAxisLeft = 0;
    pSelf->iAxisTop = 0;
    pSelf->iRotate = 0;
    pSelf->uFrames = 0;
    pSelf->pReport = new std::string;
    // Frames are shown at their time, as on the display.
    gst_base_sink_set_sync(GST_BASE_SINK(pSelf), TRUE);
}

// The name also serves as nick and description. With G_PARAM_STATIC_STRINGS GObject keeps the
// pointer instead of a copy, so szName must be a literal or live as long as the class.
void InstallInt(GObjectClass* pObj, guint uProp, const char* szName, gint iMin, gint iMax)
{
    g_object_class_install_property(
        pObj, uProp,
        g_param_spec_int(szName, szName, szName, iMin, iMax, 0,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void board_sink_class_init(BoardSinkClass* pClass)
{
    GObjectClass* pObj = G_OBJECT_CLASS(pClass);
    // The accessors are set before any property is installed, because GObject refuses a readable
    // or writable property on a class that lacks the matching one.
    pObj->set_property = board_sink_set_property;
    pObj->get_property = board_sink_get_property;
    pObj->finalize = board_sink_finalize;
    InstallInt(pObj, PROP_DISP_WIDTH, "disp-width", G_MININT, G_MAXINT);
    InstallInt(pObj, PROP_DISP_HEIGHT, "disp-height", G_MININT, G_MAXINT);
    InstallInt(pObj, PROP_AXIS_LEFT, "axis-left", G_MININT, G_MAXINT);
    InstallInt(pObj, PROP_AXIS_TOP, "axis-top", G_MININT, G_MAXINT);
    InstallInt(pObj, PROP_ROTATE, "rotate", 0, 270);
    g_object_class_install_property(
        pObj, PROP_FRAMES,
        g_param_spec_uint("frames", "frames", "Frames rendered since start", 0, G_MAXUINT, 0,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* pElem = GST_ELEMENT_CLASS(pClass);
    // GstBaseSink makes its pad from the class template called "sink", so that name is fixed.
    gst_element_class_add_static_pad_template(pElem, &g_tmplSinkSink);
    gst_element_class_set_static_metadata(pElem, "Board display sink stand-in", "Sink/Video",
                                          "Counts frames and keeps the board sink's window properties", "Kelvro");

    GstBaseSinkClass* pSink = GST_BASE_SINK_CLASS(pClass);
    pSink->start = board_sink_start;
    pSink->stop = board_sink_stop;
    pSink->render = board_sink_render;
}

// Stops at the first registration that fails; the false result makes GStreamer reject the plugin.
gboolean PluginInit(GstPlugin* pPlugin)
{
    return gst_element_register(pPlugin, "aiurdemux", GST_RANK_NONE, board_demux_get_type()) &&
           gst_element_register(pPlugin, "vpudec", GST_RANK_NONE, board_decoder_get_type()) &&
           gst_element_register(pPlugin, "mfw_v4lsink", GST_RANK_NONE, board_sink_get_type());
}

} // namespace

// GST_PLUGIN_DEFINE reads PACKAGE, so it has to be defined before the macro is used.
#define PACKAGE "kelvro"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelvroboard, "Stand-ins for the board's media elements",
                  PluginInit, "1.0", "Proprietary", "kelvro", "kelvro")
