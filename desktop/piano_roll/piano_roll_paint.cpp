// The piano roll's painting: rows, scale guide, grid and bar lines, notes with their
// names and selection, the marquee, the pattern end and the playhead, and the ruler
// band above the canvas. Everything is walked only over the clip rectangle.

#include <algorithm>
#include <cmath>

#include "desktop/shell/texts/note_status.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "model/timing/meter_map.h"
#include "patterns/scales.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Draws the note canvas and its ruler, and turns clicks on the ruler into playhead positions.
// paint works from back to front, from pitch rows and grid columns through notes to marquee and
// playhead, and stops early for a running recording or when there is no pattern. The canvas places
// a tick at tick times scale; the ruler uses the same mapping shifted by the scroll offset, so
// both stay aligned. PianoRulerBand keeps no position of its own: it reads the viewport's offset
// and hands painting and seeking to the roll.
const juce::Colour background(0xff191919);
const juce::Colour whiteRow(0xff242426);
const juce::Colour ink(0xffe5e3df);

// Forces full opacity, so callers start from a solid colour and apply their own alpha.
juce::Colour palette(int index)
{
    return juce::Colour(themePaletteColour(static_cast<std::size_t>(index))).withAlpha(1.0f);
}

// Expects a pitch of 0 or more, since the remainder of a negative number is negative and would
// match nothing. Pitch 61 leaves 1 and is a black key.
bool isBlackKey(int pitch)
{
    const int pc = pitch % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

} // namespace

// The part of the canvas currently scrolled into view, in canvas coordinates, or the whole canvas
// when no viewport encloses it.
juce::Rectangle<int> PianoRollView::viewArea() const
{
    if (const auto* viewport = findParentComponentOfClass<juce::Viewport>())
        return viewport->getViewArea();
    return getLocalBounds();
}

