/*
 * Builds a parentless 1024 by 768 stack whose one child is an opaque black fill at Z -1.
 */
#include "pages/noadapg.h"

namespace {

constexpr argb BLANK_COLOUR = 0xFF000000u;
constexpr int32_t BLANK_Z = -1;

} // namespace

noadapg::noadapg() : controlstack(nullptr, false, rect{0, 0, 1024, 768})
{
    m_pFill = std::make_unique<controlfill>(this);
    m_pFill->SetColor(BLANK_COLOUR, BLENDMODE_COPY);
    m_pFill->SetZ(BLANK_Z);
}

noadapg::~noadapg() = default;
