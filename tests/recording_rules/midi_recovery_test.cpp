/*
 * Checks how a take that cannot stay in its project is turned into a small project of its own. One
 * shared source song feeds makeMidiRecoverySong, whose result is inspected in memory first. Then
 * the target path is checked against a real scratch folder, and at last the song is written to
 * disk and opened again. Refusals arrive as exceptions and are compared by their full text, where
 * an empty text means that nothing was thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "instruments/sampler/starter_kits.h"
#include "project_format/project_package_open.h"
#include "recording_rules/midi_recovery.h"
#include "tests/recording_rules/take_fixture.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

// Keeps the song's order, so comparing the result checks which tracks are there and how they are
// arranged.
std::vector<std::string> trackIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const Track& track : song.tracks)
        ids.push_back(track.id);
    return ids;
}

// "keys" plays through bus "drums bus", which sends to return "verb"; a second bus is
// unrelated. "bass" is a kit with the drum parts "snare" and "kick".
Song recoverySource()
{
    // The indexes below rely on the fixture's three tracks: "keys" at 0 and "bass" at 2. Anything
    // pushed later starts at index 3.
    Song song = clipSong();
    RoutingNode bus;
    bus.id = "keys-bus";
    Send toVerb;
    toVerb.id = "send-verb";
    toVerb.targetId = "verb";
    bus.sends = {toVerb};
    RoutingNode verb;
    verb.id = "verb";
    verb.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    RoutingNode other;
    other.id = "other-bus";
    // The bus comes before its return, and the first test expects the two kept nodes in this same
    // order.
    song.routingNodes = {bus, verb, other};
    song.tracks[0].outputId = "keys-bus";
    // A gain of 0.5 differs from unity, so finding it on the recovery track shows that the setting
    // was copied.
    song.tracks[0].gain = 0.5f;
    song.tracks[0].soloed = true;
    addPatternTo(song, "p1");
    addMidiClip(song, 0, "keys-clip", 0);
    song.tracks[2].sharedKit = true;
    // The kit must be set before the loop, which dereferences sampler to read each pad's note.
    song.tracks[2].sampler = starterDrumKit();
    song.tracks[2].midiClips.clear();
    // "snare" lands at track 3 and "kick" at track 4, while their pads are 1 and 0, so track order
    // and pad order differ.
    for (const auto& [id, pad] : {std::pair<std::string, int>{"snare", 1}, {"kick", 0}}) {
        Track part = unityMidiTrack(id, id == "snare" ? "Snare" : "Kick");
        part.sharedKitOwnerId = "bass";
        part.kitPadNote = song.tracks[2].sampler->pads.at(static_cast<std::size_t>(pad)).note;
        // Growing the vector can move the tracks, so each pass reaches the kit by index and holds
        // no reference to it.
        song.tracks.push_back(part);
    }
    // One marker in the source gives the check for empty markers something to prove.
    song.markers.resize(1);
    return song;
}

TEST(MidiRecoverySong, KeepsOnlyTheArmedTracksSoundPathWithTheTakeOnIt)
{
    const Song source = recoverySource();
    const std::vector<Note> notes = {takeNote(3840, 480, 60), takeNote(4320, 480, 64)};

    // The final argument matches the tick of the first note, 3840, one bar into the song.
    const Song keys = makeMidiRecoverySong(source, source.tracks[0], notes, {}, {}, 3840);
    EXPECT_EQ(keys.title, "Keys recorded take");
    EXPECT_EQ(keys.arrangementBars, source.barCount());
    EXPECT_TRUE(keys.markers.empty());
    // "keys-bus" stays as the track's output and "verb" because that bus sends to it; "other-bus"
    // drops out. The assertion stops the test before the two indexed reads if the count is off.
    ASSERT_EQ(keys.routingNodes.size(), 2u);
    EXPECT_EQ(keys.routingNodes[0].id, "keys-bus");
    EXPECT_EQ(keys.routingNodes[1].id, "verb");
    // The armed track itself goes; one new track copies its sound and holds the take.
    ASSERT_EQ(keys.tracks.size(), 1u);
    const Track& take = keys.tracks[0];
    EXPECT_NE(take.id, "keys");
    EXPECT_EQ(take.outputId, "keys-bus");
    EXPECT_FLOAT_EQ(take.gain, 0.5f);
    ASSERT_EQ(take.midiClips.size(), 1u);
    const MidiPattern* pattern = keys.findPattern(take.midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    // One pattern in total means that the take's clip brought its own and source patterns were not
    // carried along.
    EXPECT_EQ(keys.patterns.size(), 1u);
    EXPECT_EQ(pattern->notes.size(), 2u);

    // The armed track is passed apart from the song, so a changed copy is enough to show that an
    // empty name falls back to "MIDI" in the title.
    Track unnamed = source.tracks[0];
    unnamed.name.clear();
    EXPECT_EQ(makeMidiRecoverySong(source, unnamed, notes, {}, {}, 3840).title, "MIDI recorded take");
}

TEST(MidiRecoverySong, ADrumPartKeepsItsKitAndSiblingsAndTakesTheTakeItself)
{
    const Song source = recoverySource();
    const Track& snare = source.tracks[3];
    const Song drums = makeMidiRecoverySong(source, snare, {takeNote(0, 240, 38)}, {}, {}, 0);
    // The kit track and both parts keep their source order, and "keys" is gone because it has no
    // share in the kit's sound.
    EXPECT_EQ(trackIds(drums), (std::vector<std::string>{"bass", "snare", "kick"}));
    EXPECT_TRUE(drums.routingNodes.empty());
    // Unlike the "keys" case, no new track is made: the clip sits on "snare" itself, and the kit
    // and "kick" come along without clips.
    EXPECT_EQ(drums.tracks[1].midiClips.size(), 1u);
    EXPECT_TRUE(drums.tracks[2].midiClips.empty());
    EXPECT_TRUE(drums.tracks[0].midiClips.empty());

    // A part whose kit track is gone cannot hold the take on its own.
    Song orphaned = source;
    std::erase_if(orphaned.tracks, [](const Track& track) { return track.id == "snare"; });
    Track stray = snare;
    // The song now has no "snare", and no track carries the id "stray" either, so the part handed
    // in has no counterpart there. The kit track "bass" is still present.
    stray.id = "stray";
    EXPECT_EQ(refusalText<std::invalid_argument>(
                  [&] { makeMidiRecoverySong(orphaned, stray, {takeNote(0, 240, 38)}, {}, {}, 0); }),
              "The shared pad is unavailable for recovery. The take is retained.");
}

TEST(MidiRecoveryFilename, NeverAnExistingNameNorOneInsideTheSource)
{
    ScratchFolder folder;
    const auto source = folder / "Song.vlmp";
    std::filesystem::create_directories(source / "Media");
    // The temporary stream closes at the end of the statement, so the file is on disk before any
    // path is checked.
    std::ofstream(folder / "taken.vlmp") << "x";
    std::filesystem::create_directory(folder / "folder.vlmp");
    // The link's target does not exist. A test that follows links would call this name free, so
    // the link itself has to count as taken.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.vlmp");
    // Gives the package a second path that does not contain "Song.vlmp". Comparing path text alone
    // would miss that both lead to the same folder.
    std::filesystem::create_directory_symlink(source, folder / "Alias");

    const std::string taken = "The recovery filename already exists. Choose a new filename to preserve both projects.";
    const std::string inside = "Choose a new recovery filename outside the original project.";
    struct Case {
        const char* name;
        std::filesystem::path path;
        // Empty when the path is to be accepted.
        std::string refusal;
    };
    const Case cases[] = {
        {"a fresh name beside the source", folder / "take.vlmp", ""},
        {"an existing file", folder / "taken.vlmp", taken},
        {"an existing folder", folder / "folder.vlmp", taken},
        {"a dangling link", folder / "dangling.vlmp", taken},
        {"inside the package", source / "Media" / "take.vlmp", inside},
        {"inside through a link to the package", folder / "Alias" / "take.vlmp", inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalText<std::runtime_error>([&] { checkMidiRecoveryFilename(c.path, source); }), c.refusal);
    }
    // Without a source project there is no folder to stay out of, so the same kind of path inside
    // the package is accepted.
    EXPECT_EQ(refusalText<std::runtime_error>([&] { checkMidiRecoveryFilename(source / "x.vlmp", std::nullopt); }), "");
}

TEST(MidiRecoveryProject, WritesANewProjectOrNothingAtAll)
{
    ScratchFolder folder;
    const Song source = recoverySource();
    const Song recovery = makeMidiRecoverySong(source, source.tracks[0], {takeNote(0, 480, 60)}, {}, {}, 0);

    const auto path = folder / "take.vlmp";
    // The last argument is a callback that can stop the write by throwing; an empty one lets it
    // run through.
    const auto receipt = writeMidiRecoveryProject(recovery, path, std::nullopt, [] {});
    EXPECT_TRUE(receipt.package);
    const Song reopened = openProjectPackage(path);
    EXPECT_EQ(reopened.tracks.size(), 1u);
    EXPECT_EQ(reopened.title, "Keys recorded take");

    // A second save under the same name and a cancelled one write nothing.
    EXPECT_EQ(refusalText<std::runtime_error>([&] { writeMidiRecoveryProject(recovery, path, std::nullopt, [] {}); }),
              "The recovery filename already exists. Choose a new filename to preserve both projects.");
    int checks = 0;
    const auto cancelAtPublication = [&checks] {
        // The first call counts to 1 and passes; the second counts to 2 and throws, which ends the
        // write at its second check. The counter is captured by reference, so it lasts between
        // calls.
        if (++checks == 2)
            throw std::runtime_error("stopped");
    };
    EXPECT_EQ(refusalText<std::runtime_error>(
                  [&] { writeMidiRecoveryProject(recovery, folder / "late.vlmp", std::nullopt, cancelAtPublication); }),
              "stopped");
    std::size_t entries = 0;
    // Counts direct children only, so a package that is a folder adds one entry whatever it holds.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path))
        ++entries;
    EXPECT_EQ(entries, 1u); // only take.vlmp; no staging folder stays behind
}

} // namespace
} // namespace velmora::tests
