/*
 * Paints the display from back to front: panel, grid and scales, spectra and EQ response, band
 * handles, legend, readout and hint. It only reads state that the timer and the input handlers
 * have set, and places everything through the same coordinate methods that mouse handling uses, so
 * what is drawn matches what can be grabbed. The spectra and the response are clipped to the plot;
 * the handles and text that follow are not.
 */
#include "instruments/editor/eq_response_display.h"

#include "theme/theme_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora {
namespace {

// The alpha argument decides the final opacity, whatever the top byte of the palette value holds.
juce::Colour palette(std::size_t index, float alpha = 1.0f)
{
    return juce::Colour(0xff000000u | themePaletteColour(index)).withAlpha(alpha);
}

} // namespace

void EqResponseDisplay::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto plot = plotArea();
    g.setColour(palette(22));
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 8.0f, 1.0f);

    g.setFont(10.0f);
    for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        // Rounded to a whole pixel so that the line and its label share the same centre.
        const float x = std::round(frequencyToX(f));
        g.setColour(palette(20, 0.7f));
        g.drawVerticalLine(static_cast<int>(x), plot.getY(), plot.getBottom());
        g.setColour(palette(7));
        const auto label =
            f >= 1000.0 ? juce::String(static_cast<int>(f / 1000.0)) + "k" : juce::String(static_cast<int>(f));
        g.drawText(label, juce::Rectangle<float>(x - 20.0f, plot.getBottom() + 3.0f, 40.0f, 14.0f),
                   juce::Justification::centred, false);
    }
    // These marks belong to the EQ's gain, whose axis ends at ±20 dB, so the outermost lines sit
    // just inside the plot. The 0 dB line gets its own colour as the reference.
    for (const int db : {-18, -12, -6, 0, 6, 12, 18}) {
        const float y = std::round(gainToY(db));
        g.setColour(db == 0 ? palette(4) : palette(20, 0.7f));
        g.drawHorizontalLine(static_cast<int>(y), plot.getX(), plot.getRight());
        g.setColour(palette(7));
        g.drawText((db > 0 ? "+" : "") + juce::String(db), juce::Rectangle<float>(2.0f, y - 7.0f, 32.0f, 14.0f),
                   juce::Justification::centredRight, false);
    }
    g.setColour(palette(7));
    // The right-hand scale is for the spectra, which use a different axis over the same height:
    // -24 dB lies a quarter of the way down, level with +10 dB of EQ gain.
    for (const int level : {0, -24, -48, -72})
        g.drawText(juce::String(level),
                   juce::Rectangle<float>(plot.getRight() + 3.0f, spectrumToY(level) - 7.0f, 32.0f, 14.0f),
                   juce::Justification::centredLeft, false);

    {
        // The clip ends with this block. Handles drawn inside it would be cut off at the edges,
        // for example at a gain near the top of the axis.
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(plot.toNearestInt());
        // Builds one point per pixel column. A closed path also runs down to the plot's bottom
        // edge at both ends so it can be filled; an open one is the bare line for stroking. An
        // empty curve gives an empty path.
        const auto spectrumPath = [&](const std::vector<float>& curve, bool closed) {
            juce::Path path;
            for (std::size_t i = 0; i < curve.size(); ++i) {
                const juce::Point<float> point(plot.getX() + static_cast<float>(i), spectrumToY(curve[i]));
                if (i == 0) {
                    if (closed) {
                        path.startNewSubPath(point.x, plot.getBottom());
                        path.lineTo(point);
                    } else {
                        path.startNewSubPath(point);
                    }
                } else {
                    path.lineTo(point);
                }
            }
            if (closed && !curve.empty()) {
                path.lineTo(plot.getX() + static_cast<float>(curve.size() - 1), plot.getBottom());
                path.closeSubPath();
            }
            return path;
        };
        // The columns are empty until the first tick. Checking the input is enough, as tick sizes
        // both curves together.
        if (!inputColumns.empty()) {
            g.setColour(palette(7, 0.16f));
            g.fillPath(spectrumPath(inputColumns, true));
            g.setColour(palette(8, 0.18f));
            g.fillPath(spectrumPath(outputColumns, true));
            g.setColour(palette(8, 0.75f));
            g.strokePath(spectrumPath(outputColumns, false), juce::PathStrokeType(1.2f));
        }

        const float xEnd = curveEndX();
        const double rate = currentSampleRate();
        const float y0 = gainToY(0.0);
        juce::Path curve, fill;
        // The fill starts and ends on the 0 dB line, so boosts are shaded down to it and cuts up
        // to it.
        fill.startNewSubPath(plot.getX(), y0);
        // Samples the response every 2 px. The min makes the last step land exactly on xEnd, and
        // testing for the end after adding the point means that even a plot of zero width gets
        // one.
        for (float x = plot.getX();; x = std::min(x + 2.0f, xEnd)) {
            const double f = xToFrequency(x);
            // Keeps the query just below Nyquist: at 32 kHz the last point asks for 15,984 Hz
            // instead of 16,000. At 48 kHz the limit is above 20 kHz and changes nothing.
            const double db = responseAt(std::min(f, 0.4995 * rate));
            // Extreme gains stop 2 px outside the plot, where the clip hides them, instead of
            // producing far-off coordinates.
            const float y = std::clamp(gainToY(db), plot.getY() - 2.0f, plot.getBottom() + 2.0f);
            if (curve.isEmpty())
                curve.startNewSubPath(x, y);
            else
                curve.lineTo(x, y);
            fill.lineTo(x, y);
            if (x >= xEnd)
                break;
        }
        fill.lineTo(xEnd, y0);
        fill.closeSubPath();
        g.setColour(palette(5, 0.08f));
        g.fillPath(fill);
        g.setColour(palette(5));
        g.strokePath(curve, juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // In the same order as the bands array, as both are indexed by i.
    const char* letters[]{"L", "M", "H"};
    for (int i = 0; i < 3; ++i) {
        if (band(i).gain == nullptr)
            continue;
        const auto centre = handleCentre(i);
        const bool highlighted = i == selected || i == hovered || i == dragged;
        const float radius = highlighted ? 9.0f : 7.5f;
        const auto circle = juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre);
        g.setColour(palette(8));
        g.fillEllipse(circle);
        g.setColour(palette(9));
        g.setFont(juce::Font(10.0f, juce::Font::bold));
        g.drawText(letters[i], circle, juce::Justification::centred, false);
        if (highlighted) {
            // The ring changes colour on the selected band while this component itself has
            // keyboard focus, showing which band the arrow keys will change.
            g.setColour(palette(hasKeyboardFocus(false) && i == selected ? 11 : 5));
            g.drawEllipse(circle.expanded(2.0f), 1.5f);
        }
    }

    g.setFont(11.0f);
    float x = plot.getX() + 8.0f;
    const float legendY = plot.getY() + 6.0f;
    const std::pair<const char*, juce::Colour> legend[]{
        {"EQ curve", palette(5)}, {"Output", palette(8, 0.9f)}, {"Input", palette(7, 0.9f)}};
    for (const auto& [label, colour] : legend) {
        g.setColour(colour);
        g.fillRoundedRectangle(x, legendY + 6.0f, 14.0f, 4.0f, 2.0f);
        // Steps past the 14 px swatch and a 5 px gap; x then carries on through the loop, so each
        // entry starts where the last one ended.
        x += 19.0f;
        // Measured with the current font, so the 11 px font has to be set before the legend is
        // laid out.
        const float width = std::ceil(g.getCurrentFont().getStringWidthFloat(label)) + 2.0f;
        g.setColour(palette(6));
        g.drawText(label, juce::Rectangle<float>(x, legendY, width, 16.0f), juce::Justification::centredLeft, false);
        x += width + 12.0f;
    }

    g.setColour(palette(5));
    // Right-aligned in a box that ends 8 px inside the plot, mirroring the legend's 8 px margin on
    // the left.
    g.drawText(readoutText(), juce::Rectangle<float>(plot.getRight() - 260.0f, plot.getY() + 6.0f, 252.0f, 16.0f),
               juce::Justification::centredRight, false);

    // The hint sits 62% of the way down, below the 0 dB line: on a 200 px plot its box starts at
    // 124 px, and the line is at 100.
    if (!live) {
        g.setFont(12.0f);
        g.setColour(palette(6));
        g.drawText(hintText(),
                   juce::Rectangle<float>(plot.getX(), plot.getY() + 0.62f * plot.getHeight(), plot.getWidth(), 18.0f),
                   juce::Justification::centred, false);
    }
}

} // namespace velmora
