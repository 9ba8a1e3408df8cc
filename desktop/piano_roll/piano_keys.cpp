/*
 * Draws the key column and sounds the key under the mouse. Presses and drags go through audition,
 * which turns the vertical position into a pitch, ends the previous note and starts the new one;
 * release, hiding and destruction go through stopAudition. The held key and the engine's handle
 * are separate state, since a key can be held without a voice. Rows follow the roll's row height
 * and scroll position, so keys line up with its note rows. Keys are identified by their written
 * pitch, and the clip's transposition is added only for what sounds, for scale marks and for pads.
 */
#include "desktop/piano_roll/piano_keys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "desktop/shell/texts/note_status.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "model/song.h"
#include "patterns/drum_pads.h"
#include "patterns/scales.h"
#include "patterns/step_rows.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {
constexpr int padMarkWidth = 4;
}

PianoKeys::PianoKeys(WorkspaceShell& shell_, PianoRollView& roll_) : shell(shell_), roll(roll_)
{
    setTooltip("Click or drag over keys to audition the selected instrument. No notes are added. Drum racks sound on "
               "their mapped pad pitches. In a transposed clip, keys play the pitch the clip sounds.");
}

// Releases a note still held, which would otherwise lose the only handle that can end it.
PianoKeys::~PianoKeys()
{
    stopAudition();
}

// Read afresh from the roll's viewport on each call, so painting and hit testing use the same
// offset; 0 when the roll is not inside a viewport.
int PianoKeys::scrollY() const
{
    if (const auto* viewport = roll.findParentComponentOfClass<juce::Viewport>())
        return viewport->getViewPositionY();
    return 0;
}

void PianoKeys::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        audition(event);
}

void PianoKeys::mouseDrag(const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        audition(event);
}

void PianoKeys::mouseUp(const juce::MouseEvent&)
{
    stopAudition();
}

void PianoKeys::stopAudition()
{
    // Nothing is held, so repeated calls cost no repaint. Both values are tested because a held
    // key may have a zero handle.
    if (auditionHandle == 0 && heldPitch < 0)
        return;
    // The handle is cleared before the release, so a call that arrives during it cannot release
    // the same note twice.
    const auto handle = std::exchange(auditionHandle, 0);
    if (handle != 0)
        shell.releaseAuditionNote(handle);
    heldPitch = -1;
    repaint();
}

void PianoKeys::visibilityChanged()
{
    if (!isShowing())
        stopAudition();
}

void PianoKeys::audition(const juce::MouseEvent& event)
{
    const int row = std::max(roll.rowHeight(), 1);
    const int sum = scrollY() + static_cast<int>(event.position.y);
    // Row 0 is pitch 127. With rows of 12, a scroll of 600 and y at 30, 630 / 12 is 52, which
    // gives pitch 75. A negative sum is caught first because integer division rounds toward zero
    // and would turn -5 into row 0.
    const int pitch = sum < 0 ? -1 : 127 - sum / row;
    const Track* track = roll.selectedTrack();
    const bool maySound = shell.canEdit() && track != nullptr && track->kind == 0
        && getLocalBounds().contains(event.getPosition()) && pitch >= 0 && pitch <= 127;
    // Dragging off the column or below the last row ends the note rather than holding the last
    // key.
    if (!maySound) {
        stopAudition();
        return;
    }
    // Small drags within one key leave its note sounding instead of striking it again.
    if (pitch == heldPitch)
        return;
    stopAudition();
    // heldPitch is set last, so if a call throws, the key does not count as held and the next drag
    // event tries again.
    shell.runGuarded([&] {
        shell.prepareAudition();
        // With a transposition of 12, key 60 sounds 72, and key 120 is held at 127. The written
        // pitch is what gets remembered, as drags and painting compare rows.
        const int sounding = std::clamp(pitch + roll.shownTransposition(), 0, 127);
        auditionHandle = shell.auditionNote(track->id, sounding, shell.tools().newNoteVelocity);
        heldPitch = pitch;
    });
    repaint();
}

