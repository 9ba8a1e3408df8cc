// The bounce plan: every refusal in its order, the range and sample positions,
// stem names and the source-pattern path.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bounce_fixtures.h"
#include "delivery_services/bounce_plan.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace bounce_test;

// Eight bars (16 s): "lead" plays notes into bus "a", which feeds bus "b"; "vox" holds
// a 2-second audio clip from bar 1; "pat" plays pattern "p" through clip "c1" and the
// muted clip "c2"; "src" is frozen into "frozen".
Song planSong()
{
    // Later tests address tracks by position: 0 "lead", 1 "empty", 2 "vox", 3 "pat", 4 "src", 5
    // "frozen". A track inserted between them would shift those indices.
    Song song = songWithBars(8);
    addMidiTrack(song, "lead", {makeNote(0, 960, 60), makeNote(3840, 960, 62)}).outputId = "a";
    addMidiTrack(song, "empty");
    // 88,200 frames at 44.1 kHz last two seconds, so the clip runs from second 2 to second 4.
    addAudioTrack(song, "vox", {clipOf("v1", 3840, rampAsset("asset-v1", 88200))});
    addMidiTrack(song, "pat");
    // The pattern is two bars long but its last note ends at tick 2880, which lets a test tell the
    // range of the notes from that of the whole pattern.
    addPattern(song, "p", 7680,
               {makeNote(0, 480, 60, "n0"), makeNote(960, 480, 64, "n1"), makeNote(1920, 960, 67, "n2")});
    addClip(song, 3, "c1", "p", 0, 7680);
    // The second clip covers ticks 7680 to 15360 and is the muted one.
    addClip(song, 3, "c2", "p", 7680, 7680).muted = true;
    addMidiTrack(song, "src", {makeNote(0, 960, 50)});
    addAudioTrack(song, "frozen", {clipOf("f1", 0, rampAsset("asset-f1", 44100))});
    FrozenTrackPair pair;
    pair.id = "pair";
    pair.sourceTrackId = "src";
    pair.audioTrackId = "frozen";
    song.frozenTracks.push_back(pair);
    // Bus "a" names "b" before "b" exists; the output is stored as an id, so the order of creation
    // does not matter here.
    addBus(song, "a", "b");
    addBus(song, "b");
    expandPatterns(song);
    return song;
}

// Fields left at their defaults give one stem per track at 44.1 kHz, which the range test relies
// on.
MidiBounceRequest tracks(std::vector<std::string> ids)
{
    MidiBounceRequest request;
    request.trackIds = std::move(ids);
    return request;
}

