#pragma once

// The level of one send of the selected track, in the mixer's sends area: where the send
// goes and how (pre or post fader, off, sidechain, automated), and a slider that is
// heard at once while dragged and committed once at release. A typed level is one undo
// step of its own; text that does not begin with a number is refused.

#include <optional>
#include <string>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/shell/painting/showing_watcher.h"
#include "document/document_session.h"
#include "model/routing/routing.h"

namespace velmora::desktop {

class Mixer::SendControl final : public juce::Component {
public:
    SendControl(Mixer& mixer, std::string trackId, std::string sendId);
    ~SendControl() override;

    void sync();
    bool canEdit() const;

    bool beginGesture();
    void preview();
    void finishGesture();
    bool isCurrent() const;
    void abandonGesture();
    void panelHidden();

    bool isInteracting() const;
    bool holdsGesture() const noexcept { return gestureBaseline.has_value(); }

    void resized() override;

    juce::Label label;
    juce::Slider level;

private:
    Mixer& mixer;
    WorkspaceShell& shell;
    const std::string trackId;
    const std::string sendId;
    std::optional<Send> gestureBaseline;
    std::optional<EditContext> gestureContext;
    bool dragging = false;
    // Hiding the panel, its dock or the sends area ends a drag: JUCE tells only the
    // component whose own flag changed.
    ShowingWatcher showing{*this, [this] { panelHidden(); }};
};

// The send level a typed text asks for: its leading number in dB, 0 at -100 dB or below,
// clamped to 0..2; nothing when the text does not begin with a number.
std::optional<double> sendLevelFromText(const juce::String& text);

} // namespace velmora::desktop