void PianoKeys::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff191919));
    const int row = std::max(roll.rowHeight(), 1);
    const int scroll = scrollY();
    const int t = roll.shownTransposition();
    const bool guide = shell.isScaleGuideShown();
    const auto& settings = shell.currentSong().settings;
    const int root = settings.keyPitchClass;
    const int scaleId = guide ? effectiveScale(settings) : 0;
    const auto palette = [](int i) { return themePaletteColour(static_cast<std::size_t>(i)) | 0xff000000u; };
    // Keys held down in the pass being recorded light up as they sound.
    std::vector<int> sounding;
    if (const auto recording = roll.activeRecordingRow())
        sounding = recording->heldPitches;
    // A drum track's keys that play a pad carry a mark and the pad's name.
    const Track* track = roll.selectedTrack();
    // Indexed by sounding pitch, so the lookup below adds the transposition first.
    std::array<bool, 128> pad{};
    if (track != nullptr && track->kind == 0)
        for (const std::int32_t p : drumPadPitches(*track))
            pad[static_cast<std::size_t>(p)] = true;
    for (int i = 0; i < 128; ++i) {
        const int y = (127 - i) * row - scroll;
        if (y + row < 0 || y >= getHeight())
            continue;
        const int pc = i % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const bool lit = i == heldPitch || i == roll.hoverPitch()
            || std::find(sounding.begin(), sounding.end(), i) != sounding.end();
        const std::uint32_t key = lit ? palette(8) : (black ? 0xff303237u : 0xfff4f0e8u);
        const juce::Colour keyColour(key);
        // Text and accent are adjusted against this key's fill, so they have to follow the choice
        // between lit, black and white.
        const juce::Colour text(contrastingTextColour(palette(5), key) | 0xff000000u);
        const juce::Colour accent(contrastingTextColour(palette(11), key) | 0xff000000u);
        const int keyWidth = getWidth() - (black ? 14 : 4);
        g.setColour(keyColour);
        g.fillRoundedRectangle(2.0f, static_cast<float>(y), static_cast<float>(keyWidth), static_cast<float>(row - 1),
                               1.0f);
        // From here the name means the pitch this key plays and hides the list of recorded
        // pitches, so the lit test has to come before it.
        const int sounding = i + t;
        if (guide && sounding >= 0 && sounding <= 127 && scaleContainsPitch(sounding, root, scaleId)) {
            // The root gets a bar twice as wide as the other scale notes. With a transposition of
            // 2, key 60 is marked according to pitch 62, though its label still names 60.
            const int bar = sounding % 12 == root ? 4 : 2;
            g.setColour(accent);
            g.fillRect(2 + keyWidth - bar, y, bar, row - 1);
        }
        const bool padKey = sounding >= 0 && sounding <= 127 && pad[static_cast<std::size_t>(sounding)];
        if (padKey) {
            g.setColour(accent);
            g.fillRect(2, y, padMarkWidth, row - 1);
        }
        // A pad's name takes the place of the note name. In rows of 7 pixels or less pads show
        // only their mark, and of the note names only the Cs are drawn.
        if (padKey && row > 7) {
            g.setColour(text);
            g.setFont(juce::Font(static_cast<float>(std::min(std::max(row - 2, 7), 11)), juce::Font::bold));
            const auto name = juce::String::fromUTF8(stepRowName(shell.currentSong(), *track, sounding).c_str());
            g.drawFittedText(
                name, juce::Rectangle<int>(2 + padMarkWidth + 2, y, std::max(keyWidth - padMarkWidth - 6, 0), row - 1),
                juce::Justification::centredLeft, 1, 0.7f);
        } else if (row > 7 || pc == 0) {
            g.setColour(text);
            // The font follows the row between 7 and 11 points: a row of 8 gives 7, a row of 20
            // gives 11.
            g.setFont(juce::Font(static_cast<float>(std::min(std::max(row - 2, 7), 11)),
                                 pc == 0 ? juce::Font::bold : juce::Font::plain));
            g.drawText(noteName(i), juce::Rectangle<int>(2, y, std::max(keyWidth - 4, 0), row - 1),
                       juce::Justification::centredRight, false);
        }
    }
}

} // namespace velmora::desktop
