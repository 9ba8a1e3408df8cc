/*
 * Gives the arrangement engine a factory that answers each editor request with a plug-in window
 * wrapped in the engine's handle interface. The engine then reaches that window through the handle
 * alone, and the wrapper owns it, so destroying the handle destroys the window.
 */
#include "app/live_editor_host.h"

#include <memory>
#include <utility>

#include "engine/arrangement/arrangement_engine.h"
#include "plugins/live_plugin_editor_window.h"

namespace velmora {
namespace {

// The engine's view of one plug-in host window.
class HostedLiveEditor final : public arrangement_detail::LiveEditorWindowHandle {
public:
    explicit HostedLiveEditor(arrangement_detail::LiveEditorRequest request)
        : window(std::make_unique<arrangement_detail::LivePluginEditorWindow>(
            *request.processor, request.savedState, request.trackId, std::move(request.save), std::move(request.closed),
            request.companionProcessor, std::move(request.onLinkedInputGain), std::move(request.saveCompanion),
            std::move(request.discard), std::move(request.canSave)))
    {
        // A new editor is shown at once. The virtual call is well defined here because the class
        // is final and the window member is already built.
        bringToFront();
    }

    // Closed means the window has lost its content; the window object itself lives on until this
    // handle goes.
    bool isClosed() const override { return window->content() == nullptr; }
    void bringToFront() override
    {
        window->setVisible(true);
        window->toFront(true);
    }
    bool hasPendingChanges() const override { return window->hasPendingChanges(); }
    bool commitPendingChanges() override { return window->commitPendingChanges(); }
    void discardPendingChanges() override { window->discardPendingChanges(); }

private:
    std::unique_ptr<arrangement_detail::LivePluginEditorWindow> window;
};

} // namespace

void hostLiveEditorWindows(ArrangementEngine& engine)
{
    engine.setLiveEditorWindowFactory([](arrangement_detail::LiveEditorRequest request)
                                          -> std::unique_ptr<arrangement_detail::LiveEditorWindowHandle> {
        // The constructor dereferences the processor, so a request without one must get a null
        // handle before that.
        if (request.processor == nullptr)
            return nullptr;
        return std::make_unique<HostedLiveEditor>(std::move(request));
    });
}

} // namespace velmora
