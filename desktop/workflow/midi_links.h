#pragma once

// MIDI controller links: which knob, fader, button, key or pad of which input drives
// which target, the per-user links file, the binding of links to projects and the
// pure rules of learning and dispatch (value maps, the press test). The workspace
// keeps the list and acts on it (desktop/workspace/midi_links/midi_link_joins.cpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

#include "engine/live/live_engine.h"

namespace velmora::desktop {

enum class MidiLearnAction : int {
    volume = 0,
    pan = 1,
    mute = 2,
    solo = 3,
    pluginParameter = 4,
    tempo = 5,
    play = 6,
    stop = 7,
    record = 8,
    loop = 9,
    metronome = 10,
};

// "volume", "pan", "mute", "solo", "parameter", "Tempo", "Play / pause", "Stop",
// "Record", "Loop on / off", "Metronome on / off"; "control" outside the table.
std::string midiLearnActionName(MidiLearnAction action);
// The text the links file stores; "volume" outside the table.
std::string midiLearnActionFileText(MidiLearnAction action);
std::optional<MidiLearnAction> midiLearnActionFromFileText(std::string_view text);
// Volume, pan, plug-in parameter and tempo follow a knob or fader; the rest fire on a press.
bool isContinuousMidiLearnAction(MidiLearnAction action);
// Volume, pan, mute and solo act on a channel.
bool isChannelMidiLearnAction(MidiLearnAction action);
// "move a knob or fader" or "press a button or pad".
std::string midiLearnKind(MidiLearnAction action);

inline constexpr std::string_view selectedTrackOwner = "@selected";
inline constexpr std::string_view unsavedProjectPrefix = "unsaved:";

struct MidiLearnTarget {
    MidiLearnAction action = MidiLearnAction::volume;
    std::string owner; // channel: empty = master, "@selected", or a track, bus or return identity
    std::string plugin; // slot key of a plug-in parameter target
    std::string parameter; // parameter identifier of a plug-in parameter target
    std::string project; // project key; empty = every project
    std::string label; // shown to the user; not part of the identity

    bool operator==(const MidiLearnTarget& other) const
    {
        return action == other.action && owner == other.owner && plugin == other.plugin && parameter == other.parameter
            && project == other.project;
    }
};

struct MidiLink {
    std::string device; // stable input identifier
    std::string deviceName; // for display only
    int channel = 1; // 1-16
    bool note = false; // key or pad, else controller
    int number = 0; // 0-127
    MidiLearnTarget target;

    bool sameAddress(const MidiLink& other) const
    {
        return device == other.device && channel == other.channel && note == other.note && number == other.number;
    }
    bool operator==(const MidiLink& other) const
    {
        return sameAddress(other) && deviceName == other.deviceName && target == other.target
            && target.label == other.target.label;
    }
};

inline constexpr std::size_t midiLinkLimit = 512;

// Removes every link with the new one's target, and every link on its control that
// could act in the same project (same project key, or either of them global), then
// appends it. Links of two saved projects may share a control.
void addMidiLink(std::vector<MidiLink>& links, MidiLink link);

// The validated links of a parsed document; never throws. Anything but a version-1
// object with a "links" array gives none.
std::vector<MidiLink> readMidiLinks(const juce::var& document);
// The document of all the given links: "version" 1 and "links" with eleven keys each, in order.
juce::var writeMidiLinks(const std::vector<MidiLink>& links);
// The document as the file holds it: indented, CR LF line ends, no byte-order mark.
std::string midiLinksText(const std::vector<MidiLink>& links);

// The distinct controller addresses in first-occurrence order, for the live engine.
std::vector<MidiLinkTrigger> engineMidiLinks(const std::vector<MidiLink>& links);

// "CC 7 · Ch 1 · Studio Keys"; "Note 36 · Ch 10" without a device name.
std::string midiLinkText(const MidiLink& link);

// The project path as UTF-8, or "unsaved:" and the session identity in decimal.
std::string midiLinkProjectKey(const std::optional<std::filesystem::path>& projectPath, std::uint64_t sessionIdentity);
bool isUnsavedProjectKey(std::string_view key);

// What re-keying remembers between calls: the key and document seen last.
struct MidiLinkBinding {
    std::string projectKey;
    std::uint64_t sessionIdentity = 0;
};
// Follows the open document: a first save moves the unsaved project's links to the
// file, a save under a new name gives the new file copies of the old file's links,
// and another document erases the links of an unsaved one it replaced. True when
// the list changed.
bool rekeyMidiLinks(std::vector<MidiLink>& links, MidiLinkBinding& binding, const std::string& currentKey,
                    std::uint64_t sessionIdentity);

// "<device>|<channel>n<number>" for a key or pad, "...c<number>" for a controller.
std::string midiControllerKey(const std::string& device, int channel, bool note, int number);

// The titles of a plug-in's parameter submenus, 32 parameters each ("Parameters 1-32",
// ...); none when 32 or fewer fit in one menu.
std::vector<std::string> parameterSubmenuTitles(std::size_t count);

// Value maps; each first clamps the value to 0-127.
float midiVolumeValue(int value, float maximum);
float midiPanValue(int value);
double midiTempoValue(int value);
float midiParameterValue(int value);
// A key or pad always presses; a controller presses when it rises to 64 or more from
// below 64 (or from nothing), so a held button fires once.
bool isMidiButtonPress(bool note, int value, std::optional<int> previous);

// The links file: read (a file that does not parse is first copied beside it as
// "MidiControllerLinks.damaged.json") and written through a synced temporary file
// renamed over it. Reading a missing file gives no links; writing returns false on
// any failure and leaves the old file in place.
std::vector<MidiLink> readMidiLinksFile(const juce::File& file);
bool writeMidiLinksFile(const juce::File& file, const std::string& text);
// "Velmora/MidiControllerLinks.json" in the user's roaming application-data folder.
juce::File userMidiLinksFile();

} // namespace velmora::desktop
