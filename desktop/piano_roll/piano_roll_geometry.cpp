/*
 * Converts between musical time and pitch and the pixels of the piano roll, its ruler and its
 * velocity lane. The functions share no state: each gets its scale, scroll and sizes from the
 * caller, which must pass the same values for drawing and hit testing if the two are to agree.
 * noteBounds is the base for erasing, and the velocity search rests on velocityStemX and
 * velocityHeadY. Ticks count 960 to a quarter note, and pitch 127 is the top row.
 */
#include "desktop/piano_roll/piano_roll_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/timing/meter_map.h"

namespace velmora::desktop {

// At 0.05 pixels per tick and rows of 12, a note at tick 960 with length 240 and pitch 60 gets x
// 48, y 804, width 11 and height 11. The pixel taken off the width keeps notes that follow each
// other visibly apart.
juce::Rectangle<float> noteBounds(const Note& note, float pixelsPerTick, int rowHeight)
{
    const float x = static_cast<float>(note.startTick) * pixelsPerTick;
    const float y = static_cast<float>((127 - note.pitch) * rowHeight);
    const float width = std::max(static_cast<float>(note.lengthTicks) * pixelsPerTick - 1.0f, 5.0f);
    return {x, y, width, static_cast<float>(rowHeight - 1)};
}

bool isOnResizeEdge(float x, float left, float right)
{
    // A note 12 pixels wide has a zone of 4, and one 30 wide has the full 7. The test also accepts
    // one pixel beyond the right edge.
    const float zone = std::min(std::max((right - left) / 3.0f, 2.0f), 7.0f);
    return right - zone <= x && x <= right + 1.0f;
}

std::int64_t drawCellStart(float x, float pixelsPerTick, std::int64_t grid)
{
    // A grid of 0 or less counts as 1, which avoids dividing by zero. At 0.05 pixels per tick and
    // grid 240, x = 30 is about tick 600, so the cell starts at 480.
    const auto step = static_cast<double>(std::max<std::int64_t>(grid, 1));
    const double tick = static_cast<double>(x) / static_cast<double>(pixelsPerTick);
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(tick / step) * step), 0);
}

int pianoRowHeight(int heightSetting, int visibleHeight, bool recording)
{
    if (recording || visibleHeight >= 200)
        return std::max(heightSetting, 1);
    // In a panel 120 pixels high the minimum is 120 / 12 = 10, so a setting of 6 becomes 10 while
    // 14 stays 14.
    return std::max(heightSetting, std::min(std::max(visibleHeight / 12, 8), 12));
}

