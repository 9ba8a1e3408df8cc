// What the piano roll, its key column and its velocity lane ask of the workspace:
// the document's identity, note auditions on the engine and the piano panel's layout.

#include <algorithm>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

// Forwards requests from the piano roll and its neighbours to the document session, the audio
// engine, the live engine or the roll itself, and shows or hides the live keyboard window.
// Auditions go through prepareAudition, which readies the output, then auditionNote, whose
// returned identity is what releaseAuditionNote takes. Most methods pass straight through; those
// that touch the toolbar's scale guide, the key column or the velocity lane first check that the
// part exists.
std::uint64_t Workspace::documentRevision() const
{
    return documentSession.revision();
}

void Workspace::prepareAudition()
{
    // A key or a previewed note sounds through the output Play uses, with the track
    // inputs routed; a missing output is told, not played into nothing.
    ensureAudioEngineReady();
}

std::uint64_t Workspace::auditionNote(const std::string& trackId, int pitch, int velocity)
{
    return engine.auditionNote(trackId, pitch, velocity);
}

void Workspace::releaseAuditionNote(std::uint64_t identity)
{
    engine.releaseAuditionNote(identity);
}

bool Workspace::isRecordingNow() const
{
    return trackRecording != nullptr || liveEngine.isRecording();
}

// An engine with nothing loaded reports 0.0, so a caller gets the start of the song and needs no
// check of its own.
double Workspace::enginePositionSeconds() const
{
    return engine.isLoaded() ? engine.positionSeconds() : 0.0;
}

bool Workspace::isScaleGuideShown() const
{
    return controls != nullptr && controls->keyHighlightToggle.getToggleState();
}

void Workspace::repaintPianoKeys()
{
    if (pianoKeyColumn != nullptr)
        pianoKeyColumn->repaint();
}

void Workspace::repaintVelocityLane()
{
    if (pianoVelocityLane != nullptr)
        pianoVelocityLane->repaint();
}

void Workspace::setNoteTool(int tool)
{
    pianoRoll->setNoteTool(tool);
}

std::set<int> Workspace::pianoNoteSelection()
{
    return pianoRoll->selectedNoteIndices();
}

bool Workspace::replacePatternNotes(std::vector<Note> notes)
{
    return pianoRoll->replacePatternNotes(std::move(notes));
}

bool Workspace::canStartPianoPattern() const
{
    return pianoRoll->canStartPianoPattern();
}

bool Workspace::startPianoPattern(const Note& note)
{
    return pianoRoll->startPianoPattern(note);
}

std::int64_t Workspace::patternPlayheadTick() const
{
    return pianoRoll->patternPlayheadTick();
}

void Workspace::seekPlayheadSeconds(double seconds)
{
    // The output is opened and the inputs routed as for Play; only the playhead's strips repaint.
    ensureAudioEngineReady();
    // The seek comes before the playhead update, so the strips are redrawn for the new position.
    engine.seek(seconds);
    updatePianoPlayhead();
}

void Workspace::setKeyboardVisible(bool show)
{
    auto& panel = controls->keyboardPanel;
    if (!show) {
        // Notes are released before the state is cleared. Channel 0 means all channels in JUCE,
        // and allNotesOff tells listeners about each held key, while reset clears silently; in the
        // other order held keys would get no note-off.
        keyboardState.allNotesOff(0);
        keyboardState.reset();
        liveEngine.releaseLiveNotes();
    }
    // The window is built on the first show and kept; hiding only takes it off the desktop. Its
    // close callback comes back here with false, so closing it also releases notes and updates the
    // button.
    if (show && liveKeyboardWindow == nullptr) {
        juce::Component::SafePointer<Workspace> self(this);
        auto window = std::make_unique<LiveKeyboardWindow>([self] {
            if (self != nullptr)
                self->setKeyboardVisible(false);
        });
        window->setUsingNativeTitleBar(true);
        window->setResizable(true, false);
        window->setResizeLimits(420, 180, 1400, 400);
        window->setLookAndFeel(&getLookAndFeel());
        panel.setSize(720, 230);
        // The panel stays owned by controls, so the window must not delete it. The true argument
        // sizes the window to the panel, which is why the panel gets its size first.
        window->setContentNonOwned(&panel, true);
        window->centreAroundComponent(this, 720, 230);
        window->setOwner(getTopLevelComponent());
        window->addToDesktop();
        liveKeyboardWindow = std::move(window);
    }
    keyboardShown = show;
    if (liveKeyboardWindow != nullptr) {
        // A window just built is already on the desktop; this serves later shows, after
        // leaveDesktop took it off. It must return before it is made visible, and on hiding it is
        // made invisible before it leaves.
        if (show && !liveKeyboardWindow->isOnDesktop())
            liveKeyboardWindow->returnToDesktop();
        liveKeyboardWindow->setVisible(show);
        if (!show)
            liveKeyboardWindow->leaveDesktop();
    }
    // No notification is sent, so setting the button to match does not count as another click.
    controls->liveKeyboardButton.setToggleState(show, juce::dontSendNotification);
    if (show) {
        runGuarded([this] {
            refreshMidiInputStatus(true);
            if (const Track* track = selectedTrack(); track != nullptr && track->kind == 0)
                prepareKeyboardOutput();
        });
        // JUCE expects a component to be on screen before it takes keyboard focus, so this waits
        // until the window is visible.
        if (controls->onScreenKeyboard.isShowing())
            controls->onScreenKeyboard.grabKeyboardFocus();
    }
}

} // namespace velmora::desktop