TEST(BouncePlan, RefusesEachBrokenRequestWithItsSentence)
{
    // Each change starts from a valid request for "lead" and breaks one rule, so the sentence
    // shows which check was reached.
    struct Case {
        const char* name;
        std::function<void(Song&, MidiBounceRequest&)> change;
        std::string sentence;
    };
    const std::string kinds = "Choose MIDI regions, complete tracks, or buses/returns for one bounce request.";
    // The kinds of source exclude one another, so cases that choose buses, regions or clips first
    // clear the tracks; otherwise this first sentence would hide the one they are after. Numbers
    // sit just past the edge: 3601 bars are 7,202 seconds, two more than two hours.
    const Case cases[] = {
        {"nothing", [](Song&, MidiBounceRequest& r) { r.trackIds.clear(); }, kinds},
        {"tracks and buses", [](Song&, MidiBounceRequest& r) { r.busIds = {"a"}; }, kinds},
        {"notes and tracks",
         [](Song&, MidiBounceRequest& r) {
             // The tracks stay selected on purpose here, as the mixture of notes and tracks is
             // what gets refused.
             r.selection.notes = MidiBounceNoteSelection{"pat", "p", "c1", {0}, false};
         },
         "Choose source-local notes or arrangement clips for one delivery."},
        {"song over two hours", [](Song& s, MidiBounceRequest&) { s.arrangementBars = 3601; },
         "Bounce requires a valid song of at most two hours."},
        {"fractional rate", [](Song&, MidiBounceRequest& r) { r.sampleRate = 44100.5; },
         "Bounce sample rate must be an integer from 8,000 to 192,000 Hz."},
        {"low rate", [](Song&, MidiBounceRequest& r) { r.sampleRate = 7999; },
         "Bounce sample rate must be an integer from 8,000 to 192,000 Hz."},
        {"long tail", [](Song&, MidiBounceRequest& r) { r.tailSeconds = 10.001; },
         "Bounce tail must be between 0 and 10 seconds."},
        {"missing track", [](Song&, MidiBounceRequest& r) { r.trackIds = {"gone"}; },
         "A selected bounce track no longer exists."},
        {"missing bus",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.busIds = {"gone"};
         },
         "A selected bounce bus or return no longer exists."},
        {"nested buses combined",
         [](Song&, MidiBounceRequest& r) {
             // "a" feeds "b", so the output of "b" already contains "a" and a sum of both would
             // count it twice.
             r.trackIds.clear();
             r.busIds = {"a", "b"};
             r.separateStems = false;
         },
         "Nested buses cannot be combined without counting their shared audio twice. Export separate node stems."},
        {"duplicate region",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.midiRegions = {{"pat", "c1"}, {"pat", "c1"}};
         },
         "The captured MIDI clip selection contains a duplicate."},
        {"frozen region",
         [](Song& s, MidiBounceRequest& r) {
             // The frozen pair is pointed at "pat", so a region that exists and has notes is still
             // refused while its track is frozen.
             r.trackIds.clear();
             r.midiRegions = {{"pat", "c1"}};
             s.frozenTracks[0].sourceTrackId = "pat";
         },
         "Unfreeze this instrument before bouncing its source MIDI regions."},
        {"missing region",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.midiRegions = {{"pat", "gone"}};
         },
         "A selected MIDI region no longer exists."},
        {"duplicate audio clip",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.selection.audioClips = {{"vox", "v1"}, {"vox", "v1"}};
         },
         "The captured audio clip selection contains a duplicate."},
        {"audio clip on a MIDI track",
         [](Song&, MidiBounceRequest& r) {
             // "lead" exists but is a MIDI track, and it does not hold "v1" either. The type of
             // the track is reported before the missing clip.
             r.trackIds.clear();
             r.selection.audioClips = {{"lead", "v1"}};
         },
         "The selected audio track changed type."},
        {"missing audio clip",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.selection.audioClips = {{"vox", "gone"}};
         },
         "A selected audio clip no longer exists."},
        {"no content", [](Song&, MidiBounceRequest& r) { r.trackIds = {"empty"}; },
         "The selected sources contain no notes or audio clips to bounce."},
        {"sixty-five tracks",
         [](Song& s, MidiBounceRequest& r) {
             // Each added track has a note, so the request fails on the count and not for lack of
             // content.
             r.trackIds.clear();
             for (int i = 0; i < 65; ++i) {
                 addMidiTrack(s, "t" + std::to_string(i), {makeNote(0, 960, 60)});
                 r.trackIds.push_back("t" + std::to_string(i));
             }
         },
         "Bounce at most 64 tracks at a time."},
        {"empty range",
         [](Song&, MidiBounceRequest& r) {
             // The end is exclusive, so equal bounds make a range of no ticks.
             r.startTick = 3840;
             r.endTick = 3840;
         },
         "Choose a nonempty bounce range inside the song."},
        {"range past the song", [](Song&, MidiBounceRequest& r) { r.endTick = 8 * 3840 + 1; },
         "Choose a nonempty bounce range inside the song."},
        {"exact bounds for buses",
         [](Song&, MidiBounceRequest& r) {
             r.trackIds.clear();
             r.busIds = {"a"};
             r.startSeconds = 1.0;
         },
         "Use musical tick bounds for buses and returns."},
        {"exact bounds for regions",
         [](Song&, MidiBounceRequest& r) {
             // Regions lie on ticks like MIDI tracks and buses, so bounds in seconds are refused
             // for them as well.
             r.trackIds.clear();
             r.midiRegions = {{"pat", "c1"}};
             r.endSeconds = 3.0;
         },
         "Exact-second bounds apply to audio-track selections."},
        {"exact bounds for MIDI tracks", [](Song&, MidiBounceRequest& r) { r.startSeconds = 1.0; },
         "Use musical tick bounds when bouncing MIDI tracks."},
        {"exact end after the song",
         [](Song&, MidiBounceRequest& r) {
             // The clip on "vox" ends at second 4, and 16.0002 lies 8.82 output frames after the
             // song end at 44.1 kHz.
             r.trackIds = {"vox"};
             r.endSeconds = 16.0002;
         },
         "Choose exact audio edges inside the song."},
        {"exact edge past the output rounding",
         [](Song& s, MidiBounceRequest& r) {
             // 16,000 frames at 8 kHz last two seconds, so the clip really ends at 16.0001. At the
             // 44.1 kHz output that is 4.41 frames past the song end, more than rounding may
             // cover. The next test accepts the same edge at 8 kHz.
             AudioClip& clip = s.tracks[2].audioClips[0];
             clip = clipOf("v1", 0, rampAsset("asset-8k", 16000, 8000));
             clip.absoluteStartSeconds = 14.0001;
             r.trackIds = {"vox"};
             r.startSeconds = 14.0001;
             r.endSeconds = 16.0001;
         },
         "This exact source edge exceeds the output sample rounding range. Choose the song range or use the source "
         "sample rate."},
        {"exact end that no clip ends at",
         [](Song&, MidiBounceRequest& r) {
             // At 8 kHz the overshoot is only 0.8 frames, so the rounding check lets it pass. The
             // clip on "vox" still ends at second 4, so no audio edge justifies the bound.
             r.sampleRate = 8000;
             r.trackIds = {"vox"};
             r.startSeconds = 14.0001;
             r.endSeconds = 16.0001;
         },
         "The requested endpoint is not a retained source-audio edge inside the song."},
        {"unknown encoding", [](Song&, MidiBounceRequest& r) { r.encoding = 3; }, "Choose a supported audio encoding."},
        {"16-bit AIFF",
         [](Song&, MidiBounceRequest& r) {
             r.format = 1;
             r.encoding = 0;
         },
         "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom."},
        {"MP3 at 96 kHz",
         [](Song&, MidiBounceRequest& r) {
             // 96 kHz passes the general rate check and is accepted for WAV, so this refusal is
             // the MP3 format's own rule.
             r.format = 2;
             r.sampleRate = 96000;
         },
         "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps."},
        {"float FLAC",
         [](Song&, MidiBounceRequest& r) {
             r.format = 3;
             r.encoding = 2;
         },
         "FLAC export uses 16- or 24-bit PCM. Choose WAV for 32-bit float headroom."},
        {"Ogg at 160 kbps",
         [](Song&, MidiBounceRequest& r) {
             // The default rate is allowed for Ogg, so it is the bitrate of 160, missing from the
             // four listed, that fails.
             r.format = 4;
             r.bitrateKbps = 160;
         },
         "Choose OGG Vorbis at 44.1/48 kHz and 128, 192, 256 or 320 kbps."},
        {"unknown format", [](Song&, MidiBounceRequest& r) { r.format = 9; },
         "Choose WAV, AIFF, FLAC, MP3 or OGG audio export."},
    };
    // Song and request are built anew for each case, so one change cannot reach the next.
    for (const Case& c : cases) {
        Song song = planSong();
        MidiBounceRequest request = tracks({"lead"});
        c.change(song, request);
        EXPECT_EQ(tests::refusalOf([&] { planBounce(song, request); }), c.sentence) << c.name;
    }
}

