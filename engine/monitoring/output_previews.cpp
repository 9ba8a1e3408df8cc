// Output previews: attaching, retiring and collecting previews on the message thread,
// and mixing the current one into each sub-block on the audio thread.

#include "engine/monitoring/output_previews.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {
namespace {

// Passes a preview engine or loop between the threads by slot state instead of by lock. The
// message thread claims a slot, fills it and publishes it with a fresh serial. The audio thread
// takes it, plays it as the current slot and marks the slot it displaces Free, leaving the owning
// pointers in place. What a Free slot still owns is dropped later by the message thread, on its
// next collect or claim. Detaching takes the same path with an empty slot, because the audio
// thread lets go of the current preview when it adopts a newer slot.
constexpr auto freeState = static_cast<std::int32_t>(MailboxSlotState::Free);
constexpr auto readyState = static_cast<std::int32_t>(MailboxSlotState::Ready);
constexpr auto takenState = static_cast<std::int32_t>(MailboxSlotState::Taken);

// Looks at the owning pointers and not at the states, so a slot that is already Free still counts
// until it has been collected.
bool holdsPreview(const OutputPreviews& p) noexcept
{
    return std::any_of(p.slots.begin(), p.slots.end(),
                       [](const OutputPreviewSlot& s) { return s.previewEngine || s.loopPreview; });
}

} // namespace

// ---- message thread -------------------------------------------------------------------

void ArrangementEngine::Impl::releasePreviewEngine(std::shared_ptr<ArrangementEngine>& engine)
{
    if (!engine)
        return;
    Impl& preview = engine->impl();
    // Other owners may keep the engine alive after the reset below, so its links to the host are
    // cut first.
    preview.outputPreviews.outputPreviewHost = nullptr;
    preview.hostForPreview = nullptr;
    try {
        engine->stop();
    } catch (...) {
        // A preview that cannot stop is released all the same.
    }
    engine.reset();
}

// The claimed slot belongs to the caller until publishPreviewSlot. It may still own an older
// preview, which the caller has to release or overwrite.
int ArrangementEngine::Impl::claimPreviewSlot()
{
    const int index = claimWritableSlot(outputPreviews.slots);
    if (index < 0)
        throw std::logic_error("The output preview mailbox is busy; retry the preview.");
    return index;
}

void ArrangementEngine::Impl::publishPreviewSlot(int index) noexcept
{
    OutputPreviewSlot& slot = outputPreviews.slots[static_cast<std::size_t>(index)];
    // The serial and the pointers are written before the release store, so the audio thread sees
    // them complete once it takes the slot. Counting up first makes the first serial 1, which is
    // above the initial lastConsumedSerial of 0.
    slot.serial = ++outputPreviews.serialCounter;
    slot.state.store(readyState, std::memory_order_release);
}

// Resets fields the audio thread otherwise owns, so no block may be running. Both serial counters
// go back together: with lastConsumedSerial left at 5, the next preview would carry serial 1 and
// be retired unheard.
void ArrangementEngine::Impl::releaseOutputPreviews()
{
    OutputPreviews& p = outputPreviews;
    for (OutputPreviewSlot& slot : p.slots) {
        releasePreviewEngine(slot.previewEngine);
        slot.loopPreview.reset();
        slot.serial = 0;
        slot.state.store(freeState, std::memory_order_release);
    }
    p.attachedPreviewEngine = nullptr;
    p.attachedLoopPreview = nullptr;
    p.currentSlot = -1;
    p.lastConsumedSerial = 0;
    p.serialCounter = 0;
}

void ArrangementEngine::collectRetiredPreviews()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    for (OutputPreviewSlot& slot : d.outputPreviews.slots) {
        // The acquire pairs with the release store in retirePreviewSlot, so the audio thread's
        // last use of the preview is over before it is destroyed here.
        if (slot.state.load(std::memory_order_acquire) != freeState)
            continue;
        Impl::releasePreviewEngine(slot.previewEngine);
        slot.loopPreview.reset();
    }
}

