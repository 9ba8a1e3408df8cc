// Painting of the Steps editor: empty and blocking states, the bar header, the cells
// with their velocity, chance, lock and multi-hit marks, selection and playhead, the
// velocity lane, the overview of up to 64 bars, and the row strips. Painting only
// reads; the cell map gives each cell its note in constant time.

#include <algorithm>
#include <cmath>

#include "desktop/shell/texts/note_status.h"
#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/step_rows.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// The theme supplies plain RGB, and the OR makes it opaque: 0x161a20 becomes 0xff161a20.
juce::Colour palette(int index)
{
    return juce::Colour(0xff000000u | themePaletteColour(static_cast<std::size_t>(index)));
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int colour, float height)
{
    g.setColour(palette(colour));
    g.setFont(juce::Font(height));
    g.drawText(text, area, juce::Justification::centredLeft, true);
}

// A cell with corners rounded by whole pixels: opaque rectangles, which paint
// thousands of cells within a frame where anti-aliased paths could not.
void addCell(juce::RectangleList<int>& list, juce::Rectangle<int> r, bool rounded)
{
    // Below 6 px the cut corners would eat up most of the cell, so it stays a plain rectangle.
    if (!rounded || r.getWidth() < 6 || r.getHeight() < 6) {
        list.addWithoutMerging(r);
        return;
    }
    // Bands that do not overlap, so every pixel is written once.
    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // A cell of 20 x 12 becomes bands 16, 18, 20, 18 and 16 px wide with heights 1, 1, 8, 1 and 1,
    // which add up to 12. Adding without merging skips the overlap check, so the bands must stay
    // disjoint.
    list.addWithoutMerging({x + 2, y, w - 4, 1});
    list.addWithoutMerging({x + 1, y + 1, w - 2, 1});
    list.addWithoutMerging({x, y + 2, w, h - 4});
    list.addWithoutMerging({x + 1, y + h - 2, w - 2, 1});
    list.addWithoutMerging({x + 2, y + h - 1, w - 4, 1});
}

// The velocity bar and the multi-hit, lock or silence mark of a hit, in the ink colour.
void paintHitMarks(juce::Graphics& g, const Note& hit, juce::Rectangle<float> cell, juce::Colour ink, int hitCount)
{
    g.setColour(ink);
    // The bar's width shows velocity: in a cell 30 px wide, 127 gives 24 px and 64 about 12 px. At
    // least 1 px remains, so velocity 0 is still visible.
    g.fillRect(juce::Rectangle<float>(
        cell.getX() + 3.0f, cell.getBottom() - 4.0f,
        std::max(static_cast<float>(hit.velocity) * (cell.getWidth() - 6.0f) / 127.0f, 1.0f), 2.0f));
    const auto r = cell.toNearestInt();
    // There is room for one mark only. Several hits in a cell win over the lock mark, and the lock
    // wins over 0%.
    if (hitCount >= 2) {
        g.setFont(juce::Font(10.0f));
        g.drawText("+",
                   juce::Rectangle<int>(r.getX() + 2, r.getY() + 2, std::max(r.getWidth() - 4, 0),
                                        std::max(r.getHeight() - 4, 0)),
                   juce::Justification::centredLeft, true);
    } else if (cell.getWidth() > 22.0f && (hit.locked || hit.probability <= 0.0f)) {
        g.setFont(juce::Font(9.0f));
        g.drawText(hit.locked ? "L" : "0%",
                   juce::Rectangle<int>(r.getX() + 4, r.getY() + 4, std::max(r.getWidth() - 8, 0),
                                        std::max(r.getHeight() - 8, 0)),
                   juce::Justification::centredLeft, true);
    }
}

// The darker or lighter ink, whichever reads better on the fill; the light one only
// when it is strictly better.
juce::Colour inkFor(juce::Colour fill)
{
    // The alpha byte is stripped because both inks are passed to the contrast function as plain
    // RGB.
    const std::uint32_t rgb = fill.getARGB() & 0xffffffu;
    const bool light = contrastRatio(0xfffcf7u, rgb) > contrastRatio(0x161a20u, rgb);
    return juce::Colour(light ? 0xfffffcf7u : 0xff161a20u);
}

} // namespace