void PianoRollView::paint(juce::Graphics& g)
{
    g.fillAll(background);
    const auto clip = g.getClipBounds();
    const int row = rowHeight();
    const int width = getWidth();
    const int t = shownTransposition();
    const Song& song = shell.currentSong();
    const bool guide = shell.isScaleGuideShown();
    int root = 0, scaleId = 0;
    if (guide) {
        root = song.settings.keyPitchClass;
        scaleId = effectiveScale(song.settings);
    }
    // Turns the clip's edges into a pitch range, with larger y meaning lower pitch. With rows of
    // 16 pixels, a clip from y = 320 to 480 covers pitches 97 to 107.
    const int firstPitch = std::clamp(127 - clip.getBottom() / std::max(row, 1), 0, 127);
    const int lastPitch = std::clamp(127 - clip.getY() / std::max(row, 1), 0, 127);
    for (int i = firstPitch; i <= lastPitch; ++i) {
        const float y = static_cast<float>((127 - i) * row);
        // One pixel less than the row height, so the background shows through as a line between
        // neighbouring rows.
        const juce::Rectangle<float> rect(0.0f, y, static_cast<float>(width), static_cast<float>(row - 1));
        if (!isBlackKey(i)) { // black rows keep the background already filled
            g.setColour(whiteRow);
            g.fillRect(rect);
        }
        // The scale guide judges the pitch that is heard. With a transposition of 2, row 60 is
        // coloured as pitch 62, and rows transposed outside 0 to 127 get no guide colour.
        const int sounding = i + t;
        if (guide && sounding >= 0 && sounding <= 127 && scaleContainsPitch(sounding, root, scaleId)) {
            g.setColour(palette(sounding % 12 == root ? 16 : 15));
            g.fillRect(rect);
        }
        // Marks every C by its written pitch, independent of the transposition.
        if (i % 12 == 0) {
            g.setColour(juce::Colour(0xff806c42).withAlpha(0.28f));
            g.drawHorizontalLine(static_cast<int>(y), 0.0f, static_cast<float>(width));
        }
        if (i == hoveredPitch) {
            g.setColour(ink.withAlpha(0.07f));
            g.fillRect(rect);
        }
    }

    // A running recording replaces grid, notes and playhead; only the pitch rows above are shared.
    if (const auto recording = activeRecordingRow()) {
        paintRecordingRow(g, *recording);
        return;
    }
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    if (pattern == nullptr) {
        // Without a pattern there are two cases: a track where drawing may start one still gets
        // the grid and a hint, any other gets only a message.
        if (!canStartPianoPattern()) {
            g.setColour(ink);
            const bool splitKit = track != nullptr && track->kind == 0 && track->sharedKit;
            g.drawText(splitKit ? "This kit is split into drum part tracks. Select a drum part track to draw its notes."
                                : "Select a MIDI track, or right-click its timeline lane to add a MIDI clip",
                       juce::Rectangle<int>(clip.getX(), clip.getY(), clip.getWidth(), 50),
                       juce::Justification::centred, true);
            return;
        }
    }

    paintGridColumns(g, clip, static_cast<std::int64_t>(width / scale) + 1);

    if (pattern == nullptr) {
        // The hint is placed by the visible area, not the clip, so a partial repaint does not
        // shift it.
        const auto view = viewArea();
        g.setColour(ink.withAlpha(0.8f));
        g.setFont(juce::Font(13.0f));
        g.drawFittedText("Draw here to start a pattern on " + juce::String(track != nullptr ? track->name : "")
                             + ". It goes at bar 1 of the track's timeline lane and grows as you draw.",
                         juce::Rectangle<int>(view.getX() + 12, view.getY() + 8, std::max(view.getWidth() - 24, 1), 40),
                         juce::Justification::centredLeft, 2);
        return;
    }

    const float endX = static_cast<float>(pattern->lengthTicks) * scale;
    // The two extra pixels account for the line being 2 wide and centred on endX, so a clip
    // touching just one side of it still redraws it.
    if (endX >= clip.getX() - 2 && endX <= clip.getRight() + 2) {
        g.setColour(ink.withAlpha(0.4f));
        g.fillRect(endX - 1.0f, 0.0f, 2.0f, static_cast<float>(getHeight()));
    }

    // During a gesture the working copy is shown. The index passed to isSelected below therefore
    // refers to whichever list is being drawn.
    const std::vector<Note>& notes = bound ? working : pattern->notes.items();
    const juce::Colour trackColour = pianoTrackColour(trackIndex());
    // The font follows the row height within 8 to 11: a row of 10 gives 8 and a row of 16 gives
    // 11.
    const juce::Font nameFont(static_cast<float>(std::min(std::max(row - 3, 8), 11)));
    g.setFont(nameFont);
    const auto clipF = clip.toFloat();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        const auto r = noteBounds(note, scale, row);
        // The selection outline reaches beyond the note, by 0.5 plus half its 1.5 stroke, or 1.25
        // pixels. The wider test keeps a note whose outline alone touches the clip.
        if (!r.intersects(clipF.expanded(2.0f)))
            continue;
        const juce::Colour base = note.locked ? juce::Colour(0xff79899d) : trackColour;
        // Velocity shows as opacity, from 0.45 at 0 to 0.95 at 127, so quiet notes remain visible.
        const juce::Colour fill = base.withAlpha(static_cast<float>(note.velocity) / 254.0f + 0.45f);
        const juce::Colour dark = juce::Colour::fromFloatRGBA(base.getFloatRed() / 1.55f, base.getFloatGreen() / 1.55f,
                                                              base.getFloatBlue() / 1.55f, 1.0f);
        // Packs the two colours the body is drawn with into one key: the fill in the upper 32
        // bits, the border's RGB in the lower 24. The border's alpha is always full and can be
        // left out. Anything new that changes the look of the body belongs in this key too.
        const std::uint64_t style = (static_cast<std::uint64_t>(fill.getARGB()) << 32) | (dark.getARGB() & 0xffffffu);
        // Names need at least 30 pixels of width and rows of 10; smaller notes are drawn without
        // text.
        const bool named = r.getWidth() >= 30.0f && row >= 10;
        const bool chosen = !selected.empty() && isSelected(note, i);
        const auto body = [fill, dark](juce::Graphics& into, juce::Rectangle<float> shape) {
            into.setColour(fill);
            into.fillRoundedRectangle(shape, 3.0f);
            // Half a pixel inwards puts the centre of the 1 pixel stroke on pixel centres and
            // keeps it within the note.
            into.setColour(dark);
            into.drawRoundedRectangle(shape.getX() + 0.5f, shape.getY() + 0.5f, std::max(shape.getWidth() - 1.0f, 0.0f),
                                      std::max(shape.getHeight() - 1.0f, 0.0f), 3.0f, 1.0f);
        };
        const auto outline = [](juce::Graphics& into, juce::Rectangle<float> shape) {
            into.setColour(ink);
            into.drawRoundedRectangle(shape.expanded(0.5f), 3.0f, 1.5f);
        };
        if (chosen && !named) {
            // Without a name between them, body and selection outline make one sprite.
            noteSprites.draw(
                g, r.getPosition(), {r.getWidth(), r.getHeight()}, style | (std::uint64_t{1} << 31),
                [&body, &outline](juce::Graphics& into, juce::Rectangle<float> shape) {
                    body(into, shape);
                    outline(into, shape);
                },
                2);
            continue;
        }
        noteSprites.draw(g, r.getPosition(), {r.getWidth(), r.getHeight()}, style, body);
        if (named) {
            // Dark text on bright track colours and light text on dark ones, judged on the colour
            // before the velocity opacity is applied.
            g.setColour(base.getPerceivedBrightness() > 0.55f ? juce::Colours::black.withAlpha(0.8f)
                                                              : juce::Colours::white.withAlpha(0.92f));
            g.drawText(noteName(note.pitch), r.withTrimmedLeft(4.0f).withWidth(std::max(r.getWidth() - 8.0f, 0.0f)),
                       juce::Justification::centredLeft, false);
        }
        // The outline looks the same for every note colour, so one fixed key does for all. It is
        // drawn after the name and so lies on top of it.
        if (chosen)
            noteSprites.draw(g, r.getPosition(), {r.getWidth(), r.getHeight()}, 0x5e1ec7ed00000000ull, outline, 2);
    }

    if (boxSelecting) {
        g.setColour(juce::Colour(0xffb73b52).withAlpha(0.15f));
        g.fillRect(marqueeRect);
        g.setColour(ink);
        g.drawRect(marqueeRect, 1.0f);
    }

    // A negative tick means there is no playhead to show in this pattern.
    if (const std::int64_t tick = patternPlayheadTick(); tick >= 0) {
        g.setColour(palette(11));
        g.fillRect(static_cast<float>(tick) * scale - 1.0f, 0.0f, 2.0f, static_cast<float>(getHeight()));
    }
}

