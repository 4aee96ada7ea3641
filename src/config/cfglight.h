// The idle program of the RGB light ribbon: a hue cycle or a fade through a
// sequence of colours, kept in the settings document below its base path.
#pragma once

#include <cstdint>
#include <vector>

#include "config/rgbcolor.h"
#include "runtime/wstr.h"

class xpathcontext;

class cfglight
{
public:
    enum : uint32_t { TYPE_SPECTRUM = 0, TYPE_SEQUENCE = 1, TYPE_COUNT = 2 };
    static const wchar_t* const TYPE_NAMES[TYPE_COUNT];
    static constexpr uint32_t LEVEL_MAX = 100;
    static constexpr uint32_t DEFAULT_BRIGHTNESS = 100;
    static constexpr uint32_t DEFAULT_SPEED = 20;
    // Sequence length held to this, so that no imported file can make a
    // setter grow the colour list without bound.
    static constexpr uint32_t MAX_COLORS = 64;

    // The document stays the caller's; Unbind before it goes.
    void Load(xpathcontext* pDoc, const wchar_t* pBase);
    void Unbind();

    uint32_t GetBrightness() const { return m_uBrightness; }
    uint32_t GetSpeed() const { return m_uSpeed; }
    uint32_t GetType() const { return m_uType; }
    uint32_t GetActive() const { return m_uActive; }
    uint32_t GetColorCount() const { return static_cast<uint32_t>(m_vColors.size()); }
    // Black at or past the end of the list.
    rgbcolor GetColor(uint32_t uIdx) const;

    void SetBrightness(uint32_t uValue);
    void SetSpeed(uint32_t uValue);
    void SetType(uint32_t uType);
    void SetActive(uint32_t uCount);
    void SetColor(uint32_t uIdx, rgbcolor color);

private:
    void Write(const wchar_t* pRel, const wstr& sText);

    xpathcontext* m_pDoc = nullptr;
    wstr m_sBase;
    uint32_t m_uBrightness = DEFAULT_BRIGHTNESS;
    uint32_t m_uSpeed = DEFAULT_SPEED;
    uint32_t m_uType = TYPE_SPECTRUM;
    uint32_t m_uActive = 1;
    std::vector<rgbcolor> m_vColors;
};