void ArrangementEngine::attachOutputPreview(std::shared_ptr<ArrangementEngine> preview)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    collectRetiredPreviews();
    OutputPreviews& p = d.outputPreviews;
    // While a loop is attached, attachedPreviewEngine is null as well, so a detach request would
    // match on the first test alone. The second test lets it through to publish the empty slot.
    if (preview.get() == p.attachedPreviewEngine && p.attachedLoopPreview == nullptr)
        return;
    if (preview) {
        if (!d.loaded.load() || d.failureCode.load() != 0 || d.offlineExport || p.outputPreviewHost != nullptr)
            throw std::logic_error("Load the song's output before previewing a sound.");
        const Impl& e = preview->impl();
        // A preview that previews something itself is nested, whatever else it is.
        if (holdsPreview(e.outputPreviews) || e.outputPreviews.attachedPreviewEngine != nullptr
            || e.outputPreviews.attachedLoopPreview != nullptr)
            throw std::logic_error("Nested output previews are unavailable.");
        // Samples are mixed one to one without resampling, hence the equal rates. A detached
        // engine keeps its host link until its slot is collected, and is refused here until then.
        if (preview.get() == this || !e.loaded.load() || e.failureCode.load() != 0 || e.deviceDriven.load()
            || e.offlineExport || std::abs(e.sampleRate - d.sampleRate) > 0.001 || !e.activeInputChannels.empty()
            || e.midiTakeBlocksDeviceChange() || e.outputPreviews.outputPreviewHost != nullptr)
            throw std::logic_error("Prepare a fresh output-only preview at the song's sample rate.");
    }
    // Claimed after all the checks, so a refused preview leaves the present attachment playing.
    const int index = d.claimPreviewSlot();
    OutputPreviewSlot& slot = p.slots[static_cast<std::size_t>(index)];
    Impl::releasePreviewEngine(slot.previewEngine);
    slot.loopPreview.reset();
    p.attachedLoopPreview = nullptr;
    slot.previewEngine = std::move(preview);
    if (slot.previewEngine) {
        // Set before publishing, so the audio thread never runs a preview whose host links are
        // missing.
        slot.previewEngine->impl().outputPreviews.outputPreviewHost = &d;
        slot.previewEngine->impl().hostForPreview = &d;
    }
    p.attachedPreviewEngine = slot.previewEngine.get();
    d.publishPreviewSlot(index);
}

void ArrangementEngine::detachOutputPreview()
{
    attachOutputPreview(nullptr);
}

void ArrangementEngine::startLoopPreview(std::shared_ptr<BrowserLoopPreview> preview)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    collectRetiredPreviews();
    if (!preview) {
        attachOutputPreview(nullptr);
        return;
    }
    OutputPreviews& p = d.outputPreviews;
    if (preview.get() == p.attachedLoopPreview)
        return;
    if (!d.loaded.load() || d.failureCode.load() != 0 || d.offlineExport || p.outputPreviewHost != nullptr
        || std::abs(preview->outputSampleRate() - d.sampleRate) > 0.001)
        throw std::logic_error("Prepare the loop at the song output's current sample rate before previewing it.");
    const int index = d.claimPreviewSlot();
    OutputPreviewSlot& slot = p.slots[static_cast<std::size_t>(index)];
    Impl::releasePreviewEngine(slot.previewEngine);
    // The move also drops a loop that the claimed slot still owned.
    slot.loopPreview = std::move(preview);
    p.attachedLoopPreview = slot.loopPreview.get();
    p.attachedPreviewEngine = nullptr;
    d.publishPreviewSlot(index);
}

// Returns true once no slot owns a preview. False means the audio thread has not yet let go of
// one, and the caller can ask again: a repeated call publishes nothing new but collects what has
// been retired since.
bool ArrangementEngine::retireOutputPreviews()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (d.outputPreviews.outputPreviewHost != nullptr)
        throw std::logic_error("Retire previews from the main song output.");
    attachOutputPreview(nullptr);
    juce::AudioIODevice* device = d.deviceManager.getCurrentAudioDevice();
    if (d.deviceDriven.load() && d.failureCode.load() == 0 && device != nullptr && device->isOpen()) {
        collectRetiredPreviews();
        return !holdsPreview(d.outputPreviews);
    }
    // No audio thread will adopt the detachment.
    if (d.deviceDriven.load())
        d.deviceManager.removeAudioCallback(&d);
    // With the callback removed, nothing else reads the slots, so they can be reset without
    // waiting for an adoption.
    d.releaseOutputPreviews();
    return true;
}

