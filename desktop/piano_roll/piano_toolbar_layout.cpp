// The piano panel's layout arithmetic and the draw-length texts.

#include "desktop/piano_roll/piano_toolbar_layout.h"

#include <algorithm>
#include <numeric>

namespace velmora::desktop {

namespace {

// Turns a negative size into 0, so a panel too small for a control yields an empty rectangle
// instead of a negative width or height.
int nn(int v)
{
    return std::max(v, 0);
}

// A row filled from both ends: every slot is consumed whether or not it is shown.
struct Row {
    int left = 0;
    int right = 0;
    int y = 0;
    int height = 0;

    int remaining() const { return nn(right - left); }
    // Gives at most what is left, so the order of the calls is the priority: with 60 pixels
    // remaining, takes of 48 and 66 get 48 and 12, and later ones get 0.
    juce::Rectangle<int> takeLeft(int preferred)
    {
        const int w = std::min(preferred, remaining());
        juce::Rectangle<int> slot(left, y, w, height);
        left += w;
        return slot;
    }
    juce::Rectangle<int> takeRight(int preferred)
    {
        const int w = std::min(preferred, remaining());
        right -= w;
        return {right, y, w, height};
    }
};

juce::Rectangle<int> inset(juce::Rectangle<int> slot)
{
    return {slot.getX() + 2, slot.getY(), nn(slot.getWidth() - 4), slot.getHeight()};
}

// The note status after the note commands, when at least 120 pixels are left.
juce::Rectangle<int> statusAfter(Row& row)
{
    if (row.remaining() < 120)
        return {};
    // The row is not consumed here, so this has to follow the row's last take. With exactly 120
    // left the status is 108 wide.
    return {row.left + 6, row.y, nn(row.remaining() - 12), row.height};
}

} // namespace

// Stacks the rows from the top down, then places the sliders and gives the editor what is left. A
// rectangle not assigned on the path taken stays empty, which hides its control; in compact mode
// these are instrument, effects and addEffect.
PianoToolbarLayout layoutPianoToolbarRects(juce::Rectangle<int> panel)
{
    PianoToolbarLayout l;
    const int x = panel.getX();
    const int y = panel.getY();
    const int c = nn(panel.getWidth() - 8);
    const int H = nn(panel.getHeight() - 4);
    const int left = x + 4;
    const int bottom = y + 2 + H;
    l.compact = H < 210;
    l.wide = c >= 760;

    // Row 1: tools, snap and draw length, then Duplicate and Tools at the right end.
    const int r1 = std::min(H, 28);
    Row row{left, left + c, y + 4, nn(r1 - 4)};
    const std::array<int, 6> narrowTools{48, 48, 48, 48, 66, 48};
    const std::array<int, 6> wideTools{60, 54, 58, 62, 74, 56};
    for (std::size_t i = 0; i < 6; ++i)
        l.tools[i] = row.takeLeft(l.wide ? wideTools[i] : narrowTools[i]);
    row.takeLeft(4);
    // The right end is taken before snap, so in a narrow panel snap and draw length are the first
    // to shrink.
    l.toolsMenu = inset(row.takeRight(52));
    l.duplicate = inset(row.takeRight(76));
    l.snap = inset(row.takeLeft(102));
    // In tall mode this must stay the exact opposite of the c <= 931 test below, or the commands
    // would be placed twice or not at all. The slots of this row add up to 942, so the status
    // appears from c = 1062.
    const bool commandsInRow1 = !l.compact && c > 931;
    if (commandsInRow1) {
        l.drawLength = inset(row.takeLeft(92));
        l.snapToScale = inset(row.takeLeft(110));
        l.randomVelocity = inset(row.takeLeft(142));
        l.noteStatus = statusAfter(row);
    } else {
        l.drawLength = inset(row.takeLeft(row.remaining()));
    }

    int top = y + r1 + 2;
    // Reads top by reference, so each row must advance top before the next one asks.
    auto remainingHeight = [&] { return nn(bottom - top); };
    bool slidersPlaced = false;
    auto placeSliders = [&](Row& r) {
        l.rowHeight = r.takeRight(86);
        l.heightLabel = r.takeRight(46);
        l.timeZoom = r.takeRight(86);
        l.timeLabel = r.takeRight(82);
        l.velocity = r.takeRight(150);
    };

    if (l.compact) {
        const int budget = std::min(remainingHeight(), 32);
        Row r2{left, left + c, top + 2, nn(budget - 4)};
        l.snapToScale = inset(r2.takeLeft(110));
        l.randomVelocity = inset(r2.takeLeft(142));
        l.key = inset(r2.takeLeft(54));
        l.scale = inset(r2.takeLeft(106));
        l.quantize = inset(r2.takeLeft(80));
        l.scaleGuide = inset(r2.takeLeft(90));
        l.noteStatus = statusAfter(r2);
        top += budget;
    } else {
        const int F = std::min(remainingHeight(), 28);
        Row r2{left, left + c, top + 2, nn(F - 4)};
        l.key = inset(r2.takeLeft(54));
        l.scale = inset(r2.takeLeft(c >= 820 ? 132 : 106));
        l.quantize = inset(r2.takeLeft(80));
        l.scaleGuide = inset(r2.takeLeft(90));
        l.addEffect = inset(r2.takeRight(74));
        l.effects = inset(r2.takeRight(64));
        // The sliders take 450 of these pixels, so at least 310 stay for the instrument. With c =
        // 1254 the other slots use 494 and leave exactly 760.
        if (r2.remaining() >= 760) {
            Row group{r2.left, r2.right, top, F};
            placeSliders(group);
            slidersPlaced = true;
            r2.right = group.right;
        }
        l.instrument = inset(r2.takeLeft(r2.remaining()));
        top += F;
        if (c <= 931) {
            const int Q = std::min(remainingHeight(), 32);
            Row r3{left, left + c, top + 2, nn(Q - 4)};
            l.snapToScale = inset(r3.takeLeft(110));
            l.randomVelocity = inset(r3.takeLeft(142));
            l.noteStatus = statusAfter(r3);
            top += Q;
        }
    }

    int areaBottom = bottom;
    // Without room in row 2 the sliders get a strip along the bottom edge, and areaBottom moves up
    // so that the editor ends above it.
    if (!slidersPlaced) {
        const int height = std::min(remainingHeight(), l.compact ? 20 : 24);
        areaBottom = bottom - height;
        Row group{left, left + c, areaBottom, height};
        l.velocity = group.takeLeft(150);
        l.rowHeight = group.takeRight(86);
        l.heightLabel = group.takeRight(46);
        l.timeZoom = group.takeRight(86);
        l.timeLabel = group.takeRight(82);
    }

    // The editor area between the rows and the sliders.
    const int t = top;
    const int b = nn(areaBottom - t);
    const int G = std::min(b, l.compact ? 14 : 18);
    l.ruler = {x + 46, t, nn(c - 42), G};
    const int below = b - G;
    const int lower = l.compact ? 18 : 26;
    const int upper = l.compact ? 32 : 52;
    // A sixth of the height below the ruler, kept within the limits but never more than there is.
    // A panel of 800 by 400 has 266 here, so the lane gets 44 and the canvas 222.
    const int E = std::min(below, std::clamp(below / 6, lower, upper));
    l.velocityLane = {x + 46, t + b - E, nn(c - 42), E};
    const int keyWidth = std::min(c, 42);
    l.keyColumn = {left, t + G, keyWidth, nn(below - E)};
    l.canvas = {left + keyWidth, t + G, nn(c - keyWidth), nn(below - E)};
    return l;
}

int drawLengthChoice(std::int64_t length)
{
    // The entries halve from 3840 ticks down to 120. Only an exact match counts, so 1440 gives 0.
    for (int id = 1; id <= 6; ++id)
        if (length == (3840 >> (id - 1)))
            return id;
    return 0;
}

juce::String drawLengthText(std::int64_t length)
{
    length = std::max<std::int64_t>(length, 1);
    // Dividing both by the common divisor reduces the fraction: 1440 gives 3/8, while 100 gives
    // 5/192 and falls back to ticks.
    const std::int64_t g = std::gcd(length, std::int64_t{3840});
    if (3840 / g <= 128)
        return "Length " + juce::String(length / g) + "/" + juce::String(3840 / g);
    return "Length " + juce::String(length) + " ticks";
}

} // namespace velmora::desktop
