#pragma once

// A workspace whose Mixer panel is shown on the desktop on its own, over a small song
// with a drum kit, a MIDI lead at gain 0.5 with two sends, an audio track, a bus and a
// return, so the panel's events arrive through its window peer as real ones do.

#include <algorithm>

#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/panels/mixer/send_controls.h"
#include "document/routing/mixer_values.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::tests {

// An effect slot as the song keeps it (a stand-in the engine is never asked to load).
inline PluginState effectSlot(const std::string& id)
{
    PluginState slot;
    slot.id = id;
    slot.name = "EQ";
    slot.format = "VST3";
    slot.identifier = "stand-in";
    slot.descriptionXml = "<PLUGIN name=\"EQ\"/>";
    return slot;
}

inline Song mixerSong()
{
    Song song = makeBlankSong("Mixer", SongSettings{});
    Track lead;
    lead.id = "lead";
    lead.name = "Lead";
    lead.gain = 0.5f;
    lead.sends = {Send{"send-bus", "bus", 1.0f, false, true, false},
                  Send{"send-return", "return", 0.5f, true, true, false}};
    Track vox;
    vox.id = "vox";
    vox.name = "Vox";
    vox.kind = 1;
    song.tracks.push_back(lead);
    song.tracks.push_back(vox);
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Drum bus";
    RoutingNode ret;
    ret.id = "return";
    ret.name = "Plate";
    ret.kind = 1;
    song.routingNodes = {bus, ret};
    return song;
}

struct MixerOnDesktop {
    DesktopWorkspace open;
    desktop::Mixer& mixer;

    explicit MixerOnDesktop(Song song = mixerSong(), int width = 1400, int height = 640) : mixer(open.ws().mixerPanel())
    {
        open.ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        open.ws().select({1, "", {}}); // the lead
        settle();
        // Away from the display's own pointer, whose real (released) buttons would
        // otherwise end a press the test holds.
        const auto pointer = juce::Desktop::getMousePosition();
        mixer.setBounds(pointer.x + 40, pointer.y + 40, width, height);
        mixer.addToDesktop(0);
        mixer.setVisible(true);
        settle();
    }
    ~MixerOnDesktop()
    {
        mixer.removeFromDesktop();
        open.close();
    }

    desktop::Workspace& ws() { return open.ws(); }
    // Refreshes and waits for the panels' synchronisation it posts.
    void settle()
    {
        const int before = ws().panelSyncCount();
        ws().refresh();
        pumpUntil([&] { return ws().panelSyncCount() > before; });
        pumpFor(10);
    }
    desktop::Mixer::Strip& strip(std::size_t index) { return *mixer.trackStrips().at(index); }
    float songGain(const std::string& channel) { return mixerChannelState(ws().currentSong(), channel).gain; }

    // Mouse events on the panel's window at a point of `target`.
    void mouse(juce::Component& target, juce::Point<int> local, bool down,
               juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        auto* peer = mixer.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto position = mixer.getLocalPoint(&target, local).toFloat();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                               down ? button : juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                               clock += 20);
    }
    // The point of a slider that stands for `value` (vertical or horizontal).
    static juce::Point<int> pointOf(juce::Slider& slider, double value)
    {
        const int position = juce::roundToInt(slider.getPositionOfValue(value));
        return slider.isVertical() ? juce::Point<int>(slider.getWidth() / 2, position)
                                   : juce::Point<int>(position, slider.getHeight() / 2);
    }
    juce::int64 clock = juce::Time::currentTimeMillis();
};

} // namespace velmora::tests
