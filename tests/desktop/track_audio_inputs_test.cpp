/*
 * Checks how TrackAudioInputMap stores the input record of an audio track. A call to
 * setTrackAudioInput names the project it was made for and passes through a series of checks; it
 * then either stores the record and raises the revision, or throws with a message for the user and
 * leaves the map as it was. Storing what the map already reads as returns false and does not count
 * as a change. The tests set the map's owner themselves and pass a small song with an audio, a
 * locked audio and a MIDI track.
 */
#include <gtest/gtest.h>

#include "desktop/shell/track_audio_inputs.h"
#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora::desktop {
namespace {

// Must not be 0: a call with owner 0 is refused as stale, as one of the cases below shows.
constexpr std::uint64_t project = 7;

Song inputSong()
{
    Song song;
    Track audio;
    audio.id = "audio";
    audio.kind = 1;
    // Copied from the audio track, so it is of the same kind and differs only in its id and its
    // lock. A refusal for it therefore comes from the lock and not from the kind of track.
    Track locked = audio;
    locked.id = "locked";
    locked.locked = true;
    Track midi;
    midi.id = "midi";
    song.tracks = {audio, locked, midi};
    return song;
}

// What the recording commands would say about a locked audio track.
std::string lockBlocker(const Song&, const Track& track)
{
    return track.locked ? "Unlock this audio track before enabling its input." : "";
}

// Puts the arguments that vary most first; the record itself begins with the enabled flag.
// Channels count from 0 and -1 means none, so (3, -1) is a mono input and (3, 4) a stereo pair.
AudioInputAssignment input(const char* interface, int first, int second,
                           InputMonitoring monitoring = InputMonitoring::Off, bool enabled = false)
{
    return {enabled, monitoring, interface, first, second};
}

TEST(TrackAudioInputs, ATrackWithoutARecordReadsAsTheDefaultAndStoringItChangesNothing)
{
    TrackAudioInputMap map;
    map.owner = project;
    EXPECT_EQ(map.audioInputAssignmentFor("audio"), input("", -1, -1));
    // The default record equals what a missing entry reads as, so the map adds no entry and does
    // not raise the revision.
    EXPECT_FALSE(map.setTrackAudioInput(inputSong(), project, "audio", AudioInputAssignment{}, lockBlocker));
    EXPECT_EQ(map.revision, 0u);
    EXPECT_TRUE(map.assignments.empty());
}

TEST(TrackAudioInputs, EachRecordIsCheckedInOrderAndARefusalKeepsTheMap)
{
    const char* stale = "The project changed. Reopen its audio input controls.";
    const char* monitoring = "Choose Auto, On or Off for audio monitoring.";
    const char* channels = "Choose one mono input or two distinct physical input channels.";
    const char* noInterface = "Choose an input interface before its channels.";
    const char* gone = "This audio input track no longer exists.";
    const char* blocked = "Unlock this audio track before enabling its input.";
    const char* accepted = "(stored)";
    struct Case {
        const char* name;
        std::uint64_t owner;
        const char* trackId;
        AudioInputAssignment record;
        const char* outcome;
    };
    // A value that is none of Auto, On and Off, made by a cast to reach the monitoring check.
    const auto badMonitoring = static_cast<InputMonitoring>(3);
    // Where a row breaks several rules, its expected message shows which check runs first: the
    // owner, then the monitoring value, then the channels. Channel 128 is just past the last one
    // allowed, 127.
    const Case cases[] = {
        {"a mono input", project, "audio", input("alsa:hw:CARD=PCH,DEV=0", 3, -1), accepted},
        {"a stereo pair", project, "audio", input("alsa:hw:CARD=PCH,DEV=0", 3, 4), accepted},
        {"channels 3 and 3", project, "audio", input("alsa:hw:0", 3, 3), channels},
        {"channel 128", project, "audio", input("alsa:hw:0", 3, 128), channels},
        {"no first channel", project, "audio", input("alsa:hw:0", -1, 2), channels},
        {"channels without an interface", project, "audio", input("", 0, -1), noInterface},
        // The earlier checks come first, whatever else is wrong.
        {"monitoring 3 before the channels", project, "audio", input("alsa:hw:0", 3, 3, badMonitoring), monitoring},
        {"an old owner before everything", 6, "gone", input("alsa:hw:0", 3, 3, badMonitoring), stale},
        {"no owner at all", 0, "audio", input("alsa:hw:0", 3, -1), stale},
        {"a MIDI track", project, "midi", input("alsa:hw:0", 3, -1), gone},
        {"an unknown track", project, "gone", input("alsa:hw:0", 3, -1), gone},
        {"an empty identity", project, "", input("alsa:hw:0", 3, -1), gone},
        // Monitoring or arming asks whether the track can take input; switching off does not.
        {"monitoring On on a locked track", project, "locked", input("alsa:hw:0", 0, -1, InputMonitoring::On), blocked},
        {"arming a locked track", project, "locked", input("alsa:hw:0", 0, -1, InputMonitoring::Off, true), blocked},
        {"off and unmonitored on a locked track", project, "locked", input("alsa:hw:0", 0, -1), accepted},
        {"Auto without arming on a locked track", project, "locked", input("alsa:hw:0", 0, -1, InputMonitoring::Auto),
         accepted},
    };
    for (const Case& c : cases) {
        // A new map for each case, so that a stored record gives exactly revision 1 and a refusal
        // leaves 0.
        TrackAudioInputMap map;
        map.owner = project;
        // Yields the message of the refusal, or the given "(stored)" text when nothing is thrown,
        // so both outcomes can be compared as strings. The EXPECT_TRUE inside is reached only when
        // the call returns.
        const std::string outcome = tests::refusalOf(
            [&] { EXPECT_TRUE(map.setTrackAudioInput(inputSong(), c.owner, c.trackId, c.record, lockBlocker)); },
            accepted);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        if (outcome == accepted) {
            EXPECT_EQ(map.revision, 1u) << c.name;
            EXPECT_EQ(map.audioInputAssignmentFor(c.trackId), c.record) << c.name;
        } else {
            EXPECT_EQ(map.revision, 0u) << c.name;
            EXPECT_TRUE(map.assignments.empty()) << c.name;
        }
    }
}

TEST(TrackAudioInputs, TheRevisionCountsChangesAndRefusesOnceExhausted)
{
    TrackAudioInputMap map;
    map.owner = project;
    const auto mono = input("alsa:hw:0", 1, -1, InputMonitoring::Auto, true);
    // Called without the callback, which is optional, even though this record arms the track.
    EXPECT_TRUE(map.setTrackAudioInput(inputSong(), project, "audio", mono));
    EXPECT_FALSE(map.setTrackAudioInput(inputSong(), project, "audio", mono)); // the same record again
    EXPECT_EQ(map.revision, 1u);

    // The largest 64-bit value. One more change would wrap the revision to 0, a number already
    // used, so the map refuses it.
    map.revision = ~std::uint64_t{0};
    EXPECT_EQ(tests::refusalOf<std::runtime_error>(
                  [&] { map.setTrackAudioInput(inputSong(), project, "audio", input("alsa:hw:0", 2, -1)); }),
              "Reopen the project before changing audio input again.");
    // The refused record for channel 2 must not have replaced the one for channel 1.
    EXPECT_EQ(map.audioInputAssignmentFor("audio"), mono);
}

} // namespace
} // namespace velmora::desktop
