/*
 * Paints a velocity stem for the notes in view and turns a drag into either one common velocity
 * shift or a straight ramp. mouseDown takes a snapshot of the notes, the selection and the
 * document's state; mouseDrag and paint derive a preview from it, and mouseUp hands the result to
 * the roll in one call. All three steps after the press ask gestureStillValid first, so a change
 * to the document, selection or layout during the drag leaves it without an edit. The target
 * indices point into the snapshot and are dropped together with it in cancelGesture.
 */
#include "desktop/piano_roll/velocity_lane.h"

#include <algorithm>
#include <cmath>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Forces full alpha, so a theme colour with transparency still paints solid.
juce::Colour palette(int index)
{
    return juce::Colour(themePaletteColour(static_cast<std::size_t>(index))).withAlpha(1.0f);
}

} // namespace

VelocityLane::VelocityLane(WorkspaceShell& shell_, PianoRollView& roll_) : shell(shell_), roll(roll_)
{
    setName("Note velocities. Drag a note's stem to set it, or drag across empty space to draw a ramp.");
    setTooltip("Drag a stem to set that note's velocity (selected notes move with it). Drag across empty space, or "
               "Alt-drag anywhere, to draw a velocity ramp over the selected notes, or every note on screen when none "
               "are selected.");
    // Lets the lane take the focus in mouseDown, which is how Escape reaches keyPressed during a
    // drag.
    setWantsKeyboardFocus(true);
}

// The lane does not scroll itself: it follows the viewport around the roll so that stems line up
// with their notes, and uses 0 when the roll is in none.
float VelocityLane::scroll() const
{
    if (const auto* viewport = roll.findParentComponentOfClass<juce::Viewport>())
        return static_cast<float>(viewport->getViewPositionX());
    return 0.0f;
}

// Maps the height between 7 pixels from the top and 3 from the bottom to velocities, and clamps
// the rest to 1-127. In a lane 60 high, y = 7 gives 127, y = 32 gives 63.5 rounded to 64, and y =
// 57 gives 0, raised to 1.
int VelocityLane::velocityAtY(float y) const
{
    const float h = static_cast<float>(getHeight());
    const float r = static_cast<float>(std::max(getHeight() - 10, 1));
    return std::clamp(static_cast<int>(std::lroundf((h - 3.0f - y) * 127.0f / r)), 1, 127);
}

bool VelocityLane::isTarget(std::size_t index) const
{
    return std::find(targetIndices.begin(), targetIndices.end(), index) != targetIndices.end();
}

// Serves for a normal end as well as an abort. The other press fields keep their old values, which
// is harmless because gestureStillValid tests running before it compares them.
void VelocityLane::cancelGesture()
{
    running = false;
    targetIndices.clear();
    pressNotes.clear();
    velocityOffset = 0;
    pressedNoteIndex = -1;
    moved = ramping = false;
    repaint();
}

bool VelocityLane::gestureStillValid() const
{
    if (!running || !shell.canEdit() || shell.documentSessionIdentity() != pressIdentity
        || shell.documentRevision() != pressRevision)
        return false;
    // The pattern and track are fetched again and compared by id and content, so no pointer from
    // the press has to outlive it. Equal notes also guarantee that the stored indices still fit
    // the pattern.
    const MidiPattern* pattern = roll.currentPattern();
    const Track* track = roll.selectedTrack();
    return pattern != nullptr && pattern->id == pressPatternId && pattern->notes == pressNotes && track != nullptr
        && track->id == pressTrackId && roll.selectedKeys() == pressSelection
        && shell.layoutChangeCount() == pressLayoutCount;
}

// Gives each target under the drag the height of the straight line from the press to the pointer
// at its stem. It starts from pressNotes every time, so notes the pointer has retreated from get
// their old velocity back.
std::vector<Note> VelocityLane::rampedNotes() const
{
    std::vector<Note> notes = pressNotes;
    const float ppt = roll.pixelsPerTick();
    const float s = scroll();
    const float low = std::min(pressPoint.x, currentPoint.x) - 3.0f;
    const float high = std::max(pressPoint.x, currentPoint.x) + 3.0f;
    const float dxTotal = currentPoint.x - pressPoint.x;
    for (const std::size_t i : targetIndices) {
        if (i >= notes.size())
            continue;
        const float x = velocityStemX(notes[i], ppt, s);
        if (x < low || x > high)
            continue;
        // A nearly vertical drag has no usable slope and takes the height of the press, which also
        // avoids dividing by zero. Otherwise a drag from (100, 10) to (200, 50) gives a stem at
        // 150 t = 0.5 and y = 30, velocity 69 in a lane 60 high. A leftward drag works alike, as
        // both differences are negative; the clamp covers the 3 pixel margin.
        const float t = std::abs(dxTotal) <= 1.0f ? 0.0f : std::clamp((x - pressPoint.x) / dxTotal, 0.0f, 1.0f);
        notes[i].velocity = velocityAtY(pressPoint.y + (currentPoint.y - pressPoint.y) * t);
    }
    return notes;
}

