// The track folder value: validation against a song and alone, the flat default
// organisation, and the rows the track list shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/folders/track_folder_state.h"
#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using Kind = TrackFolderChild::Kind;

// Distinct, nonzero lowercase UUIDs. The number is raised by one and printed in hex, so
// folderId(128), the last of 129 folders, ends in 000000000081.
std::string folderId(int number)
{
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", number + 1);
    return text;
}

// The number in each identity is the track's index in the song, which makes the expected
// trackIndex of a row easy to read off: track-3 has index 3.
Song songWithTracks(int count)
{
    Song song;
    for (int i = 0; i < count; ++i) {
        Track track;
        track.id = "track-" + std::to_string(i);
        song.tracks.push_back(track);
    }
    return song;
}

TrackFolderChild trackEntry(const std::string& id)
{
    return {Kind::track, id};
}
TrackFolderChild folderEntry(const std::string& id)
{
    return {Kind::folder, id};
}

// Returns the sentence of the refusal, or an empty string for a valid state. A null song leaves
// out the comparison with real tracks, so only rules that the state can break by itself are
// checked.
std::string failureOf(const TrackFolderState& state, const Song* song)
{
    return tests::refusalOf<TrackFolderError>([&] { validateStructure(state, song); }, "");
}

// Nested folders f0 > f1 > ... > f(levels-1), the last one holding the song's tracks.
TrackFolderState nested(int levels, const Song& song)
{
    // Needs at least one level: the root entry always refers to folder 0, which exists only if the
    // loop runs.
    TrackFolderState state;
    state.roots.push_back(folderEntry(folderId(0)));
    for (int level = 0; level < levels; ++level) {
        TrackFolder folder{folderId(level), "Level " + std::to_string(level), {}};
        // Every folder but the last holds just the next one. With three levels, f0 lists f1, f1
        // lists f2, and f2 lists all tracks, so the state still covers the song.
        if (level + 1 < levels)
            folder.children.push_back(folderEntry(folderId(level + 1)));
        else
            for (const auto& track : song.tracks)
                folder.children.push_back(trackEntry(track.id));
        state.folders.push_back(folder);
    }
    return state;
}

TEST(TrackFolderState, FlatOrganisationValidatesAndListsEveryTrackInOrder)
{
    const Song song = songWithTracks(5);
    const TrackFolderState state = makeTrackFolderState(song);
    EXPECT_NO_THROW(validateTrackFolderState(state, song));
    // Row order, depth 0 and the index into the song are all checked, since a flat organisation
    // has to look exactly like the plain track list.
    const auto rows = trackFolderRows(state, song, false);
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].kind, Kind::track);
        EXPECT_EQ(rows[i].depth, 0u);
        EXPECT_EQ(rows[i].trackIndex, i);
        EXPECT_EQ(rows[i].id, song.tracks[i].id);
    }
}