// Works in band coordinates: a canvas position becomes a band position by adding the band's left
// edge and subtracting scroll.
void PianoRollView::paintRuler(juce::Graphics& g, juce::Rectangle<int> band, int scroll) const
{
    g.fillAll(background);
    g.setColour(whiteRow);
    g.fillRect(band);
    if (const auto recording = activeRecordingRow()) {
        paintRecordingRuler(g, band, scroll, *recording);
        return;
    }
    const MidiPattern* pattern = currentPattern();
    // Stays empty when there is neither a pattern nor the option to start one. The test on scale
    // also protects the divisions below.
    if ((pattern == nullptr && !canStartPianoPattern()) || band.getWidth() <= 0 || scale <= 0.0f)
        return;
    const auto first = static_cast<std::int64_t>(scroll / scale);
    const std::int64_t visible = std::max<std::int64_t>(static_cast<std::int64_t>(band.getWidth() / scale), 1);
    const juce::Font font(10.0f);
    const auto meters = pianoRollMeterPoints();
    const auto marks = pianoRulerMarks(first, visible, band.getWidth(), font, &meters);
    // Restores the caller's clip region on return, so the narrowing to the band does not leak out.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(band);
    g.setFont(font);
    for (const RulerMark& mark : marks) {
        const float x = static_cast<float>(band.getX() + mark.x - 4.0);
        g.setColour(ink.withAlpha(mark.bar ? 0.5f : 0.25f));
        // Bars get an 8 pixel tick and a stronger label, other marks 4 pixels and a fainter one.
        g.drawLine(x, static_cast<float>(band.getBottom() - (mark.bar ? 8 : 4)), x,
                   static_cast<float>(band.getBottom()));
        g.setColour(ink.withAlpha(mark.bar ? 0.9f : 0.6f));
        g.drawText(juce::String(mark.label),
                   juce::Rectangle<float>(x + 3.0f, static_cast<float>(band.getY()), 80.0f,
                                          static_cast<float>(band.getHeight())),
                   juce::Justification::centredLeft, false);
    }
    if (pattern != nullptr) {
        // With a length of 3840, a scale of 0.1, a scroll of 200 and the band at 0, the end mark
        // lands at 384 - 200 = 184.
        const float x = static_cast<float>(pattern->lengthTicks) * scale + band.getX() - scroll;
        if (x >= band.getX() && x < band.getRight()) {
            g.setColour(ink.withAlpha(0.55f));
            g.fillRect(x - 1.0f, static_cast<float>(band.getY()), 2.0f, static_cast<float>(band.getHeight()));
        }
    }
    if (const std::int64_t tick = patternPlayheadTick(); tick >= 0) {
        const float x = static_cast<float>(tick) * scale + band.getX() - scroll;
        juce::Path triangle;
        triangle.addTriangle(x - 5.0f, static_cast<float>(band.getY()), x + 5.0f, static_cast<float>(band.getY()), x,
                             static_cast<float>(band.getBottom()));
        g.setColour(palette(11));
        g.fillPath(triangle);
    }
}

