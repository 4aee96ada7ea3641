/*
 * Holds the light's settings in memory and mirrors each accepted change into a settings document.
 * Load resets to defaults, then takes over the values it can use; the setters limit their input,
 * update the member and pass the text to Write. Once Unbind has run, or after Load with a null
 * document, the setters change memory only.
 */
#include "config/cfglight.h"

#include <memory>

#include "runtime/strutil.h"
#include "storage/xpathdoc.h"

// Indexed by the type enum; the same strings are read from and written to the document.
const wchar_t* const cfglight::TYPE_NAMES[cfglight::TYPE_COUNT] = {L"spectrum", L"sequence"};

namespace {

// Unsigned decimal; false when missing or unparsable.
bool ReadUnsigned(xpathcontext& doc, const wstr& sPath, uint32_t& uValue)
{
    wstr sText;
    return doc.GetText(xpathstr(sPath), sText) && strutil::ParseULong(sText.Str(), uValue);
}

} // namespace

void cfglight::Load(xpathcontext* pDoc, const wchar_t* pBase)
{
    m_pDoc = pDoc;
    m_sBase = wstr(pBase);
    m_uBrightness = DEFAULT_BRIGHTNESS;
    m_uSpeed = DEFAULT_SPEED;
    m_uType = TYPE_SPECTRUM;
    m_uActive = 1;
    m_vColors.clear();
    if (!pDoc) {
        return;
    }

    uint32_t uValue = 0;
    // Load ignores a level above LEVEL_MAX and keeps the default, whereas the setters clamp: a
    // speed of 150 loads as 20 but is set as 100.
    if (ReadUnsigned(*pDoc, m_sBase + L"/brightness", uValue) && uValue <= LEVEL_MAX) {
        m_uBrightness = uValue;
    }
    if (ReadUnsigned(*pDoc, m_sBase + L"/speed", uValue) && uValue <= LEVEL_MAX) {
        m_uSpeed = uValue;
    }
    wstr sText;
    if (pDoc->GetText(xpathstr(m_sBase + L"/type"), sText) && sText == TYPE_NAMES[TYPE_SEQUENCE]) {
        m_uType = TYPE_SEQUENCE;
    }
    std::unique_ptr<xpathitt> pItt(pDoc->Select(xpathstr(m_sBase + L"/sequence[1]/color")));
    if (pItt) {
        for (pItt->First(); pItt->IsValid() && m_vColors.size() < MAX_COLORS; pItt->Next()) {
            pItt->GetText(xpathstr(L"."), sText);
            m_vColors.push_back(rgbcolor::Parse(sText.Str()));
        }
    }
    // A stored zero is ignored, so at least one colour stays active. The count may exceed the
    // colours listed; GetColor then returns a default colour.
    if (ReadUnsigned(*pDoc, m_sBase + L"/sequence[1]/active", uValue) && uValue != 0) {
        m_uActive = uValue < MAX_COLORS ? uValue : MAX_COLORS;
    }
}

void cfglight::Unbind()
{
    m_pDoc = nullptr;
}

rgbcolor cfglight::GetColor(uint32_t uIdx) const
{
    return uIdx < m_vColors.size() ? m_vColors[uIdx] : rgbcolor();
}

void cfglight::Write(const wchar_t* pRel, const wstr& sText)
{
    if (m_pDoc) {
        m_pDoc->SetValue(xpathstr(m_sBase + pRel), xpathstr(sText));
    }
}

void cfglight::SetBrightness(uint32_t uValue)
{
    if (uValue == m_uBrightness) {
        return;
    }
    m_uBrightness = uValue < LEVEL_MAX ? uValue : LEVEL_MAX;
    Write(L"/brightness", strutil::ULongToWStr(m_uBrightness));
}

void cfglight::SetSpeed(uint32_t uValue)
{
    if (uValue == m_uSpeed) {
        return;
    }
    m_uSpeed = uValue < LEVEL_MAX ? uValue : LEVEL_MAX;
    Write(L"/speed", strutil::ULongToWStr(m_uSpeed));
}

void cfglight::SetType(uint32_t uType)
{
    // The range check also guards the index into TYPE_NAMES below.
    if (uType == m_uType || uType >= TYPE_COUNT) {
        return;
    }
    m_uType = uType;
    Write(L"/type", wstr(TYPE_NAMES[uType]));
}

void cfglight::SetActive(uint32_t uCount)
{
    if (uCount > MAX_COLORS) {
        uCount = MAX_COLORS;
    }
    if (uCount == 0 || uCount == m_uActive) {
        return;
    }
    m_uActive = uCount;
    Write(L"/sequence[1]/active", strutil::ULongToWStr(uCount));
}

void cfglight::SetColor(uint32_t uIdx, rgbcolor color)
{
    // The entry just past the active ones may be set, to grow the sequence.
    if (uIdx > m_uActive || uIdx >= MAX_COLORS) {
        return;
    }
    // Grown entries are written black too, so that the file keeps each
    // colour at its own position.
    uint32_t uFirst = uIdx;
    // With one stored colour and three active, setting index 3 grows the list to four and writes
    // color[2] to color[4], as XPath positions start at 1. An index already in the list writes a
    // single entry. m_uActive does not change here; SetActive has to follow to bring a new colour
    // into use.
    if (uIdx >= m_vColors.size()) {
        uFirst = static_cast<uint32_t>(m_vColors.size());
        m_vColors.resize(uIdx + 1);
    }
    m_vColors[uIdx] = color;
    for (uint32_t u = uFirst; u <= uIdx; ++u) {
        wstr sRel = wstr(L"/sequence[1]/color[") + strutil::ULongToWStr(u + 1) + L"]";
        Write(sRel.Str(), rgbcolor::Format(m_vColors[u]));
    }
}