namespace {

bool contains(const juce::Rectangle<float>& r, juce::Point<float> p)
{
    // Left and top belong to the rectangle, right and bottom do not, so a point on the border of
    // two touching rectangles hits only one.
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

bool meets(const juce::Rectangle<float>& r, juce::Line<float> segment)
{
    // A segment lying wholly inside crosses no edge, so its ends are tested first. The edge loop
    // then finds segments that pass right through.
    if (contains(r, segment.getStart()) || contains(r, segment.getEnd()))
        return true;
    const juce::Point<float> corners[] = {r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft()};
    for (int i = 0; i < 4; ++i) {
        juce::Point<float> crossing;
        if (segment.intersects(juce::Line<float>(corners[i], corners[(i + 1) % 4]), crossing))
            return true;
    }
    return false;
}

} // namespace

std::size_t eraseNotesAt(std::vector<Note>& notes, juce::Point<float> point, juce::Line<float> segment,
                         float pixelsPerTick, int rowHeight)
{
    const auto before = notes.size();
    std::erase_if(notes, [&](const Note& note) {
        if (note.locked)
            return false;
        const auto r = noteBounds(note, pixelsPerTick, rowHeight);
        // The segment catches notes that a fast drag jumps over between two mouse events. Point
        // and segment must be in the unscrolled coordinates that noteBounds uses.
        return contains(r, point) || meets(r, segment);
    });
    return before - notes.size();
}

std::vector<Note> transformNotes(const std::vector<Note>& notes, const std::function<bool(const Note&, int)>& takesPart,
                                 std::int64_t limit, std::int64_t move, std::int32_t transpose,
                                 std::int64_t lengthChange, std::int32_t velocityChange)
{
    // Remembers who takes part, so the predicate is asked once per unlocked note and always sees
    // the unchanged note.
    std::vector<char> part(notes.size(), 0);
    // The extremes of the block start at the opposite ends of their ranges, so the first
    // participating note replaces them.
    std::int64_t firstStart = limit, lastEnd = 0, shortest = limit, leastRoom = limit;
    std::int32_t lowest = 127, highest = 0;
    bool any = false;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        if (note.locked || !takesPart(note, static_cast<int>(i)))
            continue;
        part[i] = 1;
        any = true;
        firstStart = std::min(firstStart, note.startTick);
        lastEnd = std::max(lastEnd, note.startTick + note.lengthTicks);
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
        shortest = std::min(shortest, note.lengthTicks);
        leastRoom = std::min(leastRoom, limit - note.startTick - note.lengthTicks);
    }
    if (!any)
        return notes;
    // One amount serves the whole block, so spacing is kept. With limit 3840, first start 480 and
    // last end 1440, a move of -960 becomes -480 and one of 3000 becomes 2400.
    const std::int64_t moveBy = std::min(limit - lastEnd, std::max(move, -firstStart));
    // If the highest note is 120, a transposition of 12 becomes 7 for every note, which preserves
    // the chord.
    const std::int32_t transposeBy = std::min(127 - highest, std::max(transpose, -lowest));
    // The shortest note bounds shrinking and the note nearest the limit bounds growth. With a
    // shortest length of 120, a change of -200 becomes -119, which leaves 1 tick.
    const std::int64_t lengthBy = std::min(leastRoom, std::max(lengthChange, 1 - shortest));
    std::vector<Note> result = notes;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (part[i] == 0)
            continue;
        Note& note = result[i];
        note.startTick += moveBy;
        note.pitch += transposeBy;
        note.lengthTicks += lengthBy;
        // Clamped one by one, so differences can shrink: 120 and 100 raised by 20 become 127 and
        // 120.
        note.velocity = std::clamp(note.velocity + velocityChange, 1, 127);
    }
    return result;
}

// A finer part is added when the step needs it or the tick is off the coarser line. Tick 5100 at
// step 60 reads 2.2.2+60, and tick 5760 at step 960 reads 2.3. Tick 480 at step 3840 still reads
// 1.1.3, since a bare 1 would be wrong.
std::string gridLabelText(std::int64_t tick, std::int64_t step)
{
    const std::int64_t n = std::max<std::int64_t>(tick, 0);
    const std::int64_t barStart = n / 3840 * 3840;
    std::string text = std::to_string(n / 3840 + 1);
    if (step < 3840 || n != barStart)
        text += "." + std::to_string((n - barStart) / 960 + 1);
    const std::int64_t beatStart = barStart + (n - barStart) / 960 * 960;
    if (step < 960 || n != beatStart)
        text += "." + std::to_string((n - beatStart) / 240 + 1);
    const std::int64_t sixteenthStart = beatStart + (n - beatStart) / 240 * 240;
    if (step < 240 && n != sixteenthStart)
        text += "+" + std::to_string(n - sixteenthStart);
    return text;
}

