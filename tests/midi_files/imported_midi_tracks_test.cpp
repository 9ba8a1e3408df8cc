// Imported MIDI into song content: new identities, free channels, unlocked tracks
// in patterns played by clips, all-or-nothing refusals, and the timing takeover.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi_files/imported_midi_tracks.h"
#include "midi_files/standard_midi_file_reader.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "smf_bytes.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::SmfTrack;

// Imports small hand-built files into songs and checks what was added, what was refused and what
// stayed as it was. One builder makes the song, another makes a file shaped like reader output,
// and the cases then change one property at a time. The refusal helper wraps the import and
// compares the song with a copy taken before it, so every refused case also checks that nothing
// was half added. This key is the prefix of the new track and automation ids, which is why the
// expected ids can be spelled out.
const std::string key = "import-0123456789abcdef0123456789abcdef";

// Eight bars with one default tempo point and no tracks. The tick values in these tests count
// 3,840 ticks to a bar, four quarters of 960.
Song baseSong()
{
    Song song;
    song.tempos = {TempoPoint{}};
    song.tempoMode = 1;
    song.arrangementBars = 8;
    return song;
}

Track midiTrack(const std::string& id, int channel)
{
    Track track;
    track.id = id;
    track.name = id;
    track.midiChannel = channel;
    return track;
}

// A file as the reader makes it: locked tracks whose notes lie inside their ends.
MidiFileImport fileWith(const std::vector<int>& channels, std::int64_t length = 3840)
{
    // The ids follow the channel, so channel 3 becomes import-1-ch4. Listing a channel twice
    // therefore gives two tracks with the same id, which the repeated identity case relies on.
    MidiFileImport file;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        Track track = midiTrack("import-1-ch" + std::to_string(channels[i] + 1), channels[i]);
        // Lock, mute, solo and revision get values that differ from what an added track should
        // have, so a field copied over by mistake shows up in the tests.
        track.locked = true;
        track.muted = true;
        track.soloed = true;
        track.revision = 7;
        Note note;
        note.startTick = 0;
        note.lengthTicks = 960;
        note.locked = true;
        track.notes = {note};
        // Each track needs an end tick under its own id, or the import refuses it. A note has to
        // lie inside this window.
        file.trackEndTicks[track.id] = length;
        file.tracks.push_back(track);
    }
    file.lengthTicks = length;
    file.tempoPoints = {TempoPoint{}};
    file.meterPoints = {MeterPoint{}};
    return file;
}

// Returns the refusal sentence, or "(no refusal)" when the import went through. In that case the
// song passed in has been changed, so a caller that wants to use it again must hand over a copy.
std::string refusalOf(Song& song, const MidiFileImport& file, std::int64_t tick = 0)
{
    const Song before = song;
    const std::string sentence = tests::refusalOf([&] { addImportedMidiTracks(song, file, tick, key); });
    if (sentence != "(no refusal)")
        EXPECT_EQ(song, before) << "a refusal changed the song: " << sentence;
    return sentence;
}

