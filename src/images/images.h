// The image library: every picture the user interface shows, addressed by
// a category flag and an index. A missing image yields the placeholder, an
// empty surface that draws nothing, never nothing at all. Main thread only;
// single images can be loaded on the loader's worker thread.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

class gfxdc;

// Image categories, one flag bit each.
enum imgcat : uint32_t {
    IMGCAT_BRAND_GFX = 0x1,
    IMGCAT_FIXED = 0x2,
    IMGCAT_FLAGS = 0x4,
    IMGCAT_CUSTOM = 0x8,
    IMGCAT_FLAVOR_GFX = 0x10,
    IMGCAT_WALLPAPER = 0x20,
    IMGCAT_BRAND_PRESS = 0x40,
    IMGCAT_BRAND_OUT = 0x80,
    IMGCAT_BRAND_NUT = 0x100,
    IMGCAT_BRAND_NONE = 0x200, // no graphic kind fills it: placeholders only
    IMGCAT_FLAVOR_PRESS = 0x400,
    IMGCAT_FLAVOR_OUT = 0x800,
    IMGCAT_FLAVOR_NUT = 0x1000,
    IMGCAT_BRAND_MENU = 0x2000,  // 100 x 100, from the brand graphic when it has none
    IMGCAT_FLAVOR_MENU = 0x4000, // likewise for flavours
    IMGCAT_ALL = 0x7FFF
};

// How an image's bytes are decoded.
enum imgtype : uint8_t { IMGTYPE_BY_EXT = 0, IMGTYPE_PNG = 1, IMGTYPE_TGA = 2 };

// The location of the archive appended to the program file; 0 to 12 are
// the install folders.
const uint8_t IMGLOC_PROGRAM = 13;

// The fixed interface images.
const uint32_t IMG_FIXED_COUNT = 73;
// Fixed images below this index are resources of the program's archive.
const uint32_t IMG_FIXED_RESOURCE_COUNT = 28;
// Menu images are this many pixels square.
const int32_t IMG_MENU_SIZE = 100;

// Where one image comes from.
struct imgsource {
    wstr sName;          // file, package or resource name
    uint16_t uEntry = 0; // archive entry; 0 for a plain file or a resource
    uint8_t uType = IMGTYPE_BY_EXT;
    uint8_t uLocation = 0; // path id, or IMGLOC_PROGRAM

    bool operator==(const imgsource& other) const
    {
        return sName == other.sName && uEntry == other.uEntry && uType == other.uType && uLocation == other.uLocation;
    }
    bool operator!=(const imgsource& other) const { return !(*this == other); }
};

// A background request: the target receives the image, then done becomes 1.
struct imgrequest {
    gfxdc* pTarget = nullptr;
    uint8_t bDone = 0;
};

namespace images {

void Init();
void Shutdown();

// The current locale and its language, handed down by the locale list at
// every change (before it asks for a reload); locale 0 and language 0 until
// then. A locale past the sets' count reads as 0.
void SetLocale(uint32_t uLocale, uint32_t uLanguage);

// Replaces every image set by an empty one with room for the locales.
bool CreateSets(uint32_t uLocaleCount);
// Empties the masked named sets and image sets; PAGEEVENT_IMAGES_RELOADED.
void ResetSets(uint32_t uMask);

// Sources of image-set entries, per locale. Names must be plain file names.
void SetSource(uint32_t uCat, uint32_t uLocale, uint32_t uIdx, uint8_t uLocation, const wchar_t* pszName,
               uint16_t uEntry, uint8_t uType);
// A file of the category's own folder.
void SetSourceFile(uint32_t uCat, uint32_t uLocale, uint32_t uIdx, const wchar_t* pszName);
// Named sets (custom images and flags): a file of the set's folder, or any source.
void AddNamed(uint32_t uCat, uint32_t uIdx, const wchar_t* pszName);
void Replace(uint32_t uCat, uint32_t uIdx, uint8_t uLocation, const wchar_t* pszName, uint16_t uEntry, uint8_t uType);

// Reference counts: only referenced entries of a set stay loaded.
void LoadBrandImages(uint32_t uMask, uint32_t uIdx);
void Release(uint32_t uMask, uint32_t uIdx);
void ClearRefs(uint32_t uMask);

// Loads what the mask covers, then PAGEEVENT_IMAGES_RELOADED; while
// batching only collects the mask until EndBatch.
void Reload(uint32_t uMask);
void EndBatch();

// Never loads; the placeholder for anything unknown.
const gfxdc& GetImage(uint32_t uCat, uint32_t uIdx);
// 0: the loader is busy, ask again; otherwise the request is running or done.
int32_t RequestImage(uint32_t uCat, uint32_t uIdx, imgrequest& request);
// Main-loop step: hands a finished background load to its request.
void PollLoad();
// The request's target is going away: a running load will not write it.
void CancelRequest(imgrequest& request);

void SetWallpaperDir(const wchar_t* pszDir);
void LoadWallpaper();
const gfxdc& GetWallpaper();

} // namespace images
