// A kept retrospective MIDI section, exported: the controller and pitch-bend state
// played before the section started is at its start, in order, channel by channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/live/live_engine.h"
#include "engine/live/live_engine_impl.h"
#include "midi_files/standard_midi_file_writer.h"
#include "recording_rules/midi_take_keep.h"
#include "tests/engine/live_fixtures.h"

namespace velmora {
namespace {

constexpr double rate = 9600.0;
constexpr std::int64_t framesPerTick = 5; // 120 BPM at 9.6 kHz

// (file track, absolute tick, status, first data byte, second data byte)
using ChannelEvent = std::tuple<int, std::int64_t, int, int, int>;

std::uint32_t readVariable(const MidiBytes& bytes, std::size_t& at)
{
    std::uint32_t value = 0;
    while (at < bytes.size()) {
        const std::uint8_t byte = bytes[at++];
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0)
            break;
    }
    return value;
}

// Every channel message of the file, track by track, in file order.
std::vector<ChannelEvent> channelEvents(const MidiBytes& bytes)
{
    std::vector<ChannelEvent> events;
    std::size_t at = 14; // after the header chunk
    for (int track = 0; at + 8 <= bytes.size(); ++track) {
        const std::size_t length = (std::size_t{bytes[at + 4]} << 24) | (std::size_t{bytes[at + 5]} << 16)
            | (std::size_t{bytes[at + 6]} << 8) | bytes[at + 7];
        at += 8;
        const std::size_t end = at + length;
        std::int64_t tick = 0;
        int status = 0;
        while (at < end) {
            tick += readVariable(bytes, at);
            if (bytes[at] & 0x80u)
                status = bytes[at++];
            if (status == 0xFF) {
                ++at; // the meta type
                at += readVariable(bytes, at);
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                at += readVariable(bytes, at);
                continue;
            }
            const int kind = status & 0xF0;
            const int first = bytes[at++];
            const int second = kind == 0xC0 || kind == 0xD0 ? 0 : bytes[at++];
            events.emplace_back(track, tick, status, first, second);
        }
        at = end;
    }
    return events;
}

MidiBytes exportWhole(const Song& song)
{
    MidiExportRange range;
    return writeStandardMidiFile(song, range);
}

std::int32_t indexOf(const Song& song, const std::string& trackId)
{
    return song.trackIndex(trackId);
}

TEST(RetrospectiveMidiExport, AKeptSectionStartsWithEachChannelsControllerLogInOrder)
{
    Song song = tests::liveSong();
    song.arrangementBars = 8;
    tests::LiveRig rig(rate, song, liveClockSeconds());
    LiveEngine live;
    live.setMidiInputRouting(&rig.engine, {{"keys", "kbd", 1, true, false}, {"synth", "kbd", 2, true, false}});
    live.attachRetrospectiveSource(song, 11, nullptr);
    const auto send = [&](int status, int first, int second, std::int64_t frame) {
        live.sendSyntheticMidi("kbd", status, first, second, rig.clock.timeAt(frame));
    };
    const auto runTo = [&](std::int64_t frame) {
        if (frame > rig.clock.done)
            rig.clock.runFor(frame - rig.clock.done, {4096});
    };

    // Moves on two channels while stopped; a controller moved again after another one
    // stays a move of its own.
    struct Move {
        int status, first, second;
    };
    const Move moves[]{
        {0xB0, 1, 10}, // channel 1: modulation 10
        {0xE1, 32, 31}, // channel 2: bend 4000
        {0xE0, 40, 70}, // channel 1: bend 9000
        {0xB0, 7, 100}, // channel 1: volume 100
        {0xB1, 74, 50}, // channel 2: controller 74 at 50
        {0xB0, 1, 20}, // channel 1: modulation 20
        {0xE1, 8, 39}, // channel 2: bend 5000
    };
    rig.clock.run(512);
    std::int64_t frame = rig.clock.done + 100;
    for (const Move& move : moves) {
        send(move.status, move.first, move.second, frame);
        frame += 200;
    }
    runTo(frame + 4096);
    // Playing starts a new section, which begins from that state.
    rig.engine.play();
    const std::int64_t play = rig.clock.done;
    send(0x90, 60, 100, play + 480 * framesPerTick);
    send(0x91, 48, 90, play + 480 * framesPerTick);
    send(0x80, 60, 0, play + 960 * framesPerTick);
    send(0x81, 48, 0, play + 960 * framesPerTick);
    runTo(play + 960 * framesPerTick + 4096);

    const RetrospectiveMidiRecovery recovery = live.recoverRecentMidi(0, 120.0);
    ASSERT_EQ(recovery.startTick, 0);
    Song kept = song;
    for (const RecoveredMidiPass& pass : recovery.passes) {
        const std::int32_t index = indexOf(kept, pass.pass.trackId);
        ASSERT_GE(index, 0);
        applyMidiTake(kept, kept.tracks[static_cast<std::size_t>(index)], pass.pass.recorded.notes,
                      pass.pass.recorded.controllerEvents, pass.pass.recorded.pitchWheelPoints, recovery.startTick,
                      index);
    }

    // The same section written by hand.
    struct Expected {
        const char* track;
        Note note;
        std::vector<ControllerEvent> controllers;
        std::vector<AutomationPoint> bends;
    };
    const auto note = [](int pitch, int velocity) {
        Note n;
        n.startTick = 480;
        n.lengthTicks = 480;
        n.pitch = pitch;
        n.velocity = velocity;
        return n;
    };
    const auto cc = [](int controller, int value) { return ControllerEvent{0, controller, value, {}, {}}; };
    const auto bend = [](std::int64_t tick, double value) {
        return AutomationPoint{tick, value, static_cast<std::int32_t>(AutomationCurve::Hold), {}};
    };
    // The take ends with the wheel back at its centre.
    const std::int64_t end = recovery.endTick;
    const Expected expected[]{
        {"keys", note(60, 100), {cc(1, 10), cc(7, 100), cc(1, 20)}, {bend(0, 9000.0), bend(end, 8192.0)}},
        // Two bends at one tick: the later one holds.
        {"synth", note(48, 90), {cc(74, 50)}, {bend(0, 5000.0), bend(end, 8192.0)}},
    };
    Song written = song;
    for (const Expected& e : expected) {
        const std::int32_t index = indexOf(written, e.track);
        applyMidiTake(written, written.tracks[static_cast<std::size_t>(index)], {e.note}, e.controllers, e.bends, 0,
                      index);
    }

    const std::vector<ChannelEvent> keptEvents = channelEvents(exportWhole(kept));
    const std::vector<ChannelEvent> writtenEvents = channelEvents(exportWhole(written));
    ASSERT_EQ(keptEvents.size(), writtenEvents.size());
    for (std::size_t i = 0; i < keptEvents.size(); ++i)
        EXPECT_EQ(keptEvents[i], writtenEvents[i]) << "event " << i;
    // Each channel's bend reached the file, and its return to the centre.
    EXPECT_EQ(std::count_if(keptEvents.begin(), keptEvents.end(),
                            [](const ChannelEvent& e) { return (std::get<2>(e) & 0xF0) == 0xE0; }),
              4);
}

} // namespace
} // namespace velmora
