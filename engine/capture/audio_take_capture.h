#pragma once

// The arrangement engine's side of an audio take. The message thread holds the
// current capture (and, while a MIDI take is being begun, hands it over); the audio
// thread attaches the capture a begin command carries on the block on which the MIDI
// take starts, copies every sub-block of the captured inputs into it, keeps its passes
// in step with the MIDI take's passes, stops it with a latency tail and lets go of it
// once it is finished. The main thread never drops the current capture before the
// audio thread has let go of it, so the audio thread's plain pointers stay valid.
// Audio-thread members never allocate, lock, wait or throw.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/audio_capture_data.h"

namespace velmora {

class AudioTakeCapture {
public:
    using Data = PreparedAudioCapture::Data;

    // Message thread.
    // Whether the audio thread has let go of the data (its identity is the last released one).
    bool released(const Data& data) const noexcept;
    // Refuses while the held capture is still running, finishing its media or waiting
    // to be collected; a failed capture counts as settled.
    void requirePreviousSettled(const char* waitSentence, const char* collectSentence) const;
    // A capture is current and has not finished: from its begin through its latency
    // tail (a failed one has finished too).
    bool unfinished() const noexcept
    {
        return current != nullptr && !current->finished.load(std::memory_order_acquire);
    }

    std::shared_ptr<Data> current; // the engine's current capture
    Data* handOver = nullptr; // the capture given to the MIDI take being begun

    // Audio thread.
    // A begin command arrived carrying a capture: it waits with the command.
    void carry(void* capture) noexcept;
    // The MIDI take starts: attaches the carried capture; false when the take must not start.
    bool attach(ArrangementEngine::Impl& e, std::uint64_t take) noexcept;
    // The carried capture of a refused or dropped begin command ends with the code.
    void dropCarried(std::int32_t code) noexcept;
    // A queued begin command was flushed before the audio thread saw it.
    void dropQueued(void* capture, std::int32_t code) noexcept;
    std::int64_t limit(ArrangementEngine::Impl& e, std::int64_t frames) noexcept;
    void captureInputs(ArrangementEngine::Impl& e, std::int64_t frames, std::int64_t offset) noexcept;
    void openPass(ArrangementEngine::Impl& e, std::int64_t startTick) noexcept;
    void closePass(ArrangementEngine::Impl& e, std::int64_t endTick, bool complete) noexcept;
    void stop(ArrangementEngine::Impl& e, bool failed) noexcept;
    // Gives the attached and the carried capture a status (the first code wins); a
    // capture that already finished cleanly keeps its result.
    void setStatus(std::int32_t code) noexcept;
    bool attachedOrCarried() const noexcept { return attached != nullptr || carried != nullptr; }

    std::atomic<std::uint64_t> lastReleased{0};

private:
    void letGoIfFinished() noexcept;
    void letGo(Data*& slot) noexcept;

    Data* attached = nullptr; // audio thread
    Data* carried = nullptr; // audio thread: the capture of the pending begin command
};

} // namespace velmora
