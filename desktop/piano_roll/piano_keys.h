#pragma once

// The key column left of the piano roll: holding a key sounds that pitch on the
// selected track's instrument; dragging moves the sound from key to key, one note at a
// time. No notes are added.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/showing_watcher.h"
#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

class PianoRollView;

class PianoKeys final : public juce::Component, public juce::SettableTooltipClient {
public:
    PianoKeys(WorkspaceShell& shell, PianoRollView& roll);
    ~PianoKeys() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;

    void audition(const juce::MouseEvent& event);
    // Ends a held key: the workspace calls it on refreshes and track changes too.
    void stopAudition();
    int auditionedPitch() const noexcept { return heldPitch; }
    // A held key whose note the instrument took: the engine gave it a voice.
    bool holdsAuditionVoice() const noexcept { return auditionHandle != 0; }

private:
    int scrollY() const;

    WorkspaceShell& shell;
    PianoRollView& roll;
    int heldPitch = -1;
    std::uint64_t auditionHandle = 0;
    ShowingWatcher showing{*this, [this] { stopAudition(); }};
};

} // namespace velmora::desktop
