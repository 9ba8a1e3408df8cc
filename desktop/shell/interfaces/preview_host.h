#pragma once

// What the Browser's previews need of the workspace: the engine whose output they are
// heard through, the document they must leave alone, the output they make ready, the
// status line they read back, and the song audition they release first. The audition
// comes with the transport's audition work; until then releasing it does nothing.

#include <memory>

#include <juce_core/juce_core.h>

namespace velmora {
class ArrangementEngine;
class DocumentSession;
} // namespace velmora

namespace velmora::desktop {

class PreviewHost {
public:
    virtual ~PreviewHost() = default;

    virtual ArrangementEngine& previewOutputEngine() = 0;
    virtual DocumentSession& previewSession() = 0;
    // A private output-only engine that makes slots the way the main engine does.
    virtual std::shared_ptr<ArrangementEngine> makePreviewEngine() = 0;
    // Loads the main engine and its output when they are not; throws the reason.
    virtual void ensureAudioOutput() = 0;
    // A workspace built for a self-check or a test: file previews are not live there.
    virtual bool isPreviewSelfCheck() const { return false; }
    // The status line's sentence as it stands.
    virtual juce::String statusText() const { return {}; }
};

} // namespace velmora::desktop
