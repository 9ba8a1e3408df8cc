// Live plug-in editors: the engine's list of editor windows, the callbacks it hands
// them, and the capture of a playing processor's state as the slot's saved preset,
// confirmed through the audio thread's block fence.

#include "engine/controls/live_plugin_editors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "engine/arrangement/engine_impl.h"
#include "instruments/builtin_instrument_processor.h"
#include "model/display_texts.h"
#include "project_format/canonical_base64.h"

namespace velmora {

using arrangement_detail::LiveEditorEntry;
using arrangement_detail::LiveEditorRequest;

namespace arrangement_detail {

// Allows for two buffers plus 100 ms: frames * 1000 / rate is one buffer in milliseconds, hence
// the 2000. 512 frames at 48000 Hz give 21.3, rounded up to 22, so 122 ms. The rate must be
// positive, which captureLivePluginPreset checks before calling.
std::int64_t livePresetCaptureTimeoutMs(double bufferFrames, double sampleRate) noexcept
{
    const double wait = std::ceil(bufferFrames * 2000.0 / sampleRate) + 100.0;
    return static_cast<std::int64_t>(std::clamp(wait, 100.0, 2500.0));
}

} // namespace arrangement_detail

namespace {

// 16 * 1024 * 1024 bytes. Capturing compares the plug-in's raw state with it, before the Base64
// encoding makes the text longer.
constexpr std::size_t maxLivePresetBytes = 16'777'216;

} // namespace

// ---- lookups ---------------------------------------------------------------------------

arrangement_detail::Processor* ArrangementEngine::Impl::liveSlot(const TrackChannel* channel,
                                                                 const std::string& slotId) const noexcept
{
    // Null is accepted so that the result of findChannel can be passed straight in. The pointer
    // returned belongs to the channel.
    if (channel == nullptr)
        return nullptr;
    for (const auto& slot : channel->slots)
        if (slot->slot.id == slotId)
            return slot.get();
    return nullptr;
}

void ArrangementEngine::Impl::removeClosedEditorWindows()
{
    // A window that was closed keeps its entry until this runs, which is why the loops elsewhere
    // test isClosed() themselves.
    editorWindows.erase(std::remove_if(editorWindows.begin(), editorWindows.end(),
                                       [](const LiveEditorEntry& e) { return !e.window || e.window->isClosed(); }),
                        editorWindows.end());
}

void ArrangementEngine::Impl::destroyEditorWindows() noexcept
{
    // Each window fires its closed callback as it goes.
    std::vector<LiveEditorEntry> closing;
    // The list is emptied before any window goes, so a callback that looks at editorWindows finds
    // it empty and not halfway through being destroyed. Each reset has its own try, so one failing
    // window does not keep the rest open.
    closing.swap(editorWindows);
    for (LiveEditorEntry& entry : closing)
        try {
            entry.window.reset();
        } catch (...) {}
}

// Puts the slot's last saved state back into the running processor. That state moves forward with
// each capture, so a discard undoes only what came after the last save. A slot that is gone is
// ignored, and any failure becomes a warning, not an exception.
void ArrangementEngine::Impl::restoreSavedSlotPreset(const std::string& channelId, const std::string& slotId)
{
    arrangement_detail::Processor* slot = liveSlot(findChannel(channelId), slotId);
    if (slot == nullptr)
        return;
    try {
        if (slot->slot.state.empty())
            throw std::runtime_error("The saved preset is unavailable.");
        std::string bytes;
        try {
            // The size check comes first, so text it rejects is not decoded at all.
            canonicalBase64Size(slot->slot.state, maxLivePresetBytes);
            bytes = decodeBase64(slot->slot.state);
        } catch (const std::exception&) {
            throw std::runtime_error("The saved preset is unavailable.");
        }
        slot->instance->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    } catch (...) {
        warnings.push_back(instrumentDisplayName(slot->slot)
                           + " could not return to its settings from before the discarded change. Reopen the project "
                             "to hear them.");
    }
}

// ---- ArrangementEngine -----------------------------------------------------------------

void ArrangementEngine::setLiveEditorWindowFactory(arrangement_detail::LiveEditorWindowFactory factory)
{
    pimpl->requireMessageThread();
    pimpl->editorWindowFactory = std::move(factory);
}

// Returns true when the editor is open afterwards, and false when the slot is not live, no factory
// is set or the factory makes no window. If the editor was already open it is only raised: it
// keeps the callbacks of the first call, and the new ones are dropped.
bool ArrangementEngine::showPluginEditor(const std::string& trackId, const std::string& slotId,
                                         std::function<void(const PluginState&)> onStateSaved,
                                         std::function<void()> onLinkedInputGain, std::function<bool()> canSave)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    const std::string resolved = d.resolveEngineChannel(trackId, slotId);
    // Without this, a closed window still in the list would be brought to the front in place of a
    // new one being made. It also removes null entries, which the loop below relies on.
    d.removeClosedEditorWindows();
    for (const LiveEditorEntry& entry : d.editorWindows)
        if (entry.trackId == resolved && entry.slotId == slotId) {
            entry.window->bringToFront();
            return true;
        }
    TrackChannel* found = d.findChannel(resolved);
    arrangement_detail::Processor* slot = d.liveSlot(found, slotId);
    if (slot == nullptr || !d.editorWindowFactory)
        return false;
    TrackChannel& channel = *found;