std::vector<RulerMark> pianoRulerMarks(std::int64_t first, std::int64_t visible, double width, const juce::Font& font,
                                       const std::vector<MeterPoint>* meters)
{
    std::vector<RulerMark> marks;
    if (first < 0 || visible <= 0 || !std::isfinite(width) || width <= 0.0)
        return marks;
    const auto labelWidth = [&](const std::string& text) {
        return static_cast<double>(font.getStringWidthFloat(juce::String(text)));
    };
    const auto xOf = [&](std::int64_t tick) {
        return static_cast<double>(tick - first) * width / static_cast<double>(visible) + 4.0;
    };
    double lastRight = -std::numeric_limits<double>::infinity();
    if (meters == nullptr || meters->empty()) {
        std::int64_t step = 15'360;
        // Takes the finest step whose marks lie at least 66 pixels apart. With 15360 ticks over
        // 800 pixels, 960 gives 50 and 3840 gives 200, so bars are marked. If none fits, the step
        // stays at four bars.
        for (const std::int64_t c : {60, 120, 240, 480, 960, 3840, 7680, 15'360}) {
            if (static_cast<double>(c) * width / static_cast<double>(visible) >= 66.0) {
                step = c;
                break;
            }
        }
        // The left end is labelled even when it is off the grid, so a zoomed-in ruler still shows
        // where it is.
        RulerMark head{first, 4.0, gridLabelText(first, step), first % 3840 == 0};
        lastRight = head.x + labelWidth(head.label);
        marks.push_back(head);
        // Begins at the first multiple of the step strictly after first, as first already has its
        // mark.
        for (std::int64_t n = (first / step + 1) * step; n < first + visible; n += step) {
            const double x = xOf(n);
            std::string label = gridLabelText(n, step);
            const double w = labelWidth(label);
            // A label that does not fit is dropped together with its mark, and lastRight stays, so
            // the next one is measured against the last label drawn.
            if (x < lastRight + 12.0 || x + w > width)
                continue;
            marks.push_back({n, x, std::move(label), n % 3840 == 0});
            lastRight = x + w;
        }
        return marks;
    }
    const MeterMap map(*meters);
    const auto add = [&](std::int64_t tick) {
        const double x = xOf(tick);
        std::string label = map.positionText(tick);
        const double w = labelWidth(label);
        if (!marks.empty() && x < lastRight + 12.0)
            return;
        if (x + w > width)
            return;
        // The tick is a bar line only if it equals the start of the bar that contains it.
        marks.push_back({tick, x, std::move(label), map.tickAtBar(map.barAtTick(tick)) == tick});
        lastRight = x + w;
    };
    add(first);
    const std::int32_t firstBar = map.barAtTick(first);
    const std::int32_t lastBar = map.barAtTick(first + visible);
    const double n = static_cast<double>(lastBar - firstBar + 1);
    const double room = width / 66.0;
    // Doubles until the bars shown would have about 66 pixels each. For 65 bars over 800 pixels
    // the room is 12.1, and 65, 32.5, 16.25, 8.125 ends at a stride of 8. Strides count from the
    // first visible bar.
    std::int32_t stride = 1;
    if (n > room)
        while (n / stride > room)
            stride *= 2;
    for (std::int32_t bar = firstBar; bar <= lastBar; bar += stride) {
        const std::int64_t start = map.tickAtBar(bar);
        if (start > first && start < first + visible)
            add(start);
        const std::int64_t beat = map.beatTicksAt(start);
        // Beats are marked only when no bar is skipped and they are wide enough. The beat length
        // is asked for at each bar and the loop stops at the next one, so a change of meter starts
        // afresh at its bar line.
        if (stride == 1 && beat > 0 && static_cast<double>(beat) * width / static_cast<double>(visible) >= 66.0) {
            const std::int64_t next = map.tickAtBar(bar + 1);
            for (std::int64_t t = start + beat; t < next && t < first + visible; t += beat)
                if (t > first)
                    add(t);
        }
    }
    return marks;
}

std::int64_t patternPlayheadTick(const Song& song, const Track& track, const MidiPattern& pattern,
                                 const std::string& selectedClipId, double seconds, bool patternPlayback,
                                 double patternTempo)
{
    const std::int64_t length = pattern.lengthTicks;
    if (length <= 0)
        return -1;
    // The remainder of a negative number is negative in C++, hence the second step: with length
    // 3840, -100 becomes 3740.
    const auto wrap = [length](std::int64_t t) { return ((t % length) + length) % length; };
    // At tempo 120, 1.5 seconds are 2880 ticks, which in a pattern of 1920 is tick 960. Clips play
    // no part in this mode.
    if (patternPlayback)
        return wrap(static_cast<std::int64_t>(std::trunc(seconds * 960.0 * patternTempo / 60.0)));
    const std::int64_t tick = song.tickAtSeconds(seconds);
    std::int64_t result = -1;
    for (const MidiClip& clip : track.midiClips) {
        if (clip.patternId != pattern.id || tick < clip.startTick || tick >= clip.startTick + clip.lengthTicks)
            continue;
        // With a clip starting at 3840 and a source offset of 480, song tick 4800 is pattern tick
        // 1440. A clip that does not loop is passed over where this falls outside the pattern.
        std::int64_t local = tick + clip.sourceOffsetTicks - clip.startTick;
        if (clip.looping)
            local = wrap(local);
        else if (local < 0 || local >= length)
            continue;
        // The selected clip ends the search at once. Otherwise overlapping clips overwrite each
        // other's result and the last in the list counts.
        if (clip.id == selectedClipId)
            return local;
        result = local;
    }
    return result;
}

float velocityStemX(const Note& note, float pixelsPerTick, float scroll)
{
    return static_cast<float>(note.startTick) * pixelsPerTick - scroll;
}

float velocityHeadY(int velocity, int height)
{
    const float r = static_cast<float>(std::max(height - 10, 1));
    // In a lane 90 pixels high the heads travel over 80 pixels: velocity 127 lies at y 7 and
    // velocity 0 at y 87.
    return static_cast<float>(height) - 3.0f - r * static_cast<float>(velocity) / 127.0f;
}

// Heads are tried before stems, because notes starting together share one x and only the height of
// the head tells them apart. The stem pass runs only when no head is within reach.
int velocityStemAt(const std::vector<Note>& notes, float x, float y, float pixelsPerTick, float scroll, int height)
{
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].locked)
            continue;
        const float dx = std::abs(velocityStemX(notes[i], pixelsPerTick, scroll) - x);
        const float dy = std::abs(velocityHeadY(notes[i].velocity, height) - y);
        // The first 4 pixels sideways and 3 up or down are free, then a radius of 8 applies, so a
        // head is reached from 12 pixels beside it or 11 above it.
        if (std::hypot(std::max(dx - 4.0f, 0.0f), std::max(dy - 3.0f, 0.0f)) > 8.0f)
            continue;
        // Measured from the centre without the free margin. The strict comparison leaves a tie
        // with the earlier note.
        if (const float d = std::hypot(dx, dy); d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    float bestDx = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].locked)
            continue;
        const float dx = std::abs(velocityStemX(notes[i], pixelsPerTick, scroll) - x);
        const float head = velocityHeadY(notes[i].velocity, height);
        // The point must lie between the head and the foot of the stem, so a click above a low
        // velocity finds nothing. Among equally near stems the earlier note wins.
        if (dx <= 7.0f && head <= y && y <= static_cast<float>(height - 2) && dx < bestDx) {
            bestDx = dx;
            best = static_cast<int>(i);
        }
    }
    return best;
}

