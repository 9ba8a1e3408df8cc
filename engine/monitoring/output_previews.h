#pragma once

// Output previews: a private output-only ArrangementEngine or a browser loop preview
// mixed into the song engine's output, block by block, while the song keeps its device,
// graph and transport. The message thread attaches and detaches through a three-slot
// mailbox; the audio thread adopts the newest attachment and retires older ones; the
// message thread collects retired previews and releases them (never the audio thread).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/arrangement/arrangement_engine.h"

namespace velmora {

class BrowserLoopPreview;

struct OutputPreviewSlot {
    std::atomic<std::int32_t> state{0}; // MailboxSlotState
    std::uint64_t serial = 0;
    std::shared_ptr<ArrangementEngine> previewEngine; // at most one of the two
    std::shared_ptr<BrowserLoopPreview> loopPreview;
};

struct OutputPreviews {
    std::array<OutputPreviewSlot, 3> slots;
    std::uint64_t serialCounter = 0; // message thread
    std::uint64_t lastConsumedSerial = 0; // audio thread
    std::int32_t currentSlot = -1; // audio thread
    ArrangementEngine* attachedPreviewEngine = nullptr; // message thread
    BrowserLoopPreview* attachedLoopPreview = nullptr; // message thread
    // Set on a preview engine while it is attached to a host engine.
    ArrangementEngine::Impl* outputPreviewHost = nullptr;
    std::array<float, 512> scratchLeft{}, scratchRight{};
};

} // namespace velmora