// Paints from the most blocking state to the least: no clip, a blocking message, an outdated view,
// no rows, then either the overview or the grid with its velocity lane. Each early return protects
// the code below it, which relies on the pattern, columns and rows being present and in step.
void ChannelRack::paint(juce::Graphics& g)
{
    g.fillAll(palette(0));
    const MidiPattern* pattern = editedPattern();
    const Track* track = shell.selectedTrack();
    const juce::Rectangle<int> messageArea(12, headerTop + 26, getWidth() - 24, 30);
    if (pattern == nullptr || track == nullptr) {
        drawText(g, "Select a MIDI clip to program its pattern.", messageArea, 5, 13.0f);
        // What to do, below the "Add Sample Kit" button, on up to two lines.
        g.setColour(palette(6));
        g.setFont(juce::Font(12.0f));
        g.drawFittedText(emptyGridText(),
                         juce::Rectangle<int>(12, addSampleKit.getBottom() + 8, std::max(getWidth() - 24, 0), 34),
                         juce::Justification::topLeft, 2, 1.0f);
        return;
    }
    if (blocking.isNotEmpty()) {
        drawText(g, blocking, messageArea, 5, 12.0f);
        return;
    }
    // The columns and cells still describe an earlier pattern here, so only the background is
    // drawn until the next sync.
    if (!isViewCurrent())
        return;
    const Song& song = shell.currentSong();

    drawText(g, juce::String::fromUTF8(pattern->name.c_str()) + (editable ? "" : " / locked"),
             {8, headerTop, labelW - 16, 22}, 6, 11.0f);

    if (columnIndex >= 0 && columnIndex < stepColumnCount()) {
        // Returns the index of the note in the selected cell; a negative index means the step is
        // empty.
        const auto index = stepNoteAt(*pattern, pitchSelected, columnIndex);
        juce::String detail = "Empty step";
        if (index >= 0) {
            const Note& hit = pattern->notes[static_cast<std::size_t>(index)];
            detail = "Velocity " + juce::String(hit.velocity) + (hit.locked ? " | Protected" : "");
        }
        const auto button = pianoRollButton.getBounds();
        const int free = getWidth() - button.getRight() - 16;
        // The detail sits to the right of the Piano roll button and is left out when fewer than
        // 150 px remain.
        if (free >= 150)
            drawText(g, rowNameFor(pitchSelected) + " | " + detail,
                     {button.getRight() + 8, button.getY(), free, button.getHeight()}, 6, 11.0f);
    }

    if (rows.empty()) {
        drawText(
            g, "No used sounds yet. Turn off Used sounds to add hits.",
            {grid.getX() + 4, grid.getY() + 4, std::max(grid.getWidth() - 8, 0), std::max(grid.getHeight() - 8, 0)}, 5,
            12.0f);
        return;
    }
    if (overview) {
        paintOverview(g, song, *track);
        return;
    }
    paintGrid(g, song, *track, *pattern);
    paintLane(g, song, *track, *pattern);
}