void VelocityLane::mouseMove(const juce::MouseEvent& event)
{
    const MidiPattern* pattern = roll.currentClip() != nullptr ? roll.currentPattern() : nullptr;
    const int index = pattern == nullptr
        ? -1
        : velocityStemAt(pattern->notes, static_cast<float>(event.x), static_cast<float>(event.y), roll.pixelsPerTick(),
                         scroll(), getHeight());
    // Repaints only when another stem, or none, comes under the pointer.
    if (index != hoverNoteIndex) {
        hoverNoteIndex = index;
        repaint();
    }
}

void VelocityLane::mouseExit(const juce::MouseEvent&)
{
    hoverNoteIndex = -1;
    repaint();
}

// Each early return leaves running false, so a press that finds nothing to edit starts no gesture.
// The roll is synchronised with the pattern before its selection is read.
void VelocityLane::mouseDown(const juce::MouseEvent& event)
{
    cancelGesture();
    if (!shell.canEdit() || event.mods.isRightButtonDown())
        return;
    shell.setNotesEditTarget();
    if (isShowing())
        grabKeyboardFocus();
    roll.syncFromPattern();
    const MidiPattern* pattern = roll.currentPattern();
    const Track* track = roll.selectedTrack();
    if (roll.currentClip() == nullptr || pattern == nullptr || track == nullptr)
        return;
    const float ppt = roll.pixelsPerTick();
    const float s = scroll();
    const int i =
        velocityStemAt(pattern->notes, static_cast<float>(event.x), static_cast<float>(event.y), ppt, s, getHeight());
    pressNotes = pattern->notes;
    // Alt starts a ramp even on a stem.
    if (i < 0 || event.mods.isAltDown()) {
        ramping = true;
        for (std::size_t n = 0; n < pressNotes.size(); ++n)
            if (!pressNotes[n].locked && roll.isSelected(pressNotes[n], n))
                targetIndices.push_back(n);
        // With no unlocked note selected, the ramp applies to the unlocked notes whose stems are
        // on screen at the press.
        if (targetIndices.empty())
            for (std::size_t n = 0; n < pressNotes.size(); ++n) {
                const float x = velocityStemX(pressNotes[n], ppt, s);
                if (!pressNotes[n].locked && x >= 0.0f && x <= static_cast<float>(getWidth()))
                    targetIndices.push_back(n);
            }
        if (targetIndices.empty()) {
            pressNotes.clear();
            ramping = false;
            return;
        }
    } else {
        const auto index = static_cast<std::size_t>(i);
        // An unselected stem replaces the selection, or joins it with Shift. A stem already
        // selected leaves the selection alone, so the whole group can be dragged.
        if (!roll.isSelected(pressNotes[index], index)) {
            auto keys = event.mods.isShiftDown() ? roll.selectedKeys() : std::vector<std::string>{};
            keys.push_back(roll.noteKey(pressNotes[index], index));
            roll.setSelectedKeys(std::move(keys));
        }
        for (std::size_t n = 0; n < pressNotes.size(); ++n)
            if (!pressNotes[n].locked && roll.isSelected(pressNotes[n], n))
                targetIndices.push_back(n);
        pressedNoteIndex = i;
        roll.matchDrawSettingsToNote(pressNotes[index]);
    }
    // Has to follow setSelectedKeys above; an older copy would differ from the roll's selection
    // and end the gesture at the first drag.
    pressSelection = roll.selectedKeys();
    pressPatternId = pattern->id;
    pressTrackId = track->id;
    running = true;
    pressIdentity = shell.documentSessionIdentity();
    pressRevision = shell.documentRevision();
    pressLayoutCount = shell.layoutChangeCount();
    pressPoint = currentPoint = event.position;
    roll.repaint();
    repaint();
}

void VelocityLane::mouseDrag(const juce::MouseEvent& event)
{
    if (!gestureStillValid()) {
        cancelGesture();
        return;
    }
    if (!moved) {
        // Less than 3 pixels counts as a click, which selects without editing. Once passed, the
        // threshold no longer applies, so the pointer can return to the start.
        if (event.position.getDistanceFrom(pressPoint) < 3.0f)
            return;
        moved = true;
    }
    currentPoint = event.position;
    if (pressedNoteIndex >= 0) {
        const int pressed = pressNotes[static_cast<std::size_t>(pressedNoteIndex)].velocity;
        const int d = velocityAtY(currentPoint.y) - pressed;
        // Narrows the shift until every target stays within 1-127, which keeps the differences
        // between them. Dragging a note of 100 up by 20 with one of 120 selected gives hi = 7, so
        // they end at 107 and 127.
        int lo = -126, hi = 126;
        for (const std::size_t i : targetIndices) {
            lo = std::max(lo, 1 - pressNotes[i].velocity);
            hi = std::min(hi, 127 - pressNotes[i].velocity);
        }
        velocityOffset = std::min(hi, std::max(d, lo));
        shell.showStatus("Velocity " + juce::String(pressed + velocityOffset) + ": release to apply.");
    } else {
        shell.showStatus("Velocity ramp: release to apply. Escape cancels.");
    }
    repaint();
}