    if (auto* builtin = dynamic_cast<BuiltinInstrumentProcessor*>(slot->instance.get())) {
        // Pads 36-51 audition through the engine; the handler outlives the window.
        auto pads = std::make_shared<std::array<std::uint64_t, 16>>();
        // One entry for each note from 36 to 51, holding the id of its sounding audition, or 0
        // when the pad is silent.
        pads->fill(0);
        builtin->auditionHandler = [this, pads, resolved](int note, bool pressed) {
            if (note < 36 || note > 51)
                return;
            std::uint64_t& entry = (*pads)[static_cast<std::size_t>(note - 36)];
            try {
                // A second press while the pad sounds is ignored, so no audition id is overwritten
                // and lost. On release the entry is cleared before the call, so the pad can be
                // played again even if releasing throws.
                if (pressed && entry == 0)
                    entry = auditionNote(resolved, note, 100);
                else if (!pressed && entry != 0)
                    releaseAuditionNote(std::exchange(entry, 0));
            } catch (const std::exception&) {
                // A pad that cannot sound stays silent; the editor keeps working.
            }
        };
    }

    LiveEditorRequest request;
    // A plain pointer: the channel's slot still owns the processor, so the window must be gone
    // before the slot is.
    request.processor = slot->instance.get();
    request.savedState = slot->slot;
    request.trackId = resolved;
    request.canSave = std::move(canSave);
    // Captures ids and not the slot, so each save looks the slot up afresh. If the capture throws,
    // onStateSaved is not called and the error reaches the window.
    request.save = [this, resolved, slotId, onStateSaved] {
        const PluginState state = captureLivePluginPreset(resolved, slotId);
        if (onStateSaved)
            onStateSaved(state);
    };

    std::string companionId;
    if (slot->slot.isStockLimiter() && onLinkedInputGain) {
        const auto& effects = channel.track.effects;
        const auto at = std::find_if(effects.begin(), effects.end(),
                                     [&](const PluginState& effect) { return effect.id == slotId; });
        // The companion is the effect directly before the limiter in the track's order. A limiter
        // in first place has none, and the test also keeps at - 1 within the list.
        if (at != effects.end() && at != effects.begin()) {
            const PluginState& before = *(at - 1);
            arrangement_detail::Processor* companion = d.liveSlot(found, before.id);
            if (!before.bypassed && before.isLinkedInputGainFor(slot->slot.id) && companion != nullptr) {
                companionId = before.id;
                request.companionProcessor = companion->instance.get();
                request.saveCompanion = [this, resolved, companionId, onStateSaved] {
                    const PluginState state = captureLivePluginPreset(resolved, companionId);
                    if (onStateSaved)
                        onStateSaved(state);
                };
            }
        }
    }
    // Moved only now, because the companion search above still had to test it. A stock limiter
    // gets the callback even when no companion was found.
    if (slot->slot.isStockLimiter())
        request.onLinkedInputGain = std::move(onLinkedInputGain);
    request.discard = [&d, resolved, slotId, companionId](bool slotChanged, bool companionChanged) {
        if (slotChanged)
            d.restoreSavedSlotPreset(resolved, slotId);
        if (companionChanged && !companionId.empty())
            d.restoreSavedSlotPreset(resolved, companionId);
    };
    // True only for the channel's instrument, which sits in the first slot when one is loaded, and
    // only if its format is not the built-in one. Effects do not touch the channel's editorOpen
    // flag.
    const bool outside = channel.instrumentLoaded && !channel.slots.empty() && channel.slots.front().get() == slot
        && slot->slot.format != "Velmora";
    // Ties the editorOpen flag to this one window. It stays false until the window exists, so a
    // closed callback fired by a failed creation changes nothing, and the exchange lets only the
    // first close clear the flag.
    auto marked = std::make_shared<bool>(false);
    TrackChannel* owner = &channel;
    request.closed = [owner, marked] {
        if (std::exchange(*marked, false))
            owner->editorOpen.store(false, std::memory_order_release);
    };