TEST(BouncePlan, LimitsAcceptedAtTheirEdges)
{
    // No sentence is needed, as every case must be accepted. Several are the neighbours of cases
    // refused above, such as 3600 bars, which are exactly 7,200 seconds, against 3601.
    struct Case {
        const char* name;
        std::function<void(Song&, MidiBounceRequest&)> change;
    };
    const Case cases[] = {
        {"two hours exactly", [](Song& s, MidiBounceRequest&) { s.arrangementBars = 3600; }},
        {"8 kHz", [](Song&, MidiBounceRequest& r) { r.sampleRate = 8000; }},
        {"192 kHz", [](Song&, MidiBounceRequest& r) { r.sampleRate = 192000; }},
        {"ten-second tail", [](Song&, MidiBounceRequest& r) { r.tailSeconds = 10.0; }},
        {"96 kHz WAV", [](Song&, MidiBounceRequest& r) { r.sampleRate = 96000; }},
        {"sixty-four tracks",
         [](Song& s, MidiBounceRequest& r) {
             // The song ends up with 70 tracks, 6 from planSong and 64 new ones, so the limit
             // counts the tracks selected and not those in the song.
             r.trackIds.clear();
             for (int i = 0; i < 64; ++i) {
                 addMidiTrack(s, "t" + std::to_string(i), {makeNote(0, 960, 60)});
                 r.trackIds.push_back("t" + std::to_string(i));
             }
         }},
        {"nested buses as separate stems",
         [](Song&, MidiBounceRequest& r) {
             // The same nested pair that cannot be combined is allowed here, because each bus gets
             // its own stem and nothing is summed twice.
             r.trackIds.clear();
             r.busIds = {"b", "a"};
         }},
        {"exact end on a retained audio edge",
         [](Song& s, MidiBounceRequest& r) {
             // An 8 kHz clip that ends 0.0001 s (0.8 source frames) after the song end.
             AudioClip& clip = s.tracks[2].audioClips[0];
             clip = clipOf("v1", 0, rampAsset("asset-8k", 16000, 8000));
             // The start is written as the end minus the clip's two seconds, so the edge that
             // matters, 16.0001, can be read from the line.
             clip.absoluteStartSeconds = 16.0001 - 2.0;
             // 14.0001 seconds is tick 26,880.192, so the tick can only approximate the start and
             // the exact seconds remain the reference.
             clip.startTick = s.tickAtSeconds(14.0001);
             // Within the output rounding range only at a low rate: 0.8 frames at 8 kHz.
             r.sampleRate = 8000;
             r.trackIds = {"vox"};
             r.startSeconds = 14.0001;
             r.endSeconds = 16.0001;
         }},
    };
    for (const Case& c : cases) {
        Song song = planSong();
        MidiBounceRequest request = tracks({"lead"});
        c.change(song, request);
        EXPECT_EQ(tests::refusalOf([&] { planBounce(song, request); }), "(no refusal)") << c.name;
    }
}