TEST(ImportedMidiTracks, AddsUnlockedTracksOnFreeChannelsInPatterns)
{
    Song song = baseSong();
    song.tracks = {midiTrack("own", 0)};
    const MidiFileImport file = fileWith({0, 1, 9});
    const ImportedMidiTracks added = addImportedMidiTracks(song, file, 1920, key);

    ASSERT_EQ(song.tracks.size(), 4u);
    EXPECT_EQ(added.trackIds, (std::vector<std::string>{key + "-track-0", key + "-track-1", key + "-track-2"}));
    EXPECT_EQ(added.endTick, 1920 + 3840);
    // The song already uses channel 0, so the file's 0 moves to 1. That takes the file's own 1,
    // which moves on to 2, while 9 is still free and stays.
    const std::vector<int> channels = {1, 2, 9};
    for (std::size_t i = 0; i < 3; ++i) {
        const Track& track = song.tracks[1 + i];
        EXPECT_EQ(track.id, added.trackIds[i]);
        EXPECT_EQ(track.midiChannel, channels[i]);
        EXPECT_FALSE(track.locked);
        EXPECT_FALSE(track.muted);
        EXPECT_FALSE(track.soloed);
        EXPECT_EQ(track.revision, 0u);
        ASSERT_EQ(track.midiClips.size(), 1u);
        const MidiClip& clip = track.midiClips[0];
        EXPECT_EQ(clip.startTick, 1920);
        EXPECT_EQ(clip.lengthTicks, 3840);
        const MidiPattern* pattern = song.findPattern(clip.patternId);
        ASSERT_NE(pattern, nullptr);
        ASSERT_EQ(pattern->notes.size(), 1u);
        // Pattern notes count from the start of the pattern, so the note stays at 0 and the clip's
        // start carries the offset of 1,920. The track's own notes further down hold song ticks.
        EXPECT_EQ(pattern->notes[0].startTick, 0);
        EXPECT_FALSE(pattern->notes[0].locked);
        // The performance plays the note at the insertion tick.
        ASSERT_EQ(track.notes.size(), 1u);
        EXPECT_EQ(track.notes[0].startTick, 1920);
        EXPECT_EQ(track.notes[0].lengthTicks, 960);
    }
    EXPECT_EQ(added.clipIds.size(), 3u);
    // The track that was there before compares equal as a whole, so the import changed none of its
    // compared fields.
    EXPECT_EQ(song.tracks[0], midiTrack("own", 0));
    EXPECT_GE(song.lengthTicks(), 1920 + 3840);

    // Every channel in use: the file's channels stay.
    Song full = baseSong();
    for (int c = 0; c < 16; ++c)
        full.tracks.push_back(midiTrack("t" + std::to_string(c), c));
    // With all 16 channels taken there is nothing to move to, so sharing a channel is accepted
    // instead of refusing the import.
    addImportedMidiTracks(full, fileWith({0, 1, 9}), 0, key);
    EXPECT_EQ(full.tracks[16].midiChannel, 0);
    EXPECT_EQ(full.tracks[17].midiChannel, 1);
    EXPECT_EQ(full.tracks[18].midiChannel, 9);

    // Another import of the same file gets other identities.
    addImportedMidiTracks(song, file, 0, "import-ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(song.tracks[4].id, "import-ffffffffffffffffffffffffffffffff-track-0");
}

TEST(ImportedMidiTracks, KeepsTheSongsOwnPatternsAndClips)
{
    Song song = makeBlankSong("Sketch", SongSettings{});
    const Song before = song;
    const ImportedMidiTracks added = addImportedMidiTracks(song, fileWith({0}), 0, key);
    ASSERT_EQ(song.tracks.size(), 2u);
    // The blank song's own track and first pattern must come through unchanged. The new pattern
    // goes behind the existing ones, so index 0 still names the same pattern.
    EXPECT_EQ(song.tracks[0], before.tracks[0]);
    ASSERT_GT(song.patterns.size(), before.patterns.size());
    EXPECT_EQ(song.patterns[0], before.patterns[0]);
    EXPECT_EQ(song.tracks[1].midiChannel, 0);
    ASSERT_EQ(added.clipIds.size(), 1u);
    EXPECT_EQ(song.tracks[1].midiClips[0].id, added.clipIds[0]);
}

TEST(ImportedMidiTracks, MovesPitchBendLanesWithTheirTracks)
{
    Song song = baseSong();
    // Two tracks, so that the lane belongs to the second one. Its target must be renamed to
    // track-1, which a mapping that always took the first track would miss.
    MidiFileImport file = fileWith({0, 3});
    AutomationLane lane;
    lane.id = "import-1-ch4-pitch-bend";
    lane.targetId = "import-1-ch4";
    lane.target = static_cast<int>(AutomationTarget::PitchBend);
    AutomationPoint point;
    // A point on the file's last tick is still inside, and one tick later is refused in the cases
    // below. Inserted at 960 it lands on 3,840 + 960 = 4,800.
    point.tick = 3840; // exactly at the file's length
    point.value = 0.5;
    point.curve = static_cast<int>(AutomationCurve::Hold);
    lane.points = {point};
    file.pitchBendLanes = {lane};
    addImportedMidiTracks(song, file, 960, key);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, key + "-automation-0");
    EXPECT_EQ(song.automationLanes[0].targetId, key + "-track-1");
    EXPECT_EQ(song.automationLanes[0].points[0].tick, 4800);
    EXPECT_EQ(song.automationLanes[0].points[0].id, key + "-automation-0-point-0");
}

