#pragma once

// Live plug-in editors as the engine keeps them. The windows themselves (and their
// change tracking) belong to the layer that hosts editor windows; the engine sees each
// through LiveEditorWindowHandle and makes new ones through a LiveEditorWindowFactory
// that layer installs. Message thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/routing/plugin_state.h"

namespace juce {
class AudioPluginInstance;
}

namespace velmora::arrangement_detail {

// What the engine hands a new window.
struct LiveEditorRequest {
    juce::AudioPluginInstance* processor = nullptr;
    PluginState savedState; // the slot's saved state; its key (id) identifies the window
    std::string trackId; // the resolved channel identity
    std::function<void()> save; // captures the slot's preset; throws what the capture throws
    std::function<void()> saveCompanion; // empty without a companion slot
    std::function<void(bool, bool)> discard; // (slot changed, companion changed)
    std::function<void()> closed; // once, when the window closes or is destroyed
    std::function<bool()> canSave;
    std::function<void()> onLinkedInputGain; // set only for the stock limiter
    juce::AudioPluginInstance* companionProcessor = nullptr;
};

// One open window. Destroying it closes it (and fires its closed callback).
class LiveEditorWindowHandle {
public:
    virtual ~LiveEditorWindowHandle() = default;
    // The window's content is gone (closed by the user, discarded).
    virtual bool isClosed() const = 0;
    virtual void bringToFront() = 0;
    virtual bool hasPendingChanges() const = 0;
    // True when nothing was pending or everything pending was saved; never throws.
    virtual bool commitPendingChanges() = 0;
    // Stops tracking, hides, releases the content, fires closed, then discard.
    virtual void discardPendingChanges() = 0;
};

using LiveEditorWindowFactory = std::function<std::unique_ptr<LiveEditorWindowHandle>(LiveEditorRequest request)>;

struct LiveEditorEntry {
    std::string trackId;
    std::string slotId;
    std::shared_ptr<LiveEditorWindowHandle> window;
};

// How long a live preset capture waits for the audio thread: two buffers plus 100 ms,
// 100 to 2,500 ms.
std::int64_t livePresetCaptureTimeoutMs(double bufferFrames, double sampleRate) noexcept;

} // namespace velmora::arrangement_detail