TEST(BouncePlan, AiffSizeLimitAndPlansCheckedAgain)
{
    // At 192 kHz and 120 BPM a tick is 100 frames: 7,158,278 ticks plus a tail of 74
    // frames make 715,827,874 frames, the largest 24-bit stereo AIFF.
    Song song = songWithBars(1865);
    // 1,865 bars hold 7,161,600 ticks, just enough for the range below; 1,864 would end at
    // 7,157,760, before it.
    addMidiTrack(song, "lead", {makeNote(0, 960, 60)});
    MidiBounceRequest request = tracks({"lead"});
    request.format = 1;
    request.sampleRate = 192000;
    request.endTick = 7'158'278;
    // Written as a fraction of the rate, so the tail comes to exactly 74 frames.
    request.tailSeconds = 74.0 / 192000.0;
    const auto plan = planBounce(song, request);
    EXPECT_EQ(plan->totalFrames, 715'827'874);
    // One frame more gives 715,827,875 frames of 6 bytes, or 4,294,967,250 bytes. That is still 46
    // below 4 GiB, so the file's header bytes are what push it over the limit.
    request.tailSeconds = 75.0 / 192000.0;
    EXPECT_EQ(tests::refusalOf([&] { planBounce(song, request); }),
              "This AIFF exceeds 4 GiB. Choose WAV for automatic RF64 output.");

    // A plan changed after planning is refused when it is checked again.
    struct Case {
        const char* name;
        std::function<void(MidiBouncePlan&)> change;
        std::string sentence;
    };
    // Ticks, sample positions and total are stored side by side and must agree, so a shift of one
    // sample or one frame is enough for a refusal. A plan without stems or song is caught before
    // its timing is looked at.
    const Case cases[] = {
        {"unchanged", [](MidiBouncePlan&) {}, "(no refusal)"},
        {"no stems", [](MidiBouncePlan& p) { p.stems.clear(); }, "Choose existing tracks or MIDI regions to bounce."},
        {"no song", [](MidiBouncePlan& p) { p.song.reset(); }, "Choose existing tracks or MIDI regions to bounce."},
        {"moved start sample", [](MidiBouncePlan& p) { p.startSample += 1; },
         "The bounce timing snapshot has changed."},
        {"inconsistent total", [](MidiBouncePlan& p) { p.totalFrames += 1; },
         "This bounce exceeds two hours plus ten seconds of effect tails."},
        {"range outside the song", [](MidiBouncePlan& p) { p.endTick = p.song->lengthTicks() + 1; },
         "Choose a nonempty bounce range inside the song."},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy. Resetting the song there drops only that copy's share
        // and leaves the plan's own pointer intact.
        MidiBouncePlan changed = *plan;
        changed.format = 0; // the AIFF size rule belongs to planning only
        c.change(changed);
        EXPECT_EQ(tests::refusalOf([&] { validateExportEncoding(changed); }), c.sentence) << c.name;
    }
}