    std::unique_ptr<arrangement_detail::LiveEditorWindowHandle> window = d.editorWindowFactory(std::move(request));
    if (window == nullptr)
        return false;
    if (outside) {
        *marked = true;
        channel.editorOpen.store(true, std::memory_order_release);
    }
    d.editorWindows.push_back(
        {resolved, slotId, std::shared_ptr<arrangement_detail::LiveEditorWindowHandle>(std::move(window))});
    return true;
}

bool ArrangementEngine::commitPluginEditors()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // Committing runs callbacks that may change editorWindows, so the loop walks its own list.
    // Weak pointers let a window that disappears meanwhile be skipped, and the lock keeps the
    // current one alive during its call.
    std::vector<std::weak_ptr<arrangement_detail::LiveEditorWindowHandle>> windows;
    for (const LiveEditorEntry& entry : d.editorWindows)
        windows.push_back(entry.window);
    bool all = true;
    // The commit stands on the left of && on purpose: the other way round, the first failure would
    // keep the remaining windows from being asked.
    for (const auto& weak : windows)
        if (const auto window = weak.lock(); window && !window->isClosed())
            all = window->commitPendingChanges() && all;
    return all;
}

bool ArrangementEngine::hasPendingPluginEdits() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    return std::any_of(d.editorWindows.begin(), d.editorWindows.end(), [](const LiveEditorEntry& e) {
        return e.window && !e.window->isClosed() && e.window->hasPendingChanges();
    });
}

int ArrangementEngine::discardPluginEdits()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // Collected first for the same reason as in commitPluginEditors. A window that goes away
    // before its turn is not counted.
    std::vector<std::weak_ptr<arrangement_detail::LiveEditorWindowHandle>> pending;
    for (const LiveEditorEntry& entry : d.editorWindows)
        if (entry.window && !entry.window->isClosed() && entry.window->hasPendingChanges())
            pending.push_back(entry.window);
    int discarded = 0;
    for (const auto& weak : pending)
        if (const auto window = weak.lock()) {
            window->discardPendingChanges();
            ++discarded;
        }
    d.removeClosedEditorWindows();
    return discarded;
}

void ArrangementEngine::closePluginEditors()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // One window that cannot save keeps all of them open, so no unsaved change is lost. The caller
    // gets no error and has to look at the windows to find out.
    if (!commitPluginEditors())
        return;
    d.destroyEditorWindows();
}