// Maps a pixel to a tick inside the pattern, then to a tick in the song through the clip's start
// and source offset, and finally to seconds. It does nothing while a recording is shown.
void PianoRollView::seekRuler(float x, juce::Rectangle<int> band, int scroll)
{
    const MidiClip* clip = currentClip();
    const MidiPattern* pattern = currentPattern();
    if (!shell.canEdit() || clip == nullptr || pattern == nullptr || pattern->lengthTicks <= 0 || scale <= 0.0f
        || activeRecordingRow())
        return;
    const std::int64_t length = pattern->lengthTicks;
    // Held to the last tick inside the pattern, because the end itself would wrap to the start in
    // a looping clip. Drags beyond the band stop at the nearest end.
    const auto local = std::clamp<std::int64_t>(
        static_cast<std::int64_t>((x - static_cast<float>(band.getX()) + static_cast<float>(scroll)) / scale), 0,
        length - 1);
    const Song& song = shell.currentSong();
    std::int64_t tick = 0;
    if (clip->looping) {
        // A remainder in C++ keeps the sign of the dividend, so the length is added and the
        // remainder taken again. An offset of -960 in a length of 3840 becomes 2880.
        const std::int64_t offset = ((length + clip->sourceOffsetTicks % length) % length);
        // Gives the first place after the clip's start where this pattern tick is heard. With
        // length 3840, offset 960 and local 480, the difference of -480 wraps to 3360 ticks after
        // the start.
        tick = clip->startTick + ((length + (local - offset) % length) % length);
    } else {
        tick = clip->startTick + local - clip->sourceOffsetTicks;
    }
    // Without looping, a tick in front of the source offset can come out before the song's start,
    // so the result is limited to the song.
    tick = std::clamp<std::int64_t>(tick, 0, song.lengthTicks());
    // Pattern playback has its own timeline starting at the pattern's beginning, so it uses local
    // and not the song tick. At 960 ticks per beat and tempo 120, local 1920 is 1 second.
    const double seconds = shell.transport().patternPlayback
        ? static_cast<double>(local) * 60.0 / (shell.patternPlaybackTempo() * 960.0)
        : song.secondsAtTick(tick);
    shell.runGuarded([&] { shell.seekPlayheadSeconds(seconds); });
}

