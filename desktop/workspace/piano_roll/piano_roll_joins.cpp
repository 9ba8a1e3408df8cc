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

std::uint64_t Workspace::documentRevision() const
{
    return documentSession.revision();
}

void Workspace::prepareAudition()
{
    if (!browser->isPreviewing())
        browser->stopPreview(true, true);
    if (!engine.isLoaded()) {
        // The engine loads on the first sound, as it does on first play.
        const Song song = previewPattern();
        engine.load(song, !isolated, 44100.0);
        patternTempo = song.settings.baseTempo;
        syncLoopToEngine();
    }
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

void Workspace::replacePatternNotes(std::vector<Note> notes)
{
    pianoRoll->replacePatternNotes(std::move(notes));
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
    prepareAudition();
    engine.seek(seconds);
    pianoRoll->repaint();
    pianoRulerBand->repaint();
}

void Workspace::setKeyboardVisible(bool show)
{
    if (!show) {
        liveKeyboardState.allNotesOff(0);
        liveKeyboardState.reset();
        liveEngine.releaseLiveNotes();
    }
    if (show && liveKeyboardWindow == nullptr) {
        if (liveKeyboardPanel == nullptr) {
            liveKeyboardPanel = std::make_unique<LiveKeyboardPanel>(liveKeyboardState);
            liveKeyboardPanel->onInputChosen = [this](const std::string& identifier, const juce::String&) {
                chooseKeyboardMidiInput(identifier);
            };
        }
        juce::Component::SafePointer<Workspace> self(this);
        auto window = std::make_unique<LiveKeyboardWindow>([self] {
            if (self != nullptr)
                self->setKeyboardVisible(false);
        });
        window->setUsingNativeTitleBar(true);
        window->setResizable(true, false);
        window->setResizeLimits(420, 180, 1400, 400);
        window->setLookAndFeel(&getLookAndFeel());
        liveKeyboardPanel->setSize(720, 230);
        window->setContentNonOwned(liveKeyboardPanel.get(), true);
        window->centreAroundComponent(this, 720, 230);
        window->addToDesktop();
        liveKeyboardWindow = std::move(window);
    }
    keyboardShown = show;
    if (liveKeyboardWindow != nullptr) {
        // A hidden window keeps its native peer, and with it the framework's repaint timer
        // at the display's refresh rate: the closed window leaves the desktop, bounds kept.
        if (show && !liveKeyboardWindow->isOnDesktop())
            liveKeyboardWindow->addToDesktop();
        liveKeyboardWindow->setVisible(show);
        if (!show)
            liveKeyboardWindow->removeFromDesktop();
    }
    if (show) {
        runGuarded([this] {
            std::vector<std::pair<std::string, std::string>> inputs;
            for (const auto& device : liveEngine.midiInputDevices())
                inputs.emplace_back(device.identifier, device.name);
            liveKeyboardPanel->setInputs(inputs, liveEngine.midiInputIdentifier());
            if (const Track* track = selectedTrack(); track != nullptr && track->kind == 0)
                prepareAudition();
        });
        if (liveKeyboardPanel->isShowing())
            liveKeyboardPanel->keyboard().grabKeyboardFocus();
    }
}

void Workspace::chooseKeyboardMidiInput(const std::string& identifier)
{
    runGuarded([&] {
        if (const Track* track = selectedTrack(); !identifier.empty() && track != nullptr && track->kind == 0)
            prepareAudition();
        liveEngine.setMidiInput(identifier);
        chosenMidiInput = identifier;
    });
}

} // namespace velmora::desktop
