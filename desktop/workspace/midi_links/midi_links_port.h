#pragma once

// The workspace's side of the "MIDI controller links" window; complete here so that
// the workspace's own files (its teardown among them) can own one.

#include "desktop/workflow/midi_links_panel.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

// What the links window asks of the workspace.
class Workspace::MidiLinksPort final : public MidiLinksHost {
public:
    explicit MidiLinksPort(Workspace& owner) : workspace(owner) {}
    const std::vector<MidiLink>& midiLinkList() const override { return workspace.midiLinks; }
    void replaceMidiLinks(std::vector<MidiLink> links) override { workspace.replaceMidiLinks(std::move(links)); }
    bool isMidiLearning() const override { return workspace.midiLearning; }
    bool midiLinkAppliesHere(const MidiLink& link) const override { return workspace.midiLinkAppliesHere(link); }
    const Song& midiLinkSong() const override { return workspace.documentSession.document(); }
    MidiLearnTarget makeMidiLearnTarget(MidiLearnAction action, const std::string& owner, const std::string& plugin,
                                        const std::string& parameter, const std::string& label) const override
    {
        return workspace.makeMidiLearnTarget(action, owner, plugin, parameter, label);
    }
    void beginMidiLearn(const MidiLearnTarget& target) override { workspace.beginMidiLearn(target); }
    void cancelMidiLearn() override { workspace.cancelMidiLearn({}); }
    void showPluginParameterLearnMenu(const std::string& owner, const std::string& slot, juce::Component* at) override
    {
        workspace.showPluginParameterLearnMenu(owner, slot, at);
    }
    juce::LookAndFeel& midiLinkMenuLook() override { return workspace.theme; }

private:
    Workspace& workspace;
};

} // namespace velmora::desktop