const std::array<PianoRollToolRow, 6>& noteToolTable()
{
    return pianoRollToolTable();
}

int noteToolForKey(juce::juce_wchar key)
{
    if (key >= 'A' && key <= 'Z')
        key = key - 'A' + 'a';
    // A letter of 0 means the tool has none; without that test a key code of 0 would match it.
    for (const auto& row : noteToolTable())
        if (key == static_cast<juce::juce_wchar>(row.digit[0]) || (row.letter != 0 && key == row.letter))
            return row.tool;
    return 0;
}

juce::Colour pianoTrackColour(int trackIndex)
{
    static constexpr std::uint32_t colours[] = {0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4};
    // Colours repeat after eight tracks, so index 8 looks like index 0. A negative index gets the
    // first colour.
    return juce::Colour(colours[static_cast<std::size_t>(std::max(trackIndex, 0)) % 8]);
}

int padRangeScroll(const std::vector<std::int32_t>& pads, int rowHeight, int viewHeight)
{
    if (pads.empty())
        return -1;
    // The top stays put when the view is laid out again at another height.
    const int row = std::max(rowHeight, 1);
    // Relies on ascending order to read the lowest and highest pad from the ends. Pads 36 to 51
    // give a top of 47, which at rows of 12 is a scroll of 960; pads 36 to 42 give 42 and 1020.
    const int top = std::min(pads.back(), pads.front() + 11);
    // The upper bound keeps the view from scrolling past the last row, and is 0 when all 128 rows
    // fit.
    return std::clamp((127 - top) * row, 0, std::max(128 * row - std::max(viewHeight, 0), 0));
}

} // namespace velmora::desktop
