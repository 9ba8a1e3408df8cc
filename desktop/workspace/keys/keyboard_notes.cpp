// Notes of the workspace's keyboard state (computer keys and the on-screen keyboard)
// play the selected instrument through the live engine. A note-on waits for nothing:
// while a job runs it is dropped, but its note-off always goes through, so no note hangs.

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

bool Workspace::prepareKeyboardOutput()
{
    try {
        ensureAudioEngineReady();
    } catch (const std::exception& failure) {
        if ((isolated && !audioDeviceInCheck) || engine.isLiveOutputReady())
            throw;
        // A musician playing without a device hears nothing on every key: the box says
        // why once, and again only after the output worked or another one was chosen.
        const std::string chosen = engine.audioDeviceSettings().outputDeviceName;
        if (outputUnavailableToldFor != chosen) {
            outputUnavailableToldFor = chosen;
            throw;
        }
        showStatus(juce::String::fromUTF8(failure.what()));
        return false;
    }
    if (engine.isLiveOutputReady())
        outputUnavailableToldFor.reset();
    return true;
}

void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int midiNoteNumber, float velocity)
{
    if (jobs.isBusy())
        return;
    runGuarded([this, midiNoteNumber, velocity] {
        // A failure shows its sentence and the note stays silent.
        if (trackRecording == nullptr && !liveEngine.isRecording() && !prepareKeyboardOutput())
            return;
        const int level = keyboardNoteVelocity(velocity);
        if (playKeyboardNote)
            playKeyboardNote(midiNoteNumber, level);
        else
            liveEngine.noteOn(midiNoteNumber, level);
    });
}

void Workspace::handleNoteOff(juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    if (releaseKeyboardNote)
        releaseKeyboardNote(midiNoteNumber);
    else
        liveEngine.noteOff(midiNoteNumber);
}

} // namespace velmora::desktop
