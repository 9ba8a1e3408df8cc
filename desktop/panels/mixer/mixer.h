#pragma once

// The "Mixer" panel: a strip per track, bus and return, the master in a column of its
// own, and the selected track's sends below. The song is the only truth it shows; it
// rebuilds its strips only when the channels or their inserts change (and the send
// controls when the selected track or its sends change), otherwise it refreshes them in
// place. While a control is held nothing is rebuilt, so a drag is never cut short by the
// destruction of the control under the mouse; the refresh follows once it is released.

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/side_panels.h"

namespace velmora {
struct Song;
struct Track;
} // namespace velmora

namespace velmora::desktop {

class Mixer final : public SidePanel, private juce::AsyncUpdater {
public:
    class Strip;
    class SendControl;

    explicit Mixer(WorkspaceShell& shell);
    ~Mixer() override;

    // Brings the panel up to date with the current song; never throws.
    void sync() override;
    // The cheap periodic refresh of the visible strips' meters and values, the master
    // strip and the send controls, for the workspace's 20 Hz timer while the panel shows.
    void timerRefresh();
    // Whether any strip or send control is in a gesture or held with the mouse.
    bool isInteracting() const;
    bool isEditing() const { return isInteracting(); }
    // A deferred refresh from outside (a MIDI link moved a fader).
    void requestRefresh();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // The channel and send keys (length-prefixed tokens) the strips are built for.
    static std::string structureKeyOf(const Song& song);
    static std::string sendKeyOf(const Song& song, const Track* selected);

    // For the strips' and send controls' own use, and for checks.
    WorkspaceShell& host() noexcept { return shell; }
    const std::vector<std::unique_ptr<Strip>>& trackStrips() const noexcept { return strips; }
    Strip* master() const noexcept { return masterStrip.get(); }
    const std::vector<std::unique_ptr<SendControl>>& sends() const noexcept { return sendControls; }
    juce::TextButton& sendsToggle() noexcept { return sendsButton; }
    juce::Viewport& stripsView() noexcept { return stripsViewport; }
    juce::Viewport& masterView() noexcept { return masterViewport; }
    juce::Rectangle<int> sendsRegion() const noexcept { return sendsArea; }
    bool isRefreshPending() const noexcept { return refreshPending; }
    // Strips and send controls ask for a refresh once their interaction ended.
    void deferRefresh();
    // Forgets a refresh asked for and not yet run.
    void cancelDeferredRefresh();
    // Destroys the send controls, ending their gestures; the next sync builds them anew.
    void dropSendControls();

private:
    void handleAsyncUpdate() override;
    void rebuildStrips(const Song& song);
    void rebuildSends(const Song& song, const Track* selected);
    void syncContent();
    void panelMoved();

    std::vector<std::unique_ptr<Strip>> strips;
    std::unique_ptr<Strip> masterStrip;
    juce::Viewport stripsViewport;
    juce::Viewport masterViewport;
    juce::Component stripsContent;
    juce::TextButton routingButton{"Edit Routing..."};
    juce::TextButton sendsButton{"Sends"};
    bool sendsExpanded = false;
    std::vector<std::unique_ptr<SendControl>> sendControls;
    juce::Viewport sendsViewport;
    juce::Component sendsContent;
    std::string sendKey;
    juce::Rectangle<int> sendsArea;
    std::string structureKey;
    bool refreshPending = false;
};

// The decibel text of a linear gain: one decimal and " dB", never below -100.
juce::String gainDecibelText(double gain);

} // namespace velmora::desktop
