#pragma once

// "MIDI controller links": every link of this computer, learning a new one for any
// target the workspace offers, and removing links. It keeps no copy of the links and
// reads them from its host at every paint; once the workspace is gone every row and
// button does nothing.

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workflow/midi_links.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// What the window asks of the workspace that owns the links.
class MidiLinksHost {
public:
    virtual ~MidiLinksHost() = default;
    virtual const std::vector<MidiLink>& midiLinkList() const = 0;
    // Replaces the list and applies it (engine table, file, inputs, this window).
    virtual void replaceMidiLinks(std::vector<MidiLink> links) = 0;
    virtual bool isMidiLearning() const = 0;
    virtual bool midiLinkAppliesHere(const MidiLink& link) const = 0;
    virtual const Song& midiLinkSong() const = 0;
    virtual MidiLearnTarget makeMidiLearnTarget(MidiLearnAction action, const std::string& owner,
                                                const std::string& plugin, const std::string& parameter,
                                                const std::string& parameterLabel) const = 0;
    virtual void beginMidiLearn(const MidiLearnTarget& target) = 0;
    // Ends a learn in progress as Escape does; nothing when none runs.
    virtual void cancelMidiLearn() = 0;
    virtual void showPluginParameterLearnMenu(const std::string& owner, const std::string& slot,
                                              juce::Component* at) = 0;
    virtual juce::LookAndFeel& midiLinkMenuLook() = 0;
};

class MidiLinksPanel final : public juce::Component, public juce::ListBoxModel {
public:
    // `workspace` is the component whose life bounds `host`.
    MidiLinksPanel(juce::Component& workspace, MidiLinksHost& host);
    ~MidiLinksPanel() override;

    void refresh();

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::String getNameForRow(int row) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    // The Learn button's menu and the plug-in menu; every item carries its action.
    juce::PopupMenu createTargetMenu();
    juce::PopupMenu createPluginMenu();
    void showTargetMenu();
    void showPluginMenu();
    void removeSelected();
    void removeAll();
    // The window's Escape: a learn in progress ends with the window rather than going on
    // unseen behind it.
    void cancelLearn();

    // For checks.
    juce::ListBox& list() noexcept { return linkList; }
    juce::TextButton& learnControl() noexcept { return learnButton; }
    juce::TextButton& removeSelectedControl() noexcept { return removeSelectedButton; }
    juce::TextButton& removeAllControl() noexcept { return removeAllButton; }
    juce::String helpText() const { return helpLabel.getText(); }
    // The label column of a row as painted: the label, " (other project)" when bound elsewhere.
    juce::String rowLabelText(int row) const;
    // Palette entry of a row's label column: 5 here, 6 for another project.
    int rowLabelPaletteEntry(int row) const;

private:
    MidiLinksHost* liveHost() const;

    juce::Component::SafePointer<juce::Component> workspace;
    MidiLinksHost& host;
    juce::Label titleLabel;
    juce::Label helpLabel;
    juce::ListBox linkList;
    juce::TextButton learnButton;
    juce::TextButton removeSelectedButton;
    juce::TextButton removeAllButton;
};

} // namespace velmora::desktop
