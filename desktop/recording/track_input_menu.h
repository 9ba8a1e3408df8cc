#pragma once

// The input menus of track rows and mixer strips: a MIDI track's monitoring, source and
// hardware channel, an audio track's monitoring and its interface's mono and stereo
// channel pairs. Building a menu captures what it showed; resolving a choice starts from
// that capture, so a choice made after the state changed is refused by its caller.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "recording_rules/track_input_rules.h"

namespace velmora::desktop {

// "Auto", "On" or "Off".
juce::String monitoringText(InputMonitoringMode mode);

// Items 1-3 monitoring, 10 default input, 11 computer keys, 1000 + i the i-th device, 50
// a disconnected device, 200-216 the hardware channel.
juce::PopupMenu createMidiInputMenu(const std::string& trackName, const MidiInputAssignment& assignment,
                                    const std::vector<MidiInputDevice>& devices);

struct AudioInputMenu {
    juce::PopupMenu menu;
    std::map<int, AudioInputAssignment> channelItems; // from 100: what each channel item stores
};

// One status entry of the track with the software monitoring latency in milliseconds.
struct AudioInputMenuStatus {
    std::string text; // empty: "Software monitoring active"
    bool active = false;
};

// Items 1-3 monitoring, 4 "No input", channel items from 100 in endpoint submenus, and
// the disabled notes 50-54.
AudioInputMenu createAudioInputMenu(const std::string& trackName, const AudioInputAssignment& assignment,
                                    const std::vector<AudioInputEndpoint>& endpoints,
                                    const std::vector<AudioInputMenuStatus>& statuses, double latencyMilliseconds);

// The assignment a MIDI menu result stores, starting from the one the menu showed; none
// for a result that does nothing. A device item outside the captured list does nothing.
std::optional<MidiInputAssignment> midiMenuChoice(const MidiInputAssignment& shown, int result,
                                                  const std::vector<MidiInputDevice>& devices);
std::optional<AudioInputAssignment> audioMenuChoice(const AudioInputAssignment& shown, int result,
                                                    const std::map<int, AudioInputAssignment>& channelItems);

} // namespace velmora::desktop