TEST(TrackFolderState, RefusesBrokenStructuresWithTheirSentences)
{
    // The single song shared by the cases. Most of them start from its flat state, which is valid,
    // and then add one fault, so the sentence can be traced to that fault.
    const Song two = songWithTracks(2);
    struct Case {
        const char* name;
        TrackFolderState state;
        // False passes no song to the validation, which allows entries for tracks that no song
        // contains.
        bool withSong;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"empty state, tracks in song", {}, true, "Folder organization does not cover every musical track."});
    {
        TrackFolderState s = makeTrackFolderState(two);
        // The folder is in the list but no root or folder refers to it, so walking down from the
        // roots never meets it.
        s.folders.push_back({folderId(1), "Lost", {}});
        cases.push_back({"unreachable folder", s, true, "Folder contains unreachable or cyclic children."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        // Each of the two folders is referenced exactly once, so counting memberships finds
        // nothing wrong. Only the walk from the roots shows that neither can be reached.
        s.folders.push_back({folderId(1), "A", {folderEntry(folderId(2))}});
        s.folders.push_back({folderId(2), "B", {folderEntry(folderId(1))}});
        cases.push_back({"two folders listing each other", s, true, "Folder contains unreachable or cyclic children."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        // Here the folder is reachable, but it is listed twice, at the root and among its own
        // children. That is why the membership sentence appears and not the one for unreachable
        // folders.
        s.roots.push_back(folderEntry(folderId(1)));
        s.folders.push_back({folderId(1), "Self", {folderEntry(folderId(1))}});
        cases.push_back({"folder inside itself", s, true, "Folder membership is duplicated or cyclic."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        s.roots.push_back(folderEntry(folderId(2)));
        // No cycle is involved: A and B both list the third folder, and one folder may have only
        // one parent.
        s.folders.push_back({folderId(1), "A", {folderEntry(folderId(3))}});
        s.folders.push_back({folderId(2), "B", {folderEntry(folderId(3))}});
        s.folders.push_back({folderId(3), "Shared", {}});
        cases.push_back({"folder in two lists", s, true, "Folder membership is duplicated or cyclic."});
    }
    cases.push_back({"nine nested levels", nested(9, two), true, "Track folders exceed eight nested levels."});
    {
        TrackFolderState s = makeTrackFolderState(two);
        // Each folder is listed at the root and is valid by itself, leaving the count as the only
        // fault. The test of the limits accepts 128.
        for (int i = 0; i < 129; ++i) {
            s.roots.push_back(folderEntry(folderId(i)));
            s.folders.push_back({folderId(i), "F", {}});
        }
        cases.push_back({"129 folders", s, true, "Too many track folders."});
    }
    {
        TrackFolderState s;
        // All entries are tracks, yet the sentence speaks of folders, because the size of the root
        // list is judged by the same rule. It also comes before the track count, which 257 tracks
        // would break as well.
        for (int i = 0; i < 257; ++i)
            s.roots.push_back(trackEntry("t" + std::to_string(i)));
        cases.push_back({"257 roots", s, false, "Too many track folders."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        // The shape and the digits are right, so this value gets a sentence of its own.
        s.roots.push_back(folderEntry("00000000-0000-0000-0000-000000000000"));
        s.folders.push_back({"00000000-0000-0000-0000-000000000000", "Zero", {}});
        cases.push_back({"zero UUID", s, true, "Folder UUID cannot be zero."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        // Length and dashes fit and only the digit A is wrong, which is reported differently from
        // a wrong shape as in the next case. Neither folder is listed at the root, so the identity
        // is evidently checked before reachability.
        s.folders.push_back({"00000000-0000-4000-8000-00000000000A", "Upper", {}});
        cases.push_back({"upper-case digit", s, true, "Invalid folder UUID."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.folders.push_back({"0000000000004000800000000000000a", "No dashes", {}});
        cases.push_back({"no dashes", s, true, "Folder identity must be a lowercase UUID."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        s.folders.push_back({folderId(1), std::string(1025, 'n'), {}});
        cases.push_back({"1025-byte name", s, true, "Invalid folder identity or name."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        // The length is passed explicitly because a plain C string would end at the NUL, leaving
        // the valid name "a" and nothing to refuse.
        s.folders.push_back({folderId(1), std::string("a\0b", 3), {}});
        cases.push_back({"NUL in name", s, true, "Invalid folder identity or name."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        // C0 AF spells the slash, U+002F, in two bytes where one is enough; UTF-8 forbids such
        // longer forms.
        s.folders.push_back({folderId(1), "\xC0\xAF", {}});
        cases.push_back({"overlong UTF-8 name", s, true, "Invalid folder identity or name."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        // These three bytes would decode to U+D800, a surrogate, which is not a character UTF-8
        // may encode.
        s.folders.push_back({folderId(1), "\xED\xA0\x80", {}});
        cases.push_back({"surrogate in name", s, true, "Invalid folder identity or name."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.collapsed.insert(folderId(7));
        cases.push_back({"collapsed without folder", s, true, "Collapsed folder no longer exists."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(trackEntry("ghost"));
        cases.push_back({"missing track", s, true, "Folder references a missing musical track."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(4)));
        cases.push_back({"missing folder", s, true, "Folder references a missing folder."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        s.roots.push_back(folderEntry(folderId(1)));
        // One root entry and two folders with the same identity: the list itself is at fault, not
        // the number of references.
        s.folders.push_back({folderId(1), "A", {}});
        s.folders.push_back({folderId(1), "B", {}});
        cases.push_back({"duplicate folder identity", s, true, "Duplicate folder identity."});
    }
    {
        TrackFolderState s = makeTrackFolderState(two);
        // A value that is neither track nor folder, made by a cast because the named kinds cannot
        // express it.
        s.roots.push_back(TrackFolderChild{static_cast<Kind>(7), "x"});
        cases.push_back({"unknown kind", s, true, "Unknown folder child kind."});
    }
    {
        TrackFolderState s;
        // Without a song, the repeated entry has to be noticed by comparing the state's own lists.
        s.roots.push_back(trackEntry("same"));
        s.roots.push_back(trackEntry("same"));
        cases.push_back({"track twice without song", s, false, "A track belongs to more than one folder."});
    }
    {
        TrackFolderState s;
        // The identities are all different, so only their number can be refused. The limit applies
        // even when no song is given.
        for (int i = 0; i < 65; ++i)
            s.roots.push_back(trackEntry("t" + std::to_string(i)));
        cases.push_back({"65 tracks", s, false, "Folder track count exceeds the project limit."});
    }

    // The case name is added to the failure message, since several cases expect the same sentence.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.state, c.withSong ? &two : nullptr), c.expected) << c.name;

    Song duplicated = songWithTracks(2);
    // The fault is in the song this time. The flat state built from it lists the same track twice
    // too, but the sentence names the song's tracks, so those are checked before the state's
    // entries.
    duplicated.tracks[1].id = duplicated.tracks[0].id;
    EXPECT_EQ(failureOf(makeTrackFolderState(duplicated), &duplicated), "Duplicate musical track identity.");
}

TEST(TrackFolderState, AcceptsTheLimitsThemselves)
{
    const Song song = songWithTracks(3);
    EXPECT_EQ(failureOf(nested(8, song), &song), "");
    const auto rows = trackFolderRows(nested(8, song), song, true);
    // The folders have depths 0 to 7, and a track is one deeper than the folder that holds it.
    // Asking for all rows makes the last row such a track.
    EXPECT_EQ(rows.back().depth, 8u); // the tracks inside the eighth folder

    TrackFolderState many = makeTrackFolderState(song);
    for (int i = 0; i < 128; ++i) {
        // The first folder also carries a name of 1024 bytes, so the longest name and the highest
        // folder count are accepted together.
        many.roots.push_back(folderEntry(folderId(i)));
        many.folders.push_back({folderId(i), i == 0 ? std::string(1024, 'n') : "F", {}});
    }
    EXPECT_EQ(failureOf(many, &song), "");

    TrackFolderState orphanTracks;
    // An entry can only be called missing when there is a song to look it up in.
    orphanTracks.roots = {trackEntry("not-in-any-song")};
    EXPECT_EQ(failureOf(orphanTracks, nullptr), "");
    EXPECT_EQ(failureOf(TrackFolderState{}, nullptr), "");
    const Song empty;
    // An empty state is complete for a song without tracks, whereas the same state is refused for
    // a song with two.
    EXPECT_EQ(failureOf(TrackFolderState{}, &empty), "");
}

TEST(TrackFolderState, CollapsedFolderHidesItsSubtreeUnlessAskedFor)
{
    const Song song = songWithTracks(4);
    TrackFolderState state;
    // The root order differs from the song's on purpose: rows must follow the folders, while
    // trackIndex keeps pointing to the place in the song.
    state.roots = {trackEntry("track-3"), folderEntry(folderId(1)), trackEntry("track-0")};
    state.folders.push_back({folderId(1), "Drums", {trackEntry("track-2"), folderEntry(folderId(2))}});
    state.folders.push_back({folderId(2), "Toms", {trackEntry("track-1")}});
    state.collapsed.insert(folderId(1));

    // The collapsed folder keeps its own row; its track, the inner folder and that folder's track
    // are left out. Folder rows carry -1 because they stand for no track.
    const auto shown = trackFolderRows(state, song, false);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], (TrackFolderRow{Kind::track, "track-3", 0, 3}));
    EXPECT_EQ(shown[1], (TrackFolderRow{Kind::folder, folderId(1), 0, -1}));
    EXPECT_EQ(shown[2], (TrackFolderRow{Kind::track, "track-0", 0, 0}));

    const auto all = trackFolderRows(state, song, true);
    // With true the collapsed set is ignored. Depth grows by one per folder: track-2 and the inner
    // folder are at 1, track-1 is at 2, and track-0 returns to 0.
    const std::vector<TrackFolderRow> expected{{Kind::track, "track-3", 0, 3}, {Kind::folder, folderId(1), 0, -1},
                                               {Kind::track, "track-2", 1, 2}, {Kind::folder, folderId(2), 1, -1},
                                               {Kind::track, "track-1", 2, 1}, {Kind::track, "track-0", 0, 0}};
    EXPECT_EQ(all, expected);

    TrackFolderState broken = state;
    // Drops track-0, so the state no longer covers the song. The rows are refused altogether
    // instead of being built with a track left out.
    broken.roots.pop_back();
    EXPECT_THROW(trackFolderRows(broken, song, true), TrackFolderError);
}

TEST(TrackFolderState, EqualityComparesEveryMemberInOrder)
{
    const Song song = songWithTracks(2);
    TrackFolderState a = makeTrackFolderState(song);
    TrackFolderState b = a;
    EXPECT_EQ(a, b);
    // Both states hold the same entries, so only a comparison that respects order tells them
    // apart.
    std::swap(b.roots[0], b.roots[1]);
    EXPECT_NE(a, b);
    b = a;
    // The new folders share identity and position and differ in name alone; giving them the same
    // name makes the states equal again.
    a.folders.push_back({folderId(1), "A", {}});
    b.folders.push_back({folderId(1), "B", {}});
    EXPECT_NE(a, b);
    b.folders.back().name = "A";
    EXPECT_EQ(a, b);
    // Collapsing is part of the value, so two states with identical folders still differ by it.
    b.collapsed.insert(folderId(1));
    EXPECT_NE(a, b);
    EXPECT_NE(a.findFolder(folderId(1)), nullptr);
    // An unknown identity gives a null pointer, not an exception, so callers have to test the
    // result before using it.
    EXPECT_EQ(a.findFolder(folderId(2)), nullptr);
}

} // namespace
} // namespace velmora