TEST(BouncePlan, RangesSamplesAndStemNames)
{
    const Song song = planSong();

    // Complete tracks: the whole song, one stem each, in song order.
    auto plan = planBounce(song, tracks({"vox", "lead"}));
    // Stops the test here if the count is wrong, since the next lines index into the stems.
    ASSERT_EQ(plan->stems.size(), 2u);
    EXPECT_EQ(plan->stems[0], (MidiBouncePlan::Stem{"lead bounce", {"lead"}, {}}));
    EXPECT_EQ(plan->stems[1], (MidiBouncePlan::Stem{"vox bounce", {"vox"}, {}}));
    EXPECT_EQ(plan->startTick, 0);
    EXPECT_EQ(plan->endTick, 8 * 3840);
    // The range has no tail: 30,720 ticks at 1,920 a second are 16 seconds.
    EXPECT_EQ(plan->endSample, 16 * 44100);
    EXPECT_FALSE(plan->exactSeconds);

    MidiBounceRequest combined = tracks({"vox", "lead"});
    combined.separateStems = false;
    combined.tailSeconds = 1.5;
    plan = planBounce(song, combined);
    ASSERT_EQ(plan->stems.size(), 1u);
    EXPECT_EQ(plan->stems[0].name, "Selected mix bounce");
    // The tracks were asked for as "vox", "lead" but are listed in song order, so the order of
    // selection does not influence the stem.
    EXPECT_EQ(plan->stems[0].trackIds, (std::vector<std::string>{"lead", "vox"}));
    // 1.5 seconds at 44,100 frames a second are 66,150 frames. They are kept apart from the range
    // and added only in totalFrames.
    EXPECT_EQ(plan->tailFrames, 66150);
    EXPECT_EQ(plan->totalFrames, 16 * 44100 + 66150);

    // A frozen instrument is bounced through its rendered audio track.
    plan = planBounce(song, tracks({"src"}));
    EXPECT_EQ(plan->stems[0].trackIds, std::vector<std::string>{"frozen"});

    // An audio selection without bounds gets exact seconds from its clip.
    MidiBounceRequest audio;
    audio.selection.audioClips = {{"vox", "v1"}};
    // The output rate differs from the asset's 44.1 kHz. The clip must still last two seconds by
    // its own rate; read at 48 kHz, its 88,200 frames would last only 1.8375.
    audio.sampleRate = 48000;
    plan = planBounce(song, audio);
    EXPECT_TRUE(plan->exactSeconds);
    EXPECT_DOUBLE_EQ(plan->startSeconds, 2.0);
    EXPECT_DOUBLE_EQ(plan->endSeconds, 4.0);
    // Two seconds at the output rate, so the sample positions follow the request and not the
    // source asset.
    EXPECT_EQ(plan->endSample - plan->startSample, 96000);

    // Regions: the range of the selected clips; a muted one is unmuted for the bounce.
    MidiBounceRequest regions;
    regions.midiRegions = {{"pat", "c2"}};
    plan = planBounce(song, regions);
    EXPECT_EQ(plan->startTick, 7680);
    EXPECT_EQ(plan->endTick, 15360);
    // The clip is unmuted in the plan's own song; the fixture's song is const and keeps its mute.
    EXPECT_FALSE(plan->song->tracks[3].midiClips[1].muted);
    // With mutes honoured the only selected region stays silent, so nothing is left to bounce.
    regions.honorMuteSolo = true;
    EXPECT_EQ(tests::refusalOf([&] { planBounce(song, regions); }),
              "The selected sources contain no notes or audio clips to bounce.");

    // Buses: one stem per bus in routing order.
    MidiBounceRequest buses;
    buses.busIds = {"b", "a"};
    plan = planBounce(song, buses);
    ASSERT_EQ(plan->stems.size(), 2u);
    // A bus stem lists no tracks; the bus id in the third field says what to render.
    EXPECT_EQ(plan->stems[0], (MidiBouncePlan::Stem{"a bounce", {}, {"a"}}));
}