// Draws header and lines first, then the empty cells, then the hits with their marks, so each
// layer lies over the one before. Columns start at `hScroll` and rows at `vScroll`.
void ChannelRack::paintGrid(juce::Graphics& g, const Song& song, const Track& track, const MidiPattern& pattern)
{
    juce::Graphics::ScopedSaveState saved(g);
    // The last visible column may reach past the grid's right edge, and the clip cuts it off
    // there.
    g.reduceClipRegion(header.getUnion(grid));
    const int columnCount = stepColumnCount();
    const int right = grid.getRight();

    // Header labels and lines.
    for (int c = hScroll; c < columnCount; ++c) {
        const int x = static_cast<int>(static_cast<float>(c - hScroll) * stepW + static_cast<float>(grid.getX()));
        if (x >= right)
            break;
        const StepColumn& column = columns[static_cast<std::size_t>(c)];
        const PatternStepBar& bar = bars[static_cast<std::size_t>(column.bar)];
        // Length of one beat in ticks: 960 for a denominator of 4 and 480 for 8. The max() avoids
        // a division by zero.
        const std::int64_t beat = 3840 / std::max(bar.denominator, 1);
        const std::int64_t o = column.tick - bar.start;
        const bool barStart = o == 0;
        const bool beatStart = o % beat == 0;
        // Room for the label: a whole bar when more than four bars are shown, otherwise one beat.
        // With steps of 240 ticks at 12 px, a quarter beat gives 4 x 12 = 48 px.
        const int L = barStart && range > 4
            ? std::max(static_cast<int>(static_cast<float>(stepCountForBar(bar, stepTicks)) * stepW), 1)
            : std::max(static_cast<int>(static_cast<float>(std::max<std::int64_t>(beat / stepTicks, 1)) * stepW), 1);
        // Bar lines are drawn at any zoom. Beat and step lines disappear below 5 px per step,
        // where they would fill the grid.
        if (barStart) {
            g.setColour(palette(4));
            g.fillRect(x, grid.getY(), 2, grid.getHeight());
        } else if (stepW >= 5.0f) {
            g.setColour(palette(isHighContrastTheme() ? 4 : 20).withAlpha(beatStart ? 1.0f : 0.4f));
            g.fillRect(x, grid.getY(), 1, grid.getHeight());
        }
        const juce::String beatNumber(o / beat + 1);
        // The third beat of bar 2 reads "3" in a one-bar view and "2.3" in a wider one, or just
        // "2" when steps are narrower than 12 px.
        const juce::String label =
            range == 1 ? beatNumber : juce::String(column.bar + 1) + (stepW >= 12.0f ? "." + beatNumber : "");
        if (barStart) {
            if (L >= 14) {
                drawText(g, label, {x + 2, header.getY(), L - 2, 21}, 5, 11.0f);
            } else {
                // Thins out bar numbers that would overlap. With 10 px per bar, 32 / 10 rounds up
                // to 4, so every fourth bar from the page's start is labelled.
                const int k = std::max(static_cast<int>(std::ceil(32.0 / L)), 1);
                if ((column.bar - pageStartBar()) % k == 0)
                    drawText(g, juce::String(column.bar + 1), {x + 2, header.getY(), 32, 21}, 5, 11.0f);
            }
        } else if (beatStart) {
            if (stepW >= 12.0f && L >= 14)
                drawText(g, label, {x + 2, header.getY(), L - 2, 21}, 5, 11.0f);
        } else if (range == 1 && stepW >= 20.0f) {
            static const char* const sixteenths[4] = {"", "e", "&", "a"};
            const auto within = static_cast<int>((o % beat) / stepTicks);
            // A quarter beat holds four steps, read as number, e, & and a. Shorter beats such as
            // eighths have a single step in between, which is the "&".
            const juce::String text = beat == 960 ? juce::String(sixteenths[std::clamp(within, 0, 3)]) : "&";
            drawText(g, text, {x + 3, header.getY(), static_cast<int>(stepW) - 3, 21}, 6, 9.0f);
        }
        // This tint spans header and grid at 30% opacity; the sharper edge is added over each cell
        // further down.
        if (c == playColumn) {
            g.setColour(palette(11).withAlpha(0.3f));
            g.fillRect(x, header.getY(), std::max(static_cast<int>(stepW), 2), header.getHeight() + grid.getHeight());
        }
    }

    // Cells: the empty ones of both beat shades in two batches first, then the hits and
    // the marks over them.
    const juce::Colour hitColour = palette(8);
    const juce::Colour shades[2] = {palette(3), palette(17)};
    const int visibleRows = visibleRowCount();
    // Near the end of the list fewer rows remain than fit: 16 visible rows, 20 in all and a scroll
    // of 10 leave 10 to draw.
    const int shownRows = std::min(visibleRows, static_cast<int>(rows.size()) - vScroll);
    int lastColumn = hScroll;
    std::vector<int> shadeOf;
    // Finds the first column that starts beyond the right edge and records the beat shade of each
    // one before it. The loops below share this limit, so `shadeOf` must be indexed by c -
    // hScroll.
    for (; lastColumn < columnCount && stepBounds(0, lastColumn).getX() < static_cast<float>(right); ++lastColumn) {
        const StepColumn& column = columns[static_cast<std::size_t>(lastColumn)];
        const PatternStepBar& bar = bars[static_cast<std::size_t>(column.bar)];
        const std::int64_t beat = 3840 / std::max(bar.denominator, 1);
        // Beats are counted from the bar's start, so a 3/4 bar shades 0, 1, 0 and the next bar
        // begins with 0 again.
        shadeOf.push_back(static_cast<int>(((column.tick - bar.start) / beat) % 2));
    }
    // Checks the cell against the map and the note index against the pattern, so a mismatch paints
    // an empty cell and never reads out of range.
    const auto noteAt = [&](int rowIndex, int c) -> const Note* {
        const auto at = static_cast<std::size_t>(cells.at(rowIndex, c, columnCount));
        const int index = at < cells.noteIndex.size() ? cells.noteIndex[at] : -1;
        return index >= 0 && index < static_cast<int>(pattern.notes.size())
            ? &pattern.notes[static_cast<std::size_t>(index)]
            : nullptr;
    };
    juce::RectangleList<int> empty[2];
    for (int r = 0; r < shownRows; ++r)
        for (int c = hScroll; c < lastColumn; ++c)
            if (noteAt(vScroll + r, c) == nullptr)
                addCell(empty[shadeOf[static_cast<std::size_t>(c - hScroll)]], stepBounds(r, c).toNearestInt(),
                        stepW >= 5.0f);
    for (int shade = 0; shade < 2; ++shade) {
        g.setColour(shades[shade]);
        g.fillRectList(empty[shade]);
    }

    for (int r = 0; r < shownRows; ++r) {
        const int rowIndex = vScroll + r;
        const int p = rows[static_cast<std::size_t>(rowIndex)];
        // Mute and solo belong to the sounding pitch, so audibility is worked out once per row and
        // not per cell.
        const bool audible = isStepRowAudible(song, track, soundingPitch(p));
        for (int c = hScroll; c < lastColumn; ++c) {
            const auto cell = stepBounds(r, c);
            const Note* hit = noteAt(rowIndex, c);
            if (hit != nullptr) {
                // Velocity 127 gives the full hit colour, 64 about 0.69 and the softest hit 0.38.
                // A hit that will not sound gets 0.23, which is paler than any audible one.
                const float amount = audible && hit->probability > 0.0f
                    ? 0.38f + 0.62f * static_cast<float>(hit->velocity) / 127.0f
                    : 0.23f;
                const juce::Colour fill = shades[shadeOf[static_cast<std::size_t>(c - hScroll)]].interpolatedWith(
                    hitColour, std::clamp(amount, 0.0f, 1.0f));
                juce::RectangleList<int> shape;
                addCell(shape, cell.toNearestInt(), stepW >= 5.0f);
                g.setColour(fill);
                g.fillRectList(shape);
                // Narrower cells have no room for marks, because the velocity bar alone gives up 6
                // px of the width.
                if (stepW >= 8.0f)
                    paintHitMarks(g, *hit, cell, inkFor(fill),
                                  cells.hitCount[static_cast<std::size_t>(cells.at(rowIndex, c, columnCount))]);
            }
            // Drawn outside the hit test above, so an empty step can show the selection too. The
            // frame is 1 px larger than the cell on each side.
            if (p == pitchSelected && c == columnIndex) {
                g.setColour(palette(11));
                g.drawRoundedRectangle(cell.getX() - 1.0f, cell.getY() - 1.0f, std::max(cell.getWidth() + 2.0f, 0.0f),
                                       std::max(cell.getHeight() + 2.0f, 0.0f), 3.0f, 2.0f);
            }
            if (c == playColumn) {
                g.setColour(palette(11));
                g.fillRect(juce::Rectangle<float>(cell.getX(), cell.getY(),
                                                  std::max(std::min(cell.getWidth(), 2.0f), 1.0f), cell.getHeight()));
            }
        }
    }
}

