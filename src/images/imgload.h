// Image loading: one source (a plain file, a numbered archive entry, or a
// named resource of the archive behind the program file) decoded into a
// new premultiplied surface; PNG turned a quarter turn clockwise into screen
// orientation, TGA as it is. One background job at a time on a worker.
#pragma once

#include <cstdint>
#include <cstdio>

#include "images/images.h"
#include "images/imgpng.h"

// What a background load hands over: the result surface, turned into
// what the request receives (for example scaled into a menu icon).
typedef gfxdc (*imgtransform)(const gfxdc& result, imgrequest& request);

// The open of a plain image file, swappable so tests can hold a worker in
// it; the default refuses anything but a regular file without blocking.
typedef FILE* (*imgopenfunc)(const char* szPath);
extern imgopenfunc g_pfnOpenImage;

namespace images {

// The loader contexts: the main thread's prints diagnostics, the worker's
// stays silent.
imgloadctx& MainLoadContext();

// Between true and false the main context's loads parse the program
// archive's resource index once and reuse it while its bytes stay the same.
void HoldResourceIndex(bool bHold);

// True when the target now holds the image; on false it is left as it was.
// A language code, when given, is a sub-folder in front of the name.
bool LoadFromSource(gfxdc& target, const imgsource& source, const wchar_t* pszLang, imgloadctx& ctx);
// A named resource of an archive whose entry 0 is the resource index.
bool LoadResource(gfxdc& target, const char* szArchive, const wchar_t* pszLang, const wchar_t* pszName,
                  imgloadctx& ctx);
// Decodes bytes of a known type (IMGTYPE_PNG or IMGTYPE_TGA).
bool LoadFromMemory(gfxdc& target, const uint8_t* pData, uint32_t uSize, uint8_t uType, imgloadctx& ctx);

// Starts the background job for the request; 0 while another is served
// or when no worker can be started.
int32_t StartLoad(imgrequest& request, const imgsource& source, imgtransform pfnTransform);
bool IsLoading();
// Waits for a running worker, then frees both contexts' buffers.
void StopLoader();

// The library's placeholder, delivered for failed background loads.
const gfxdc& Placeholder();

} // namespace images
