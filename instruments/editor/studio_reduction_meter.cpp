#include "instruments/editor/studio_reduction_meter.h"

#include "theme/theme_state.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr float releasePerUpdateDb = 1.5f;
constexpr float largestReadingDb = 96.0f;
constexpr float fullBarDb = 24.0f;

juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::String reductionText(float db)
{
    return juce::String(db, 1) + " dB";
}

} // namespace

float nextGainReductionDisplay(float shown, float reading) noexcept
{
    const float r = std::isfinite(reading) ? std::clamp(reading, 0.0f, largestReadingDb) : 0.0f;
    return std::max(std::max(shown - releasePerUpdateDb, 0.0f), r);
}

StudioReductionMeter::StudioReductionMeter()
{
    setName("Gain reduction meter");
    setComponentID("gain-reduction-meter");
    setDescription("Gain reduction: 0.0 dB");
    setTooltip("Live gain reduction in dB. This shows how much the processor turns the signal down; it is not an "
               "output-level or true-peak meter.");
    setAccessible(true);
}

StudioReductionMeter::~StudioReductionMeter() = default;

bool StudioReductionMeter::update(float reading)
{
    const float next = nextGainReductionDisplay(gainReductionDb, reading);
    if (std::abs(next - gainReductionDb) < 0.01f)
        return false;
    gainReductionDb = next;
    setDescription("Gain reduction: " + reductionText(next));
    repaint();
    return true;
}

void StudioReductionMeter::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> card(bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                      std::max(bounds.getWidth() - 1.0f, 0.0f),
                                      std::max(bounds.getHeight() - 1.0f, 0.0f));
    g.setColour(palette(21));
    g.fillRoundedRectangle(card, 5.0f);
    g.setColour(palette(25));
    g.drawRoundedRectangle(card, 5.0f, 1.0f);

    const float x0 = card.getX() + 9.0f;
    const float y0 = card.getY() + 5.0f;
    const float iw = std::max(card.getWidth() - 18.0f, 0.0f);
    const float ih = std::max(card.getHeight() - 10.0f, 0.0f);
    const float vw = std::min(iw, 63.0f); // the value keeps its room before the caption gets any
    const float rest = iw - vw;
    const float lw = std::min(rest, 100.0f);

    g.setColour(palette(24));
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.drawText("GAIN REDUCTION", juce::Rectangle<float>(x0, y0, lw, ih), juce::Justification::centredLeft, true);
    g.setColour(palette(23));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawText(reductionText(gainReductionDb), juce::Rectangle<float>(x0 + iw - vw, y0, vw, ih),
               juce::Justification::centredRight, true);

    const float tw = std::max(rest - lw - 14.0f, 0.0f);
    const float th = std::max(ih - 8.0f, 0.0f);
    if (tw <= 8.0f || th <= 0.0f)
        return;
    g.setColour(palette(25));
    g.fillRoundedRectangle(x0 + lw + 7.0f, y0 + 4.0f, tw, th, 2.0f);
    const float f = std::clamp(gainReductionDb / fullBarDb, 0.0f, 1.0f);
    if (f > 0.0f) {
        g.setColour(juce::Colour(0xff000000u | contrastingTextColour(themePaletteColour(11), themePaletteColour(21))));
        g.fillRoundedRectangle(x0 + lw + 7.0f, y0 + 4.0f, tw * f, th, 2.0f);
    }
}

} // namespace velmora
