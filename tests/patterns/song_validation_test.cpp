/*
 * Feeds small songs to validateSong and compares the findings it returns, in content and in order.
 * Each test starts from a valid fixture song and breaks chosen fields, so a finding can be traced
 * to one edit. Findings that block are checked apart from those that only advise. Where a finding
 * repeats the text of another validator, that validator is run directly on the same song through
 * messageOf, so the expected text follows its wording. Order matters throughout, because whole
 * lists are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instruments/sampler/sampler_validation.h"
#include "model/audio/audio_clip_rules.h"
#include "model/timing/markers.h"
#include "model/timing/meter_map.h"
#include "model/routing/routing_graph.h"
#include "patterns/pattern_validation.h"
#include "patterns/shared_kits.h"
#include "patterns/song_validation.h"
#include "validation_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace validation_tests;

// Runs the callable and returns the text of the std::exception it throws, or "(passed)" when it
// returns normally. The marker lets a caller tell an accepted input from a refusal, since both
// come back as a plain string.
template <class Validator>
std::string messageOf(Validator&& validator)
{
    return tests::refusalOf<std::exception>(validator, "(passed)");
}

// This advice concerns the whole song, so it is a complete sentence without a prefix.
const std::string chordAdvice = "The chord lane does not declare one chord per bar; missing bars use the previous "
                                "harmony, or the selected tonic before the first chord.";
// The next three texts begin with a colon because the finding puts the track name in front, giving
// for example "Lead: overlapping notes of the same pitch...". Tests build the full message as
// "Lead" plus the constant.
const std::string samePitch = ": overlapping notes of the same pitch are preserved; receiving instruments may "
                              "interpret retriggers differently.";
// Used instead of samePitch when the two overlapping notes belong to two different regions.
const std::string crossRegion = ": overlapping MIDI regions share pitches; the receiving instrument determines "
                                "voice retrigger behavior.";
const std::string monophonic = ": overlapping voices conflict with this role's monophonic default; review "
                               "imported or locked notes.";

TEST(SongValidation, ValidSongsHaveNoFindings)
{
    Song song = validSong(8);
    // Pitches 60 and 64 sound together from tick 0, and 62 starts at 480 exactly where they end.
    // Role 4 allows several voices, and no pitch overlaps itself, so not even an advisory finding
    // is due.
    song.tracks[0].role = 4;
    song.tracks[0].notes = {note(0, 480, 60), note(480, 480, 62), note(0, 480, 64)};
    EXPECT_EQ(messages(validateSong(song)), std::vector<std::string>{});
    EXPECT_EQ(messages(validateSong(drumSong())), std::vector<std::string>{});
}

// Every kind of fault at once: the findings come in the fixed order, the validators of
// other rules first (one finding each), then the song's own checks step by step.
TEST(SongValidation, ManyFaultsComeInTheFixedOrder)
{
    Song song = validSong(8);
    // The reference points into song.tracks, so the edits made through it must come before the
    // push_back calls on that vector further down, which may move its elements.
    Track& t1 = song.tracks[0];
    t1.audioClips.push_back(AudioClip{.id = "a"}); // audio on a MIDI track
    song.markers.push_back(Marker{.id = "m", .name = "Late", .tick = 999'999'999});
    t1.outputId = "nowhere";
    t1.sampler = SamplerSettings{.voices = 0};

    // The copy keeps the first section's id, which causes the finding about unique IDs. Starting
    // at bar 8 continues after the eight existing bars, so no gap is reported on top of the empty
    // length, the bad kind and the bad energy.
    Section repeated = song.sections[0];
    repeated.startBar = 8;
    repeated.barCount = 0;
    repeated.name = "Again";
    repeated.kind = 9;
    repeated.energy = 2.0f;
    song.sections.push_back(repeated);

    song.settings.baseTempo = 0.0;
    song.settings.scale = 99;
    song.settings.keyPitchClass = 12;
    // The second point is both negative and earlier than the first, yet gives one finding: a point
    // is reported once, however many rules it breaks.
    song.tempos = {TempoPoint{.tick = 0}, TempoPoint{.tick = -5}};
    song.chords[3].pitches = {60, 200};
    // Seven chords remain for eight bars, which brings in the chord advice among the blocking
    // findings.
    song.chords.pop_back();

    t1.role = 11;
    t1.midiChannel = 16;
    t1.gain = -1.0f;
    // The first note has no length and gives the invalid-note finding. The other two share pitch
    // 60 and region r1 and overlap from 240 to 480, which gives the same-pitch advice rather than
    // the cross-region one.
    t1.notes = {note(0, 0, 60), note(0, 480, 60, "", "r1"), note(240, 480, 60, "", "r1")};
    t1.controllers = {ControllerEvent{.tick = 0, .controller = 200}};
    t1.phrases = {Phrase{.startTick = 0, .lengthTicks = 0}};
    Track loose;
    loose.id = "loose";
    loose.name = "Loose";
    // A pad note without a kit owner is for validateSharedKits, and the clip of a missing pattern
    // is for validatePatterns. The track breaks none of the per-track rules, so no expected line
    // starts with "Loose".
    loose.kitPadNote = 40;
    loose.midiClips.push_back(placement("c", "missing", 0, 3840));
    song.tracks.push_back(loose);
    // Index 1 is the loose track, so the id "loose" now occurs twice. The finding about track IDs
    // comes last, after the findings of the individual tracks.
    Track copy = song.tracks[1];
    song.tracks.push_back(copy); // a repeated identity

    // The first six entries are taken from the validators themselves, run on the finished song.
    // They must therefore be evaluated after the last edit above.
    const std::vector<std::string> expected = {
        messageOf([&] { validateAudioClips(song); }),
        messageOf([&] { validateMarkerList(song); }),
        messageOf([&] { validateRouting(song); }),
        messageOf([&] { validateSamplerTracks(song); }),
        messageOf([&] { validateSharedKits(song); }),
        messageOf([&] { validatePatterns(song); }),
        "Section IDs must be nonempty and unique.",
        "Section Again has invalid bar boundaries.",
        "Section kind is invalid.",
        "Section energy is outside 0\u20131.",
        "Tempo must be a positive finite value.",
        "Choose a supported musical scale.",
        "The key must be a pitch class from 0 to 11.",
        "The tempo timeline contains an invalid or unsorted event.",
        "A chord pitch is outside the MIDI range.",
        chordAdvice,
        "Lead: invalid musical role.",
        "Lead: invalid MIDI routing or program.",
        "Lead: invalid mix values.",
        "Lead: a note has invalid pitch, velocity, duration, or song boundaries.",
        "Lead" + samePitch,
        "Lead: invalid controller event.",
        "Lead: invalid phrase boundaries.",
        "Track IDs must be nonempty and unique.",
    };
    // If a validator accepted the song, "(passed)" would stand in the list. Checking for it
    // separately shows that the setup lost a fault, which the comparison of the long lists would
    // make hard to see.
    for (const std::string& message : expected)
        EXPECT_NE(message, "(passed)");
    EXPECT_EQ(messages(validateSong(song)), expected);
}

// Only blocking messages are compared here, so advice caused by an edit, such as missing chords,
// does not need to be listed.
TEST(SongValidation, ArrangementAndSectionFindings)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::vector<std::string> blocking;
    };
    const std::vector<Case> cases = {
        {"65 tracks still report every track",
         [](Song& s) {
             // The loop adds ids t2 to t65, which makes 65 tracks with the original. Distinct ids
             // keep the duplicate-id finding out, and the bad role on each track shows that
             // exceeding the limit does not stop the per-track checks.
             for (int i = 1; i < 65; ++i) {
                 Track t = s.tracks[0];
                 t.id = "t" + std::to_string(i + 1);
                 t.role = 9;
                 s.tracks.push_back(t);
             }
             s.tracks[0].role = 9;
         },
         [] {
             // One finding for the count and then one per track, 66 in all. The lambda is called
             // on the spot because an initializer list cannot repeat an element.
             std::vector<std::string> v{"A project supports 1\u201364 tracks."};
             v.insert(v.end(), 65, "Lead: invalid musical role.");
             return v;
         }()},
        {"no tracks", [](Song& s) { s.tracks.clear(); }, {"A project supports 1\u201364 tracks."}},
        {"bar count above the limit",
         [](Song& s) { s.arrangementBars = 120'001; },
         {"Invalid arrangement length.", "The arrangement exceeds the supported 120,000-quarter-note limit."}},
        {"no sections and no length",
         [](Song& s) {
             s.sections.clear();
             // The chords go too, so that the missing sections remain the only blocking finding.
             s.chords.clear();
         },
         {"The arrangement has no sections."}},
        {"a gap names the second section",
         [](Song& s) {
             // The first section now covers bars 0 to 3 and the next starts at 5, leaving bar 4
             // uncovered. It ends at 5 + 3 = 8, so the song keeps its length and the gap is the
             // only fault.
             s.sections[0].barCount = 4;
             Section next = s.sections[0];
             next.id = "s2";
             next.name = "Chorus";
             next.startBar = 5;
             next.barCount = 3;
             s.sections.push_back(next);
         },
         {"Section Chorus has a gap, overlap, or is out of order."}},
        {"a section of no bars",
         [](Song& s) {
             s.sections[0].barCount = 0;
             // An explicit bar count keeps the song eight bars long although its section covers
             // none, which leaves the section as the only thing to report.
             s.arrangementBars = 8;
         },
         {"Section Verse has invalid bar boundaries."}},
        {"tempo points on one tick pass",
         [](Song& s) {
             // Points may share a tick, so the order check must accept equal neighbours and refuse
             // only a step backwards.
             s.tempos = {TempoPoint{.tick = 0}, TempoPoint{.tick = 960}, TempoPoint{.tick = 960}};
         },
         {}},
        {"a tempo point after the end",
         [](Song& s) {
             // Eight bars of 3840 ticks end at 30720, so this point lies one tick past the end.
             s.tempos = {TempoPoint{.tick = 0}, TempoPoint{.tick = 8 * 3840 + 1}};
         },
         {"The tempo timeline contains an invalid or unsorted event."}},
        {"tempo points out of order, each reported",
         [](Song& s) {
             // Tick 0 follows 960, and the last point has a negative tempo. The same text appears
             // twice because the check goes on after the first bad point.
             s.tempos = {TempoPoint{.tick = 960}, TempoPoint{.tick = 0}, TempoPoint{.tick = 480, .bpm = -1}};
         },
         {"The tempo timeline contains an invalid or unsorted event.",
          "The tempo timeline contains an invalid or unsorted event."}},
        {"chords out of order and duplicated",
         [](Song& s) {
             // The bars now read 0, 1, 3, 2, 4, 4, 6, 7. Bar 2 after bar 3 is the order fault, and
             // the second 4 is the duplicate.
             std::swap(s.chords[2], s.chords[3]);
             s.chords[5].bar = 4;
         },
         {"The chord lane is out of chronological order.", "The chord lane contains an invalid or duplicate chord."}},
        {"a chord at the end and one without pitches",
         [](Song& s) {
             // Bars count from 0, so bar 8 is the first one outside an eight-bar song. The chord
             // without pitches gets the same text, hence two equal findings.
             s.chords[7].bar = 8;
             s.chords[0].pitches.clear();
         },
         {"The chord lane contains an invalid or duplicate chord.",
          "The chord lane contains an invalid or duplicate chord."}},
    };
    for (const Case& c : cases) {
        Song song = validSong(8);
        c.change(song);
        EXPECT_EQ(blockingMessages(validateSong(song)), c.blocking) << c.name;
    }
}

TEST(SongValidation, EightChordsInTenBarsOnlyAdvise)
{
    Song song = validSong(10);
    song.chords.resize(8);
    const auto issues = validateSong(song);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, chordAdvice);
    EXPECT_FALSE(issues[0].blocking);
}

// Covers the three kinds of note overlap advice. A kind is given at most once per track, and two
// kinds may appear together, same pitch before monophonic.
TEST(SongValidation, NoteOverlapsAdviseOncePerTrack)
{
    struct Case {
        const char* name;
        std::int32_t role;
        std::vector<Note> notes;
        std::vector<std::string> advice; // after the track name
    };
    // The cross-region text needs two notes that both have a region and whose regions differ; if
    // either note is loose, the plain text is used. Roles 3 and 5 count as monophonic here, role 6
    // does not. In the unsorted case the two notes at 0 overlap, while 62 starts at 960 as they
    // end. The note with velocity 0 would overlap at 480, but it is skipped.
    const std::vector<Case> cases = {
        {"two overlaps in one region, one finding",
         6,
         {note(0, 960, 60, "", "r"), note(480, 960, 60, "", "r"), note(600, 960, 60, "", "r")},
         {samePitch}},
        {"the same overlap across two regions",
         6,
         {note(0, 960, 60, "", "r1"), note(480, 960, 60, "", "r2")},
         {crossRegion}},
        {"a region note over a loose note", 6, {note(0, 960, 60), note(480, 960, 60, "", "r2")}, {samePitch}},
        {"a loose note over a region note", 6, {note(0, 960, 60, "", "r1"), note(480, 960, 60)}, {samePitch}},
        {"touching notes do not overlap", 6, {note(0, 960, 60), note(960, 960, 60)}, {}},
        {"a bass chord", 3, {note(0, 960, 36), note(0, 960, 40), note(0, 960, 43)}, {monophonic}},
        {"a pad chord", 6, {note(0, 960, 36), note(0, 960, 40), note(0, 960, 43)}, {}},
        {"unsorted notes are examined in time order",
         5,
         {note(960, 480, 62), note(0, 960, 60), note(0, 960, 60)},
         {samePitch, monophonic}},
        {"invalid notes take no part",
         3,
         {note(0, 960, 60), Note{.startTick = 480, .lengthTicks = 960, .pitch = 60, .velocity = 0}},
         {}},
    };
    for (const Case& c : cases) {
        Song song = validSong(8);
        song.tracks[0].role = c.role;
        song.tracks[0].notes = c.notes;
        std::vector<std::string> expected;
        for (const std::string& advice : c.advice)
            expected.push_back("Lead" + advice);
        // Blocking findings are filtered out, so the zero-velocity case still expects an empty
        // list although that note is reported as invalid.
        std::vector<std::string> advisory;
        for (const SongIssue& issue : validateSong(song))
            if (!issue.blocking)
                advisory.push_back(issue.message);
        EXPECT_EQ(advisory, expected) << c.name;
    }
}

TEST(SongValidation, InvalidNotesAreReportedOncePerTrack)
{
    Song song = validSong(2);
    // Two bars end at tick 7680. The third note runs to 8000, and the others fail on velocity,
    // length, a negative start and pitch 128. Only the last note is valid, yet the five faults
    // make one finding.
    song.tracks[0].notes = {Note{.velocity = 0}, Note{.lengthTicks = 0}, note(7000, 1000, 60),
                            note(-1, 10, 60),    note(0, 10, 128),       note(0, 10, 60)};
    EXPECT_EQ(blockingMessages(validateSong(song)),
              std::vector<std::string>{"Lead: a note has invalid pitch, velocity, duration, or song boundaries."});
    // The length is 7680, the full song, so the end of a note is compared inclusively.
    song.tracks[0].notes = {note(0, 2 * 3840, 60)};
    EXPECT_TRUE(validateSong(song).empty()) << "a note may end exactly at the song's end";
}

// A failure of routing hides the automation and frozen-pair failures of the same
// group; the sampler, kit and pattern validators still report.
TEST(SongValidation, AFailingGroupHidesOnlyItsOwnLaterValidators)
{
    Song song = validSong(8);
    song.tracks[0].outputId = "nowhere";
    // The lane without an id and the incomplete frozen pair are faults as well, but neither
    // appears in the expected list, because the bad output stops their group first.
    song.automationLanes.push_back(AutomationLane{.id = "", .targetId = "t1"});
    song.frozenTracks.push_back(FrozenTrackPair{.id = "f"});
    song.tracks[0].sampler = SamplerSettings{.type = 5};
    song.tracks[0].kitPadNote = 36;
    song.tracks[0].midiClips.push_back(placement("c", "missing", 0, 3840));
    EXPECT_EQ(
        messages(validateSong(song)),
        (std::vector<std::string>{"A routing connection references a missing destination.", "Unknown sampler type.",
                                  "An independent track cannot retain a shared pad binding.",
                                  messageOf([&] { validatePatterns(song); })}));

    // Once the output is valid, its message must give way to another finding at the front. The
    // exact text is left open, since only the uncovering is tested.
    song.tracks[0].outputId.clear();
    const auto issues = messages(validateSong(song));
    ASSERT_GE(issues.size(), 1u);
    EXPECT_NE(issues[0], "A routing connection references a missing destination.");
}

TEST(SongValidation, ARefusedMeterIsAFindingNotAnException)
{
    Song song = validSong(8);
    song.meters = {MeterPoint{.tick = 0, .numerator = 4, .denominator = 3}};
    // Without this the bar count would not depend on the meters. With it, the refusal of the
    // denominator 3 happens while validateSong works out the song's length, and it has to be
    // turned into a finding there.
    song.explicitLengthTicks = 8 * 3840; // the bar count now needs the meter map
    std::vector<SongIssue> issues;
    ASSERT_NO_THROW(issues = validateSong(song));
    const std::string meterMessage = messageOf([&] { MeterMap map(song.meters); });
    ASSERT_NE(meterMessage, "(passed)");
    const auto blocking = blockingMessages(issues);
    // The message is searched for in the whole list because other checks may report something too
    // when the meter is refused.
    EXPECT_NE(std::find(blocking.begin(), blocking.end(), meterMessage), blocking.end());
}

TEST(SongValidation, RoleNames)
{
    // Roles 0 to 7 have names. The values 8 and -1 lie just outside on either side and must give
    // "Unknown" instead of reading past a table.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "Kick"},      {1, "Snare & fills"}, {2, "Hats & cymbals"}, {3, "Bass"},    {4, "Chords"},
        {5, "Lead hook"}, {6, "Pad"},           {7, "Arpeggio"},       {8, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& [role, name] : cases)
        EXPECT_EQ(trackRoleName(role), name) << role;
}

} // namespace
} // namespace velmora