void ChannelRack::paintLane(juce::Graphics& g, const Song&, const Track&, const MidiPattern& pattern)
{
    // The caption stands left of the lane, so it has to be drawn before the clip is reduced.
    drawText(g, "Velocity / " + rowNameFor(pitchSelected), {8, lane.getY(), labelW - 16, lane.getHeight()}, 6, 10.0f);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(lane);
    g.setColour(palette(1));
    g.fillRect(lane);
    if (pattern.notes.empty())
        drawText(g, "Click a step to add a hit. Drag a hit up/down for velocity.",
                 {lane.getX() + 5, lane.getY(), std::max(lane.getWidth() - 10, 0), lane.getHeight()}, 6, 10.0f);
    // The selected sound can be missing from the rows on display; the lane then stays without
    // bars.
    const int row = rowIndexOf(pitchSelected);
    if (row < 0)
        return;
    const int columnCount = stepColumnCount();
    // The gap grows with the step and stops at 3 px: a step of 20 px gets 2.4 px on each side, and
    // from 25 px on it stays at 3.
    const float gap = std::min(stepW * 0.12f, 3.0f);
    for (int c = hScroll; c < columnCount; ++c) {
        const auto at = static_cast<std::size_t>(cells.at(row, c, columnCount));
        const int noteIndex = at < cells.noteIndex.size() ? cells.noteIndex[at] : -1;
        if (noteIndex < 0 || noteIndex >= static_cast<int>(pattern.notes.size()))
            continue;
        const Note& hit = pattern.notes[static_cast<std::size_t>(noteIndex)];
        // A locked hit keeps its own colour even when it is selected.
        const juce::Colour colour = palette(hit.locked ? 6 : (c == columnIndex ? 5 : 8));
        g.setColour(colour.withAlpha(hit.probability <= 0.0f ? 0.3f : 1.0f));
        // The height is proportional to velocity: in a lane 43 px high, 127 gives 40 px and 64
        // about 20.
        const float height = static_cast<float>(lane.getHeight() - 3) * static_cast<float>(hit.velocity) / 127.0f;
        g.fillRect(
            juce::Rectangle<float>(static_cast<float>(c - hScroll) * stepW + static_cast<float>(lane.getX()) + gap,
                                   static_cast<float>(lane.getBottom()) - height, stepW - 2.0f * gap, height));
    }
}