// Keeps a reference to the roll, which therefore has to outlive the band.
PianoRulerBand::PianoRulerBand(PianoRollView& roll_) : roll(roll_)
{
    setTooltip("Click or drag to move the playhead inside the pattern.");
}

// Read afresh for each paint and click, so the ruler follows the viewport without being told about
// scrolling.
int PianoRulerBand::scroll() const
{
    if (const auto* viewport = roll.findParentComponentOfClass<juce::Viewport>())
        return viewport->getViewPositionX();
    return 0;
}

void PianoRulerBand::paint(juce::Graphics& g)
{
    roll.paintRuler(g, getLocalBounds(), scroll());
}

void PianoRulerBand::mouseDown(const juce::MouseEvent& event)
{
    roll.seekRuler(event.position.x, getLocalBounds(), scroll());
}

// Every drag event seeks again, so the playhead follows the pointer.
void PianoRulerBand::mouseDrag(const juce::MouseEvent& event)
{
    roll.seekRuler(event.position.x, getLocalBounds(), scroll());
}

// Draws in two passes, snap lines first and bar lines after them, both limited to the clip and to
// ticks before endTick.
void PianoRollView::paintGridColumns(juce::Graphics& g, juce::Rectangle<int> clip, std::int64_t endTick) const
{
    if (scale <= 0.0f)
        return;
    const MeterMap map(pianoRollMeterPoints());
    const std::int64_t step = shell.tools().snapTicks;
    if (step > 0) {
        // Starts on the last step at or before the clip's left edge. With x = 250, scale 0.1 and
        // step 240, tick 2500 rounds down to 2400; its line at x = 240 is then skipped as outside
        // the clip. A step of 0 leaves only the bar lines.
        for (std::int64_t tick = static_cast<std::int64_t>(clip.getX() / scale) / step * step; tick < endTick;
             tick += step) {
            const int x = static_cast<int>(static_cast<double>(tick) * scale);
            if (x > clip.getRight())
                break;
            const std::int64_t barStart = map.tickAtBar(map.barAtTick(tick));
            // Bar starts are left to the second pass, which draws them in their own colour.
            if (x < clip.getX() || tick == barStart)
                continue;
            const std::int64_t beat = std::max<std::int64_t>(map.beatTicksAt(tick), 1);
            // Lines on a beat are stronger than those between beats. Beats count from the bar's
            // own start, since the metre can change along the pattern.
            g.setColour(juce::Colour(0xff3d3b3e).withAlpha((tick - barStart) % beat == 0 ? 0.9f : 0.35f));
            g.drawVerticalLine(x, 0.0f, static_cast<float>(getHeight()));
        }
    }
    g.setColour(palette(4).withAlpha(0.55f));
    // Begins one bar early, but not below bar 0, so the line nearest the clip's left edge is not
    // missed. The loop has no condition of its own and ends at endTick or just past the right
    // edge.
    for (std::int32_t bar = std::max(map.barAtTick(static_cast<std::int64_t>(clip.getX() / scale)) - 1, 0);; ++bar) {
        const std::int64_t start = map.tickAtBar(bar);
        const double x = static_cast<double>(start) * scale;
        if (start >= endTick || x > clip.getRight() + 1)
            break;
        g.drawVerticalLine(static_cast<int>(x), 0.0f, static_cast<float>(getHeight()));
    }
}

} // namespace velmora::desktop