// ---- audio thread ---------------------------------------------------------------------

void ArrangementEngine::Impl::retirePreviewSlot(std::int32_t index) noexcept
{
    OutputPreviewSlot& slot = outputPreviews.slots[static_cast<std::size_t>(index)];
    if (slot.previewEngine)
        slot.previewEngine->impl().publishedPlaying.store(false, std::memory_order_release);
    // Stored last, because the message thread may destroy the preview from here on. The pointers
    // stay in the slot so that the audio thread never drops a last reference.
    slot.state.store(freeState, std::memory_order_release);
}

void ArrangementEngine::Impl::mixOutputPreviews(float* outLeft, float* outRight, int frames, double blockTime) noexcept
{
    OutputPreviews& p = outputPreviews;
    // Slot order is not publishing order, so serials decide. With serial 6 in slot 1 and 5 in slot
    // 2, slot 1 is adopted and slot 2 is retired at once.
    for (std::int32_t i = 0; i < 3; ++i) {
        OutputPreviewSlot& slot = p.slots[static_cast<std::size_t>(i)];
        std::int32_t expected = readyState;
        if (!slot.state.compare_exchange_strong(expected, takenState, std::memory_order_acq_rel))
            continue;
        if (slot.serial > p.lastConsumedSerial) {
            if (p.currentSlot >= 0)
                retirePreviewSlot(p.currentSlot);
            p.currentSlot = i;
            p.lastConsumedSerial = slot.serial;
        } else {
            retirePreviewSlot(i);
        }
    }
    if (p.currentSlot < 0 || frames < 1)
        return;
    OutputPreviewSlot& current = p.slots[static_cast<std::size_t>(p.currentSlot)];
    const auto n = std::min(frames, static_cast<int>(p.scratchLeft.size()));
    if (current.loopPreview && currentSchedule != nullptr) {
        std::fill_n(p.scratchLeft.begin(), n, 0.0f);
        std::fill_n(p.scratchRight.begin(), n, 0.0f);
        // Unrounded: a loop that starts between two ticks keeps the preview aligned to it.
        const double loopStartTick = loopEnabled ? scheduleBeatAtSample(*currentSchedule, loopStart) * 960.0 : 0.0;
        // While playing, the frames still muted after a relocation stay silent in the scratch
        // buffers, and rendering starts behind them.
        std::int64_t o = playing ? std::min<std::int64_t>(relocationMuteFrames, n) : 0;
        while (o < n) {
            std::int64_t position = transportPosition;
            // Uses the song position heard at this output frame. With the transport at 10,000 and
            // a latency of 256, frame 0 asks for 9,744 before wrapping.
            if (playing)
                position = wrapLatencyPosition(transportPosition - outputLatencyFrames + o);
            std::int64_t g = n - o;
            // Ends the piece at the loop end, so the next one starts from a wrapped position. At
            // position 47,900 with loopEnd 48,000, the first piece is 100 frames. The test on
            // position keeps each piece at least one frame long, so the loop moves forward.
            if (playing && loopEnabled && position < loopEnd)
                g = std::min(g, loopEnd - position);
            current.loopPreview->render(p.scratchLeft.data() + o, p.scratchRight.data() + o, static_cast<int>(g),
                                        currentSchedule->tempoTimeline, position, playing, loopStartTick);
            o += g;
        }
        for (int i = 0; i < n; ++i) {
            outLeft[i] += p.scratchLeft[static_cast<std::size_t>(i)];
            outRight[i] += p.scratchRight[static_cast<std::size_t>(i)];
        }
    } else if (current.previewEngine) {
        Impl& preview = current.previewEngine->impl();
        // Cuts the block to the scratch size: 1,200 frames become pieces of 512, 512 and 176, each
        // with its own start time.
        for (int offset = 0; offset < frames; offset += n) {
            const int piece = std::min(n, frames - offset);
            preview.processArrangementBlock(p.scratchLeft.data(), p.scratchRight.data(), piece,
                                            blockTime + offset / sampleRate, nullptr, 0);
            for (int i = 0; i < piece; ++i) {
                outLeft[offset + i] += p.scratchLeft[static_cast<std::size_t>(i)];
                outRight[offset + i] += p.scratchRight[static_cast<std::size_t>(i)];
            }
        }
    }
}

} // namespace velmora