// Draws each bar as one block per row, with small columns for its velocities. The columns of all
// blocks are gathered into two paths and filled at the end, so thousands of them cost two fill
// calls.
void ChannelRack::paintOverview(juce::Graphics& g, const Song& song, const Track& track)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(header.getUnion(grid).getUnion(lane));
    const int columnCount = stepColumnCount();
    const int visibleRows = visibleRowCount();
    // Holds one entry for each row that is drawn, so its size also serves as the row count below.
    std::vector<bool> audible;
    for (int r = 0; r < visibleRows && vScroll + r < static_cast<int>(rows.size()); ++r)
        audible.push_back(isStepRowAudible(song, track, soundingPitch(rows[static_cast<std::size_t>(vScroll + r)])));

    juce::Path velocityBars, audibleBars;
    // Starts far enough to the left that the first bar gets its number. After that a number needs
    // 30 px of distance, so bars 12 px wide are numbered every third bar.
    int lastLabelX = -40;
    for (int c0 = 0; c0 < columnCount;) {
        const int b = columns[static_cast<std::size_t>(c0)].bar;
        int c1 = c0;
        while (c1 < columnCount && columns[static_cast<std::size_t>(c1)].bar == b)
            ++c1;
        const int n = c1 - c0;
        // Horizontal scroll is left out on purpose of the view: the overview starts at the page's
        // first column.
        const float x = static_cast<float>(c0) * stepW + static_cast<float>(grid.getX());
        const float barWidth = static_cast<float>(n) * stepW;
        if (static_cast<int>(x) - lastLabelX >= 30) {
            drawText(g, juce::String(b + 1), {static_cast<int>(x) + 1, header.getY(), 30, 20}, 5, 10.0f);
            lastLabelX = static_cast<int>(x);
        }
        for (int r = 0; r < static_cast<int>(audible.size()); ++r) {
            const juce::Rectangle<float> cell(x + 0.5f, static_cast<float>(grid.getY() + 3 + rowH * r),
                                              std::max(barWidth - 1.0f, 0.5f), static_cast<float>(rowH - 7));
            g.setColour(palette(3));
            g.fillRect(cell);
            // The number of slots is limited by the array size, the bar's steps and 3 px per slot.
            // A bar of 16 steps in a 30 px cell gets 10 slots, and never more slots than steps, so
            // none is left without a step.
            const int k = std::max(std::min({32, n, static_cast<int>(cell.getWidth() / 3.0f)}), 1);
            std::array<int, 32> loud{}, heard{};
            const int rowIndex = vScroll + r;
            for (int i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(cells.at(rowIndex, c0 + i, columnCount));
                if (at >= cells.maxVelocity.size())
                    break;
                // Steps are spread evenly over the slots: with 16 steps and 10 slots, steps 0 and
                // 1 share slot 0 and step 2 goes to slot 1. The loudest hit of a slot counts.
                const int slot = i * k / n;
                loud[static_cast<std::size_t>(slot)] =
                    std::max<int>(loud[static_cast<std::size_t>(slot)], cells.maxVelocity[at]);
                // For a silenced row this stays 0, so only the faint column is drawn.
                if (audible[static_cast<std::size_t>(r)])
                    heard[static_cast<std::size_t>(slot)] =
                        std::max<int>(heard[static_cast<std::size_t>(slot)], cells.maxAudibleVelocity[at]);
            }
            const float s = cell.getWidth() / static_cast<float>(k);
            const float width = std::max(s - std::min(s * 0.2f, 1.0f), 0.5f);
            for (int j = 0; j < k; ++j) {
                for (auto [value, path] :
                     {std::pair<int, juce::Path*>{loud[static_cast<std::size_t>(j)], &velocityBars},
                      {heard[static_cast<std::size_t>(j)], &audibleBars}}) {
                    if (value <= 0)
                        continue;
                    // With rows 35 px high, velocity 64 gives 64 x 28 / 127, about 14 px. Soft
                    // hits keep at least 2 px so they remain visible.
                    const float height =
                        std::max(static_cast<float>(value) * static_cast<float>(rowH - 7) / 127.0f, 2.0f);
                    path->addRectangle(cell.getX() + static_cast<float>(j) * s, cell.getBottom() - height, width,
                                       height);
                }
            }
            if (b == barIndex || b == playBar) {
                // If the selected bar is also playing, the playhead colour wins.
                g.setColour(palette(b == playBar ? 11 : 5));
                g.drawRect(cell, 1.0f);
            }
        }
        c0 = c1;
    }
    // The order matters: the faint columns show all hits and the solid ones cover the audible
    // part, so what stays faint is silent.
    g.setColour(palette(6).withAlpha(0.4f));
    g.fillPath(velocityBars);
    g.setColour(palette(8));
    g.fillPath(audibleBars);
    drawText(g, "Overview: click a bar to open its editable steps. Enter opens the selected bar.",
             {lane.getX() + 4, lane.getY() + 4, std::max(lane.getWidth() - 8, 0), std::max(lane.getHeight() - 8, 0)}, 5,
             10.0f);
}

void ChannelRack::RowControls::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // A row under a dragged sample is highlighted just like the selected one, which shows where
    // the drop will land.
    const bool highlighted = pitch == editor.pitchSelected || pitch == editor.dropTargetPitch;
    g.fillAll(palette(highlighted ? 10 : 1));
    if (highlighted) {
        g.setColour(palette(8));
        g.fillRect(0, 0, 3, h);
    }
    // The text stops 101 px before the right edge, and longer names are shortened with an
    // ellipsis.
    drawText(g, rowName, {7, 1, w - 108, 16}, 5, 11.5f);
    // Shows the note that is really played, so on a shared-kit track every strip names the pad
    // note and not its own pitch.
    const int sound = editor.soundingPitch(pitch);
    drawText(g, noteName(sound) + " / " + juce::String(sound), {7, 15, w - 108, 13}, 6, 9.0f);
}

} // namespace velmora::desktop
