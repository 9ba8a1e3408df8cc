// The pass of the selected track being recorded, which the piano roll shows instead
// of the pattern: its notes so far over the pass's length (at least the time zoom),
// its grid and ruler marks only up to the recorded length, and no editing, playhead
// or pattern end meanwhile.

#include <algorithm>
#include <cmath>

#include "desktop/shell/texts/note_status.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "patterns/length_texts.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {
const juce::Colour ink(0xffe5e3df);
} // namespace

std::optional<RecordingRowView> PianoRollView::activeRecordingRow() const
{
    return shell.shownRecordingRow();
}

// The length is counted from the start of the pass; an end before the start counts as 0.
std::int64_t PianoRollView::recordingLengthTicks(const RecordingRowView& row) const
{
    return std::max<std::int64_t>(row.endTick - row.startTick, 0);
}

// Paints the grid first and the notes over it, each as a fill, a darker outline and, where there
// is room, its name.
void PianoRollView::paintRecordingRow(juce::Graphics& g, const RecordingRowView& row) const
{
    const auto clip = g.getClipBounds();
    const int rh = rowHeight();
    paintGridColumns(g, clip, recordingLengthTicks(row));
    const juce::Colour base = pianoTrackColour(trackIndex());
    // The font follows the row height between 8 and 11: a row of 12 gives 9.
    g.setFont(juce::Font(static_cast<float>(std::min(std::max(rh - 3, 8), 11))));
    // Taken as a copy because the start is rewritten: in a pass from tick 7680, a note at 7800 is
    // drawn at 120.
    for (Note note : row.notes) {
        note.startTick -= row.startTick; // the canvas starts where the pass starts
        const auto r = noteBounds(note, scale, rh);
        // The 2 extra pixels keep notes that only just touch the repainted area.
        if (!r.intersects(clip.toFloat().expanded(2.0f)))
            continue;
        const juce::Colour colour = note.locked ? juce::Colour(0xff79899d) : base;
        // Louder notes are more opaque: velocity 127 gives 0.95, velocity 1 about 0.45.
        g.setColour(colour.withAlpha(static_cast<float>(note.velocity) / 254.0f + 0.45f));
        g.fillRoundedRectangle(r, 3.0f);
        g.setColour(juce::Colour::fromFloatRGBA(colour.getFloatRed() / 1.55f, colour.getFloatGreen() / 1.55f,
                                                colour.getFloatBlue() / 1.55f, 1.0f));
        // Half a pixel in and one pixel smaller, the stroke stays inside the fill. The max keeps
        // notes narrower than a pixel from getting a negative size.
        g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                               std::max(r.getHeight() - 1.0f, 0.0f), 3.0f, 1.0f);
        if (r.getWidth() >= 30.0f && rh >= 10) {
            g.setColour(colour.getPerceivedBrightness() > 0.55f ? juce::Colours::black.withAlpha(0.8f)
                                                                : juce::Colours::white.withAlpha(0.92f));
            g.drawText(noteName(note.pitch), r.withTrimmedLeft(4.0f).withWidth(std::max(r.getWidth() - 8.0f, 0.0f)),
                       juce::Justification::centredLeft, false);
        }
    }
}

void PianoRollView::paintRecordingRuler(juce::Graphics& g, juce::Rectangle<int> band, int scroll,
                                        const RecordingRowView& row) const
{
    // The scale is a divisor below, so zero has to return here.
    if (band.getWidth() <= 0 || scale <= 0.0f)
        return;
    const std::int64_t length = recordingLengthTicks(row);
    // The scroll is in pixels and the scale in pixels per tick: at 0.25, a scroll of 480 starts at
    // tick 1920 and a band of 800 shows 3200 ticks.
    const auto first = static_cast<std::int64_t>(scroll / scale);
    const std::int64_t visible = std::max<std::int64_t>(static_cast<std::int64_t>(band.getWidth() / scale), 1);
    const juce::Font font(10.0f);
    const auto meters = pianoRollMeterPoints();
    juce::Graphics::ScopedSaveState state(g);
    // The label boxes are 80 wide and can reach past the band, so the clip cuts them off; the
    // saved state restores the caller's clip on return.
    g.reduceClipRegion(band);
    g.setFont(font);
    for (const RulerMark& mark : pianoRulerMarks(first, visible, band.getWidth(), font, &meters)) {
        // A mark exactly at the end is left out too, so a length of 0 drops even the mark at tick
        // 0.
        if (mark.tick >= length)
            continue;
        const float x = static_cast<float>(band.getX() + mark.x - 4.0);
        g.setColour(ink.withAlpha(mark.bar ? 0.5f : 0.25f));
        g.drawLine(x, static_cast<float>(band.getBottom() - (mark.bar ? 8 : 4)), x,
                   static_cast<float>(band.getBottom()));
        g.setColour(ink.withAlpha(mark.bar ? 0.9f : 0.6f));
        g.drawText(juce::String(mark.label),
                   juce::Rectangle<float>(x + 3.0f, static_cast<float>(band.getY()), 80.0f,
                                          static_cast<float>(band.getHeight())),
                   juce::Justification::centredLeft, false);
    }
}

} // namespace velmora::desktop