void VelocityLane::mouseUp(const juce::MouseEvent&)
{
    if (!gestureStillValid() || !moved) {
        cancelGesture();
        return;
    }
    std::vector<Note> notes;
    if (ramping) {
        notes = rampedNotes();
    } else {
        notes = pressNotes;
        for (const std::size_t i : targetIndices)
            notes[i].velocity += velocityOffset;
    }
    std::optional<Note> adopt;
    if (pressedNoteIndex >= 0 && pressedNoteIndex < static_cast<int>(notes.size()))
        adopt = notes[static_cast<std::size_t>(pressedNoteIndex)];
    // What the commit needs is copied first, because cancelGesture empties pressNotes and resets
    // the indices.
    const std::vector<Note> before = pressNotes;
    cancelGesture();
    // A drag that ends on the old velocities makes no edit.
    if (notes != before) {
        roll.replacePatternNotes(std::move(notes));
        if (adopt)
            roll.matchDrawSettingsToNote(*adopt);
    }
}

bool VelocityLane::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && running) {
        cancelGesture();
        shell.showStatus("Velocity edit cancelled.");
        return true;
    }
    // The lane holds the focus after a press, so other keys go on to the roll to keep its
    // shortcuts working.
    return roll.keyPressed(key);
}

void VelocityLane::paint(juce::Graphics& g)
{
    g.fillAll(palette(0));
    g.setColour(palette(20));
    g.drawHorizontalLine(0, 0.0f, static_cast<float>(getWidth()));
    const MidiPattern* pattern = roll.currentClip() != nullptr ? roll.currentPattern() : nullptr;
    if (pattern == nullptr)
        return;
    const bool valid = gestureStillValid();
    const bool showRamp = valid && ramping && moved;
    // Filled only while the gesture is valid, which means pattern->notes equals pressNotes, so
    // ramped[i] below is in range and belongs to the same note.
    const std::vector<Note> ramped = showRamp ? rampedNotes() : std::vector<Note>{};
    const auto& notes = pattern->notes;
    const int h = getHeight();
    const float ppt = roll.pixelsPerTick();
    const float s = scroll();
    const juce::Colour trackColour = pianoTrackColour(shell.selection().selectedTrackIndex);
    const float width = static_cast<float>(getWidth());
    g.setFont(juce::Font(10.0f));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        const float x = velocityStemX(note, ppt, s);
        // A label starts 8 pixels right of the stem and is 30 wide, so it ends at x + 38; on the
        // other side a head reaches at most 6 pixels left.
        if (x < -40.0f || x > width + 8.0f)
            continue; // neither its head nor its label reaches the lane
        int velocity = note.velocity;
        const bool target = valid && isTarget(i);
        if (showRamp)
            velocity = ramped[i].velocity;
        else if (target && !ramping)
            velocity += velocityOffset;
        const float head = velocityHeadY(velocity, h);
        const bool selectedNote = !roll.selectedKeys().empty() && roll.isSelected(note, i);
        const bool hovered = static_cast<int>(i) == hoverNoteIndex;
        const juce::Colour colour = note.locked ? palette(19) : trackColour;
        g.setColour(colour);
        const int stemX = static_cast<int>(x);
        g.drawVerticalLine(stemX, head, static_cast<float>(h - 2));
        const float size = selectedNote || hovered ? 12.0f : 8.0f;
        // Besides the size only the colour changes a head's look, so it alone is the style.
        headSprites.draw(g, {x - size / 2.0f, head - 3.0f}, {size, 6.0f}, colour.getARGB(),
                         [colour](juce::Graphics& into, juce::Rectangle<float> shape) {
                             into.setColour(colour);
                             into.fillRoundedRectangle(shape, 1.5f);
                         });
        if (selectedNote || hovered || (target && moved)) {
            const juce::Colour text = palette(5);
            // Whole-pixel positions give the labels one sub-pixel offset, so a velocity needs one
            // sprite per colour. The clamp keeps the 12 pixel box inside the lane near the top.
            const juce::Point<float> at(
                static_cast<float>(static_cast<int>(x + 8.0f)),
                static_cast<float>(std::clamp(static_cast<int>(head - 12.0f), 1, std::max(h - 13, 1))));
            // Labels repeat a few hundred values: each is drawn once, then copied.
            headSprites.draw(g, at, {30.0f, 12.0f},
                             (std::uint64_t{1} << 63) | (std::uint64_t(velocity) << 32) | text.getARGB(),
                             [text, velocity](juce::Graphics& into, juce::Rectangle<float> box) {
                                 into.setColour(text);
                                 into.setFont(juce::Font(10.0f));
                                 into.drawText(juce::String(velocity), box, juce::Justification::centredLeft, true);
                             });
            g.setColour(trackColour);
        }
    }
    // Drawn after the loop so that the line lies over the stems.
    if (showRamp) {
        g.setColour(palette(5).withAlpha(0.8f));
        g.drawLine(juce::Line<float>(pressPoint, currentPoint), 1.5f);
    }
}

} // namespace velmora::desktop