PluginState ArrangementEngine::captureLivePluginPreset(const std::string& trackId, const std::string& slotId)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    const std::string resolved = d.resolveEngineChannel(trackId, slotId);
    arrangement_detail::Processor* slot = d.liveSlot(d.findChannel(resolved), slotId);
    if (slot == nullptr)
        throw std::invalid_argument("The requested live plug-in slot is missing or bypassed.");

    // Only a live VST3 slot waits for the audio thread, so that a change just made has passed
    // through a block before the state is read. Other formats and offline exports go straight to
    // reading it.
    if (slot->slot.format == "VST3" && !d.offlineExport) {
        // A preview engine plays through its parent's device, so the search climbs to the
        // outermost host for the device, rate and buffer. The fence itself stays with this engine.
        Impl* root = &d;
        while (root->outputPreviews.outputPreviewHost != nullptr)
            root = root->outputPreviews.outputPreviewHost;
        if (root->deviceDriven.load() || d.syntheticPresetCapture) {
            double buffer = 0.0, rate = 0.0;
            if (root->deviceDriven.load()) {
                juce::AudioIODevice* device = root->deviceManager.getCurrentAudioDevice();
                if (device == nullptr || !device->isOpen())
                    throw std::runtime_error("Audio stopped before this plug-in change could be saved. Reconnect "
                                             "audio and retry, or close this window to discard the change.");
                buffer = device->getCurrentBufferSizeSamples();
                rate = device->getCurrentSampleRate();
            } else {
                buffer = root->deviceSettings.bufferSize;
                rate = root->sampleRate;
            }
            // Keeps zero, negative and non-finite rates out of the division in
            // livePresetCaptureTimeoutMs.
            if (buffer < 1.0 || !std::isfinite(rate) || rate <= 0.0)
                throw std::runtime_error("The audio device cannot confirm the plug-in settings. Reconnect audio and "
                                         "retry.");
            const auto timeout =
                std::chrono::milliseconds(arrangement_detail::livePresetCaptureTimeoutMs(buffer, rate));
            // Requests are numbered upwards, and the block fence is passed once the completed
            // number reaches this one. The check for the largest value prevents signed overflow,
            // which is undefined in C++.
            const std::int64_t current = d.blockFenceRequest.load(std::memory_order_acquire);
            if (current == std::numeric_limits<std::int64_t>::max())
                throw std::runtime_error("Restart Velmora before capturing another plug-in preset.");
            const std::int64_t request = current + 1;
            d.blockFenceRequest.store(request, std::memory_order_release);
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            // This blocks the message thread, in 1 ms naps, until the fence is passed, either
            // engine reports a failure or the deadline is over. Throwing here leaves the slot's
            // saved preset as it was.
            while (d.blockFenceCompleted.load(std::memory_order_acquire) < request) {
                if (d.failureCode.load() != 0 || root->failureCode.load() != 0
                    || std::chrono::steady_clock::now() > deadline)
                    throw std::runtime_error("Audio did not finish applying this plug-in change. The previous preset "
                                             "is retained; retry when audio is running, or close this window to "
                                             "discard the change.");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    juce::MemoryBlock state;
    slot->instance->getStateInformation(state);
    if (state.getSize() > maxLivePresetBytes)
        throw std::runtime_error("The live plug-in preset exceeds 16 MiB.");
    PluginState result = slot->slot;
    result.state = encodeBase64(std::string_view(static_cast<const char*>(state.getData()), state.getSize()));
    // An unchanged state leaves the preset table and its generation number alone.
    if (result == slot->slot)
        return result;
    // From here on this is the state a discard returns to.
    slot->slot = result;
    const std::lock_guard<std::mutex> lock(d.engineMutex);
    // The table is copied, changed and then swapped in, never edited in place, because
    // reconnectAudioDevice holds on to the shared table after releasing the mutex. The lock lasts
    // until the return, so table and generation change together.
    auto presets = std::make_shared<LivePresetTable>(d.livePresets ? *d.livePresets : LivePresetTable{});
    (*presets)[LivePresetKey{resolved, slotId}] = result;
    d.livePresets = std::move(presets);
    ++d.livePresetGeneration;
    return result;
}

void ArrangementEngine::setSyntheticPresetCapture(bool enabled)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // Tests only: with the flag set, an engine without a device also goes through the fence, using
    // the configured buffer size and its own sample rate. Something must then render blocks
    // meanwhile, or the capture times out.
    if (d.deviceDriven.load() || d.outputPreviews.outputPreviewHost != nullptr || d.offlineExport || !d.loaded.load())
        throw std::logic_error("Synthetic preset capture requires a loaded render-only test graph.");
    d.syntheticPresetCapture = enabled;
}

} // namespace velmora
