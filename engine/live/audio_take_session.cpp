// The audio take joined to a MIDI take, on the live engine's side: its status, the
// hand-over of its recorded passes, and the recovery of the MIDI passes when the audio
// failed. Message thread only.

#include <stdexcept>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine_impl.h"

namespace velmora {

std::vector<MidiTakePass> LiveEngine::recoverMidiAfterAudioFailure()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    collectCapturedMidi();
    if (!d.audioJoined || d.engine == nullptr || !isCaptureIdle() || d.engine->audioRecordingStatus().statusCode == 0)
        throw std::logic_error("MIDI recovery requires a finished audio-group failure.");
    // The audio failure must not stop the MIDI passes from being handed out; the audio
    // side stays joined so that collectAudioRecording can still report it.
    d.audioJoined = false;
    try {
        std::vector<MidiTakePass> passes = finishRecordedTakes();
        d.audioJoined = true;
        return passes;
    } catch (...) {
        d.audioJoined = true;
        throw;
    }
}

AudioRecordingStatus LiveEngine::audioRecordingStatus() const
{
    Impl::requireMessageThread();
    const Impl& d = *pimpl;
    return d.engine == nullptr ? AudioRecordingStatus{} : d.engine->audioRecordingStatus();
}

std::vector<RecordedAudioPass> LiveEngine::collectAudioRecording()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    if (!d.audioJoined || d.engine == nullptr)
        return {};
    requestMidiTakeStop();
    collectCapturedMidi();
    if (!isCaptureIdle())
        throw std::runtime_error("Audio recording is finishing its input tail and media files.");
    std::vector<RecordedAudioPass> passes = d.engine->collectAudioRecording();
    d.audioJoined = false;
    return passes;
}

std::vector<RetainedCaptureAudio> LiveEngine::retainedAudioRecording() const
{
    Impl::requireMessageThread();
    const Impl& d = *pimpl;
    return d.engine == nullptr ? std::vector<RetainedCaptureAudio>{} : d.engine->retainedAudioRecording();
}

} // namespace velmora
