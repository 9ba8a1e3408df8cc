#pragma once

// What the Browser and the Sound panel need of the workspace beyond the common shell:
// the dock panels they bring forward, the clip selection after an add, the file
// chooser and imports, preset loading and the instrument menu, the Steps editor's
// busy state, and the audition of one note. The joins whose owners come with other
// work have harmless defaults.

#include <cstdint>
#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class PanelHost {
public:
    virtual ~PanelHost() = default;

    // Dock panels: 0 Browser, 1 Piano roll, 2 Sound, 3 Mixer, 4 Audio, 5 Steps,
    // 6 Automation, 7 Routing, 8 Rack.
    virtual void setActivePanel(int) {}
    virtual bool isPanelVisible(int) const { return true; }

    // The workspace's one file chooser; the callback runs only for a chosen file.
    virtual void choosePanelFile(const juce::String&, const juce::String&, int, std::function<void(juce::File)>) {}
    virtual void importFileAtPlayhead(const juce::File&) {}
    virtual void importFilesAtPlayhead(const juce::File&) {}
    virtual void openProjectFromPanel(const juce::File&) {}

    // A factory preset onto the selected track; the instrument menu; the editor window of
    // a track's slot.
    virtual void loadPreset(const std::string&) {}
    virtual void showInstrumentMenu() {}
    virtual void showOwnerPlugin(const std::string&, const std::string&) {}
    // Starts a VST3 scan; throws the scan's own sentence when it cannot start.
    virtual void startPluginScan() {}

    // Whether the Steps editor holds an edit that an add of an instrument would break.
    virtual bool isStepsEditorBusy() { return false; }
    // Whether the Sound panel holds unapplied sampler settings; busy also while one of
    // its controls is being edited.
    virtual bool hasSoundDraft() const { return false; }
    virtual bool isSoundEditorBusy() { return false; }

    // The engine position and the held audition notes come from the piano roll's host.
    // Loads the engine and its output when they are not.
    virtual void ensureAudioEngineReady() {}
};

} // namespace velmora::desktop
