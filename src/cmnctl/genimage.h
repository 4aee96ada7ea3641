// Images drawn at run time to a screen style's cell size and kept in one
// cache: today the arrows of scroll bars and paging. An image is named by a
// set, an index in the set and the style block it was made for (by address).
// Each image is drawn by a generator once per style, or derived from another
// image of its set by a shared copy, a quarter turn or a mirror.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/screenstyle.h"

class gfxdc;

namespace cmnctl {

// Set 0: arrows; the index is a direction code, the arrow points toward the
// start of that direction's secondary axis.
constexpr uint32_t GENIMG_SET_ARROWS = 0;
constexpr uint32_t GENIMG_SET_CNT = 1;
constexpr uint32_t GENIMG_PER_SET = 8;

// The cached image, made on first request; owned by the cache. Null for a
// set or index outside the tables.
gfxdc* GetGeneratedImage(uint32_t uSet, uint32_t uIdx, const screenstyle* pStyle);
// Deletes every image made for the style; the others keep their order.
void PurgeGeneratedImages(const screenstyle* pStyle);
void ClearGeneratedImages();

// For tests: entries in cache order, and how many times a generator drew.
uint32_t GetGeneratedImageCount();
bool GetGeneratedImageEntry(uint32_t uPos, uint32_t& uSet, uint32_t& uIdx, const screenstyle*& pStyle);
uint32_t GetGeneratorRuns();

// An image derived from a base by an orientation code (blitop bits 5-7): 0
// shares the canvas, a quarter turn scales the lengths by the style's pixel
// aspect, any other code keeps the size.
std::unique_ptr<gfxdc> DeriveImage(const gfxdc& base, uint32_t uOrient, const screenstyle& style);

// The arrow generator: draws the arrow of a direction index for the style.
void GenerateArrow(gfxdc& out, uint32_t uIdx, const screenstyle& style);

} // namespace cmnctl