TEST(BouncePlan, StemNamesKeepWholeCharacters)
{
    std::string threeByte;
    for (int i = 0; i < 300; ++i)
        threeByte += "\xE2\x82\xAC";
    // The name is cut at 220 bytes, but byte 220 falls inside the 74th character. The cut
    // therefore moves back to 219, which is 73 whole characters of three bytes.
    EXPECT_EQ(bounceStemName(threeByte), threeByte.substr(0, 219) + " bounce");
    EXPECT_EQ(bounceStemName(""), "Track bounce");
    // Exactly 220 bytes are kept whole, and the suffix does not count towards the limit.
    EXPECT_EQ(bounceStemName(std::string(220, 'x')), std::string(220, 'x') + " bounce");
}

TEST(BouncePlan, SourcePatternPlans)
{
    const Song song = planSong();
    MidiBounceRequest request;
    // Notes are chosen by index, here out of order. Note 1 starts at 960 and note 2 ends at 2880,
    // which gives the range below whatever the order. The clip is the muted "c2", so its mute does
    // not prevent the plan.
    request.selection.notes = MidiBounceNoteSelection{"pat", "p", "c2", {2, 1}, false};
    auto plan = planBounce(song, request);
    EXPECT_EQ(plan->startTick, 960);
    EXPECT_EQ(plan->endTick, 2880);
    ASSERT_TRUE(plan->sourceSong);
    // The song as it was given is kept beside the one to render.
    EXPECT_EQ(*plan->sourceSong, song);
    EXPECT_EQ(plan->arrangementOriginTick, 7680);
    // Ticks in the plan count from the start of the pattern. Adding the clip's start at 7680 gives
    // 8640, where the first selected note sounds in the arrangement.
    EXPECT_EQ(plan->projectInsertionTick, 7680 + 960);
    EXPECT_EQ(plan->selection, request.selection);

    // The selected notes stay the same, but the range widens to the full pattern, including the
    // silence before and after them.
    request.selection.notes->wholePattern = true;
    plan = planBounce(song, request);
    EXPECT_EQ(plan->startTick, 0);
    EXPECT_EQ(plan->endTick, 7680);

    struct Case {
        MidiBounceNoteSelection notes;
        std::string sentence;
    };
    // The pattern has three notes, so 3 is the first index past the end, and a repeated index is
    // refused like a stale one. "src" holds no clip of "p", yet the sentence is about the freeze,
    // which is therefore found first.
    const Case cases[] = {
        {{"gone", "p", "", {0}, false}, "A selected bounce track no longer exists."},
        {{"src", "p", "", {0}, false}, "Unfreeze this instrument before delivering its source pattern."},
        {{"pat", "gone", "", {0}, false}, "The selected source pattern no longer exists."},
        {{"pat", "p", "", {}, false}, "Select notes in Piano or Steps first."},
        {{"pat", "p", "", {0, 0}, false}, "The captured note selection is stale or duplicated."},
        {{"pat", "p", "", {3}, false}, "The captured note selection is stale or duplicated."},
    };
    for (const Case& c : cases) {
        MidiBounceRequest refused;
        refused.selection.notes = c.notes;
        // Four of the cases are labelled "pat", so a failure among them is told apart by its
        // sentence.
        EXPECT_EQ(tests::refusalOf([&] { planBounce(song, refused); }), c.sentence) << c.notes.trackId;
    }
}

} // namespace
} // namespace velmora
