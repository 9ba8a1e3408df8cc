// The small rules behind the toolbar: tap tempo, typed tempo, the snap and note
// lengths of the choosers, the transport buttons' targets, the keyboard panel's layout.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/workspace/controls/controls.h"

namespace velmora::desktop {

// ---- small rules -----------------------------------------------------------------

std::optional<double> TapTempo::tap(double now)
{
    // A pause of more than three seconds starts a new count, so an old tap can't drag the average
    // down.
    if (!taps.empty() && now - taps.back() > 3.0)
        taps.clear();
    taps.push_back(now);
    if (taps.size() > 8)
        taps.erase(taps.begin());
    if (taps.size() < 2 || !(taps.back() > taps.front()))
        return std::nullopt;
    // Averages over the intervals, one fewer than the taps: taps at 0, 0.5 and 1.0 seconds give 2
    // * 60 / 1.0 = 120 BPM. At most eight taps are kept, so a change of pace takes over soon.
    const double bpm = static_cast<double>(taps.size() - 1) * 60.0 / (taps.back() - taps.front());
    return std::clamp(bpm, 4.0, 1000.0);
}

double parseTypedTempo(const juce::String& text)
{
    const std::string trimmed = text.trim().toStdString();
    std::size_t used = 0;
    double value = 0.0;
    bool ok = !trimmed.empty()
        && (std::isdigit(static_cast<unsigned char>(trimmed[0])) || trimmed[0] == '.' || trimmed[0] == '+'
            || trimmed[0] == '-');
    if (ok) {
        try {
            // stod stops at the first character it can't use, so "120abc" is caught below by
            // comparing the used length. A number too large for a double throws and is refused
            // too.
            value = std::stod(trimmed, &used);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    // Hexadecimal, infinities and NaN are not decimal tempos.
    ok = ok && used == trimmed.size() && trimmed.find_first_of("xXnN") == std::string::npos;
    if (!ok || !std::isfinite(value) || value < 4.0 || value > 1000.0)
        throw std::runtime_error("Enter a tempo from 4 to 1000 BPM.");
    return value;
}

std::int64_t snapTicksForChoice(int id)
{
    // Item 1 gives 960 ticks and each further item half of that: 480, 240, 120. With nothing
    // chosen the id is 0, which counts as item 1.
    return 960 >> std::clamp(id - 1, 0, 3);
}

std::int64_t noteLengthForChoice(int id)
{
    return 3840 >> std::clamp(id - 1, 0, 5);
}

std::int64_t transportSeekTick(int which, std::int64_t t, std::int64_t end)
{
    switch (which) {
    case 1:
        return t > 3840 ? t - 3840 : 0;
    case 2:
        return std::min(t + 3840, end);
    case 3:
        return end;
    default:
        return 0;
    }
}

KeyboardPanelLayout keyboardPanelLayout(juce::Rectangle<int> bounds)
{
    const int x0 = bounds.getX() + 6;
    const int y0 = bounds.getY() + 6;
    const int W = std::max(bounds.getWidth() - 12, 0);
    const int H = std::max(bounds.getHeight() - 12, 0);
    // The height is shared out from the top: port row, status, then keyboard. A panel 120 high
    // leaves 108 inside the margin, split into 28, 38 and 42. In a low panel the keyboard shrinks
    // to zero first, never below.
    const int r = std::min(H, 28);
    const int q = std::min(W, 105);
    const int m = std::min(H - r, 38);
    KeyboardPanelLayout layout;
    layout.refresh = {x0 + 2 + W - q, y0 + 2, std::max(q - 4, 0), std::max(r - 4, 0)};
    layout.port = {x0 + 2, y0 + 2, std::max(W - q - 4, 0), std::max(r - 4, 0)};
    layout.status = {x0, y0 + r, W, m};
    layout.keyboard = {x0, y0 + r + m, W, H - r - m};
    return layout;
}

void TransportClickListener::mouseUp(const juce::MouseEvent& event)
{
    if (onClick && !event.mouseWasDraggedSinceMouseDown())
        onClick(event);
}

} // namespace velmora::desktop