TEST(ImportedMidiTracks, RefusesWithoutChangingTheSong)
{
    Song song = baseSong();
    Section section;
    section.id = "verse";
    // The lock covers ticks 7,680 up to but not including 11,520. The cases aim at its first tick
    // from both sides.
    section.locked = true;
    section.startBar = 2; // ticks 7680 to 11520
    section.barCount = 1;
    song.sections = {section};

    struct Case {
        const char* name;
        MidiFileImport file;
        std::int64_t tick;
        std::string expected;
    };
    // Starts from a valid file with one track and applies a single change, so each refusal has one
    // cause.
    auto with = [](auto change) {
        MidiFileImport file = fileWith({0});
        change(file);
        return file;
    };
    const std::string window = "An imported MIDI note extends outside its source window.";
    // Most rows sit one step past a limit. The arrangement case ends at 115,200,000 - 3,839 +
    // 3,840, one tick too far, and the locked note ends at 7,680 - 959 + 960 = 7,681. The 65
    // tracks also share one id, so their expected sentence requires the track limit to be tested
    // before the identities.
    const std::vector<Case> cases = {
        {"no tracks", MidiFileImport{}, 0, "No MIDI performance was found."},
        {"past the arrangement", fileWith({0}), 115'200'000 - 3839,
         "This MIDI file extends beyond the supported arrangement length."},
        {"no length", with([](MidiFileImport& f) { f.lengthTicks = 0; }), 0,
         "This MIDI file extends beyond the supported arrangement length."},
        {"65 tracks", fileWith(std::vector<int>(65, 0)), 0,
         "This import exceeds the 64-track limit. Import fewer files or remove unused tracks."},
        {"repeated identity", fileWith({0, 0}), 0, "The MIDI file has an invalid track identity or source duration."},
        {"no end tick", with([](MidiFileImport& f) { f.trackEndTicks.clear(); }), 0,
         "The MIDI file has an invalid track identity or source duration."},
        {"end past the file", with([](MidiFileImport& f) { f.trackEndTicks.begin()->second = 3841; }), 0,
         "The MIDI file has an invalid track identity or source duration."},
        {"audio track", with([](MidiFileImport& f) { f.tracks[0].kind = 1; }), 0,
         "The MIDI file has an invalid track identity or source duration."},
        {"channel 16", with([](MidiFileImport& f) { f.tracks[0].midiChannel = 16; }), 0,
         "The imported track has an invalid MIDI channel."},
        {"note one tick too long", with([](MidiFileImport& f) { f.tracks[0].notes[0].lengthTicks = 3841; }), 0, window},
        {"note at the end", with([](MidiFileImport& f) { f.tracks[0].notes[0].startTick = 3840; }), 0, window},
        {"note of length 0", with([](MidiFileImport& f) { f.tracks[0].notes[0].lengthTicks = 0; }), 0, window},
        {"controller past the end", with([](MidiFileImport& f) {
             // The file and its track end at 3,840. A controller may sit on that tick but not one
             // later, whereas a note may not start there because it needs room for its length.
             f.tracks[0].controllers = {ControllerEvent{3841, 7, 1, {}, {}}};
         }),
         0, "An imported controller extends outside its source window."},
        {"note in a locked section", fileWith({0}), 7680 - 959,
         "Imported notes overlap a locked section. Unlock it or choose another position."},
        {"controller at a locked section's start", with([](MidiFileImport& f) {
             // Inserted at 5,680, the controller lands on 7,680, the first locked tick. The note
             // covers 5,680 to 6,640 and stays clear, so the controller alone causes the refusal.
             f.tracks[0].controllers = {ControllerEvent{2000, 7, 1, {}, {}}};
         }),
         7680 - 2000, "Imported controllers overlap a locked section. Unlock it or choose another position."},
        {"bend without track", with([](MidiFileImport& f) {
             // The file's single track is import-1-ch1, so this target matches nothing. A lane
             // like this is refused and not dropped quietly.
             AutomationLane lane;
             lane.targetId = "import-9-ch1";
             f.pitchBendLanes = {lane};
         }),
         0, "Imported automation has no matching MIDI track."},
        {"bend past the file", with([](MidiFileImport& f) {
             AutomationLane lane;
             lane.targetId = "import-1-ch1";
             lane.points = {AutomationPoint{3841, 0.0, 1, {}}};
             f.pitchBendLanes = {lane};
         }),
         0, "Imported automation extends outside the MIDI file."},
        {"bend in a locked section", with([](MidiFileImport& f) {
             // The insertion tick is 6,680, which puts the point on 7,680. The note ends at 7,640,
             // before the lock, so the automation check has to catch this by itself.
             AutomationLane lane;
             lane.targetId = "import-1-ch1";
             lane.points = {AutomationPoint{1000, 0.0, 1, {}}};
             f.pitchBendLanes = {lane};
         }),
         7680 - 1000, "Imported automation overlaps a locked section."},
        {"too many notes", with([](MidiFileImport& f) { f.tracks[0].notes.resize(200'001, f.tracks[0].notes[0]); }), 0,
         "This import exceeds the playback limit of 200,000 notes or 400,000 controller events."},
    };
    // One song serves every case. That works because a refusal leaves it unchanged, and the helper
    // reports any case that doesn't.
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(song, c.file, c.tick), c.expected) << c.name;

    // Calls the shared helper directly, since the local one passes the fixed key and could not try
    // an empty one.
    EXPECT_EQ(tests::refusalOf([&] { addImportedMidiTracks(song, fileWith({0}), 0, ""); }),
              "MIDI import requires a new identity.");

    // The edges that are accepted: a note ending where the locked section begins, a note
    // and a controller ending exactly at the track's end.
    const std::vector<std::pair<const char*, std::pair<MidiFileImport, std::int64_t>>> accepted = {
        {"note ends at the section", {fileWith({0}), 7680 - 960}},
        {"note ends at the track end", {with([](MidiFileImport& f) { f.tracks[0].notes[0].startTick = 2880; }), 0}},
        {"controller at the track end",
         {with([](MidiFileImport& f) {
              // Tick 3,840 equals the track's end, the last position a controller can take.
              f.tracks[0].controllers = {ControllerEvent{3840, 7, 1, {}, {}}};
          }),
          0}},
    };
    for (const auto& [name, c] : accepted) {
        // These imports succeed and add tracks, so each one works on its own copy of the song with
        // the locked section.
        Song copy = song;
        EXPECT_EQ(refusalOf(copy, c.first, c.second), "(no refusal)") << name;
    }
}

TEST(ImportedMidiTracks, HoldsTheTrackLimitTogetherWithTheSong)
{
    Song song = baseSong();
    for (int i = 0; i < 62; ++i)
        song.tracks.push_back(midiTrack("t" + std::to_string(i), 0));
    // The song's tracks count too: 62 + 3 = 65 is refused, and the song stays at 62, so the
    // two-track import after it reaches exactly 64.
    EXPECT_EQ(refusalOf(song, fileWith({0, 1, 2})),
              "This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");
    EXPECT_EQ(refusalOf(song, fileWith({0, 1})), "(no refusal)");
    EXPECT_EQ(song.tracks.size(), 64u);
}

TEST(ImportedMidiTracks, AReadFileBecomesPatternsWithTheFileMeter)
{
    SmfTrack track;
    // The meter event stores its denominator as a power of two, so 3 and 2 mean 3/4. Event times
    // are deltas: the second note starts at 480 + 2,400 = 2,880 and ends 960 later.
    track.meta(0, 0x58, std::string("\x03\x02\x18\x08", 4))
        .event(0, {0x90, 60, 100})
        .event(480, {0x80, 60, 0})
        .event(2400, {0x90, 62, 90})
        .event(960, {0x80, 62, 0})
        .end();
    // At 480 PPQ every tick doubles on reading, so the second note starts at 5,760 and lasts
    // 1,920. Inserting at 3,840 then moves it to 9,600 in the song.
    const MidiFileImport file = readStandardMidiBytes(tests::smfFile(0, 480, {track}));
    Song song = baseSong();
    addImportedMidiTracks(song, file, 3840, key);
    ASSERT_EQ(song.tracks.size(), 1u);
    const Track& added = song.tracks[0];
    ASSERT_EQ(added.notes.size(), 2u);
    EXPECT_EQ(added.notes[0].startTick, 3840);
    EXPECT_EQ(added.notes[0].lengthTicks, 960);
    EXPECT_EQ(added.notes[1].startTick, 3840 + 5760);
    EXPECT_EQ(added.notes[1].lengthTicks, 1920);
    EXPECT_EQ(added.notes[1].velocity, 90);
    const MidiPattern* pattern = song.findPattern(added.midiClips.at(0).patternId);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->meters.size(), 1u);
    // The 3 comes from the file, so the pattern keeps the meter the notes were written in.
    EXPECT_EQ(pattern->meters[0].numerator, 3);
}

TEST(ImportedMidiTracks, TimingTakeoverKeepsFixedSpeedAudioAtItsTime)
{
    Song song = baseSong();
    song.settings.baseTempo = 120.0;
    Track audio;
    audio.id = "audio-track-1";
    audio.kind = 1;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-1";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcmFloat.assign(48000 * 2, 0.0f); // two seconds
    AudioClip clip;
    clip.id = "clip-1";
    clip.asset = asset;
    clip.frameCount = 48000 * 2;
    // Start time and start tick agree at 120 BPM: 4 s * 2 quarters * 960 = 7,680. The clip doesn't
    // follow tempo, so after the takeover the seconds must hold and the tick must move.
    clip.absoluteStartSeconds = 4.0;
    clip.startTick = 7680; // 4 s at 120 BPM
    audio.audioClips = {clip};
    song.tracks = {audio};

    // Four bars, or 15,360 ticks, are taken over from the file. Halving the tempo to 60 makes any
    // shift in the clip's time easy to see.
    MidiFileImport file = fileWith({0}, 3840 * 4);
    file.tempoPoints[0].bpm = 60.0;
    bool refreshed = false;
    takeOverImportedMidiTiming(
        song, file, 0, [] { return false; }, [&](Song&, const std::function<bool()>&) { refreshed = true; });
    EXPECT_FALSE(refreshed); // no clip follows the tempo
    EXPECT_DOUBLE_EQ(song.tempoAtTick(0), 60.0);
    // The song's own 120 BPM returns at the tick where the file ends, so the takeover reaches no
    // further than the imported range.
    EXPECT_DOUBLE_EQ(song.tempoAtTick(15360), 120.0);
    // 4 s at 60 BPM is 3,840 ticks; the clip ends at 6 s = 5,760 ticks.
    EXPECT_EQ(song.tracks[0].audioClips[0].startTick, 3840);
    EXPECT_NEAR(song.secondsAtTick(song.tracks[0].audioClips[0].startTick), 4.0, 1e-9);
    EXPECT_GE(song.lengthTicks(), 15360);

    // A saved time past the timeline refuses.
    Song far = song;
    // A billion seconds comes to far more ticks than the arrangement limit of 115,200,000 at
    // either tempo in this song.
    far.tracks[0].audioClips[0].absoluteStartSeconds = 1e9;
    EXPECT_EQ(tests::refusalOf([&] { far.refitAudioClipTimes(); }),
              "The imported audio extends beyond the arrangement limit.");
}

} // namespace
} // namespace velmora
