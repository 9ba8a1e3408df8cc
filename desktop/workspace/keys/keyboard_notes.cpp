// Notes of the workspace's keyboard state (computer keys and the on-screen keyboard)
// play the selected instrument through the live engine. A note-on waits for nothing:
// while a job runs it is dropped, but its note-off always goes through, so no note hangs.

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int midiNoteNumber, float velocity)
{
    if (jobs.isBusy())
        return;
    runGuarded([this, midiNoteNumber, velocity] {
        if (trackRecording == nullptr && !liveEngine.isRecording())
            ensureAudioEngineReady(); // a failure shows its sentence and the note stays silent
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
