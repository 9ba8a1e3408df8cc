// Folder edits: grouping, moving, removing, renaming, collapsing, and the
// reconciliation that follows the song's tracks. A refused edit leaves the state as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/folders/track_folder_edits.h"
#include "model/song.h"

namespace velmora {
namespace {

using Kind = TrackFolderChild::Kind;

// Distinct lowercase UUIDs for small numbers; folderId(1) ends in 000000000002 because the number
// is raised by one.
std::string folderId(int number)
{
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", number + 1);
    return text;
}

// Sets nothing but the identities, which is all that ties a folder state to its song in these
// tests. The list is taken by value so that each string can be moved out of it.
Song songWithTracks(std::vector<std::string> ids)
{
    Song song;
    for (auto& id : ids) {
        Track track;
        track.id = std::move(id);
        song.tracks.push_back(track);
    }
    return song;
}

TrackFolderChild t(const std::string& id)
{
    return {Kind::track, id};
}
TrackFolderChild f(const std::string& id)
{
    return {Kind::folder, id};
}

// Runs an edit that is expected to fail and returns its sentence, or an empty string if it went
// through. On a refusal the state is compared with a copy taken beforehand, so every refusal
// tested this way also proves that nothing was half applied. Exceptions of other types pass
// through and fail the test.
std::string refusal(TrackFolderState& state, const std::function<void(TrackFolderState&)>& edit)
{
    const TrackFolderState before = state;
    try {
        edit(state);
    } catch (const TrackFolderError& error) {
        EXPECT_EQ(state, before) << "a refused edit changed the state";
        return error.what();
    }
    return "";
}

class TrackFolderEdits : public ::testing::Test {
protected:
    // Must stay declared before state, which is built from it: members are initialised in
    // declaration order.
    Song song = songWithTracks({"A", "B", "C", "D"});
    TrackFolderState state = makeTrackFolderState(song);
};

TEST_F(TrackFolderEdits, GroupingKeepsParentOrderAndTakesTheFirstItemsPlace)
{
    // C is passed first, so the new folder goes where C stood. C had index 2, and taking A out
    // from in front of it leaves index 1, between B and D. The children are stored as A, C, the
    // order they had in the parent, not the order in which they were passed.
    groupIntoTrackFolder(state, song, folderId(1), "Group", {t("C"), t("A")});
    EXPECT_EQ(state.roots, (std::vector<TrackFolderChild>{t("B"), f(folderId(1)), t("D")}));
    ASSERT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.folders[0].children, (std::vector<TrackFolderChild>{t("A"), t("C")}));

    // Grouping inside a folder inserts into that folder.
    groupIntoTrackFolder(state, song, folderId(2), "Inner", {t("C")});
    EXPECT_EQ(state.folders[0].children, (std::vector<TrackFolderChild>{t("A"), f(folderId(2))}));
    EXPECT_EQ(state.folders[1].children, (std::vector<TrackFolderChild>{t("C")}));

    // With nothing selected there is no parent or position to take over, so the folder goes to the
    // end of the roots.
    groupIntoTrackFolder(state, song, folderId(3), "Empty", {});
    EXPECT_EQ(state.roots.back(), f(folderId(3)));
    EXPECT_TRUE(state.folders.back().children.empty());
}

TEST_F(TrackFolderEdits, GroupingRefusals)
{
    // Puts A inside a folder while B stays at the root, which gives the first refusal two items
    // with different parents. Since refused edits leave no trace, all the cases below start from
    // this same state.
    groupIntoTrackFolder(state, song, folderId(1), "Group", {t("A")});
    EXPECT_EQ(refusal(state,
                      [&](auto& s) {
                          groupIntoTrackFolder(s, song, folderId(2), "X", {t("A"), t("B")});
                      }),
              "Group items from the same parent folder.");
    EXPECT_EQ(refusal(state,
                      [&](auto& s) {
                          groupIntoTrackFolder(s, song, folderId(2), "X", {t("B"), t("B")});
                      }),
              "Select each item once.");
    EXPECT_EQ(refusal(state, [&](auto& s) { groupIntoTrackFolder(s, song, folderId(2), "X", {t("Z")}); }),
              "Folder item no longer exists.");
    EXPECT_EQ(refusal(state, [&](auto& s) { groupIntoTrackFolder(s, song, folderId(1), "X", {}); }),
              "Folder identity already exists.");
    // 1025 bytes is one more than the longest folder name that validation accepts.
    EXPECT_EQ(refusal(state, [&](auto& s) { groupIntoTrackFolder(s, song, folderId(2), std::string(1025, 'x'), {}); }),
              "Invalid folder identity or name.");
    EXPECT_EQ(refusal(state, [&](auto& s) { groupIntoTrackFolder(s, song, "not-a-uuid", "X", {}); }),
              "Folder identity must be a lowercase UUID.");
}

TEST_F(TrackFolderEdits, GroupingTheOnlyTrackAtDepthSevenExceedsEightLevels)
{
    // Folders 0..7 nested, track A in the innermost (a folder at depth 7).
    TrackFolderState deep;
    // B, C and D stay at the root because a valid state has to list every track of the song.
    deep.roots = {f(folderId(0)), t("B"), t("C"), t("D")};
    for (int level = 0; level < 8; ++level)
        deep.folders.push_back({folderId(level), "L", {level < 7 ? f(folderId(level + 1)) : t("A")}});
    // Proves that eight levels are accepted, so the refusal below comes from the ninth level that
    // grouping would add. Identity 20 is not used by any of the nested folders, which rules out
    // the duplicate identity sentence.
    validateTrackFolderState(deep, song);
    EXPECT_EQ(refusal(deep, [&](auto& s) { groupIntoTrackFolder(s, song, folderId(20), "Too deep", {t("A")}); }),
              "Track folders exceed eight nested levels.");
}

TEST_F(TrackFolderEdits, MovingCountsPositionsAfterTheItemIsTakenOut)
{
    TrackFolderState three = makeTrackFolderState(songWithTracks({"A", "B", "C"}));
    const Song abc = songWithTracks({"A", "B", "C"});
    // An empty destination means the roots. With A taken out, B and C remain, so position 2 is the
    // end of the list; counted before the removal it would have been the place in front of nothing
    // but C's successor.
    insertTrackFolderItem(three, abc, t("A"), "", 2);
    EXPECT_EQ(three.roots, (std::vector<TrackFolderChild>{t("B"), t("C"), t("A")}));
    // Position 3 lies beyond the two items that remain once A is out. The highest position allowed
    // equals the number of remaining items.
    EXPECT_EQ(refusal(three, [&](auto& s) { insertTrackFolderItem(s, abc, t("A"), "", 3); }),
              "Folder insertion is outside its children.");
    EXPECT_EQ(refusal(three, [&](auto& s) { insertTrackFolderItem(s, abc, t("A"), folderId(9), 0); }),
              "Destination folder no longer exists.");

    // Grouping A twice leaves Outer holding Inner and Inner holding A, the nesting the next case
    // needs.
    groupIntoTrackFolder(state, song, folderId(1), "Outer", {t("A")});
    groupIntoTrackFolder(state, song, folderId(2), "Inner", {t("A")});
    // Outer would leave the roots and end up inside its own descendant. The two folders would then
    // be reachable only from each other, which is the condition the sentence describes.
    EXPECT_EQ(refusal(state, [&](auto& s) { insertTrackFolderItem(s, song, f(folderId(1)), folderId(2), 0); }),
              "Folder contains unreachable or cyclic children.");
    insertTrackFolderItem(state, song, t("D"), folderId(2), 0);
    EXPECT_EQ(state.findFolder(folderId(2))->children, (std::vector<TrackFolderChild>{t("D"), t("A")}));
}

TEST_F(TrackFolderEdits, RemovingDissolvesInPlaceAndForgetsCollapse)
{
    groupIntoTrackFolder(state, song, folderId(1), "Middle", {t("B"), t("C")});
    setTrackFolderCollapsed(state, song, folderId(1), true);
    setTrackFolderCollapsed(state, song, folderId(1), true); // already collapsed: no change
    EXPECT_EQ(state.collapsed.size(), 1u);
    removeTrackFolder(state, song, folderId(1));
    // Comparing with the flat state checks three things at once: B and C are back between A and D,
    // the folder is gone from the list, and its identity is no longer in the collapsed set, which
    // validation would refuse.
    EXPECT_EQ(state, makeTrackFolderState(song));
}

TEST_F(TrackFolderEdits, RenameCollapseAndRemoveRefuseAMissingFolder)
{
    EXPECT_EQ(refusal(state, [&](auto& s) { renameTrackFolder(s, song, folderId(5), "X"); }),
              "Folder no longer exists.");
    EXPECT_EQ(refusal(state, [&](auto& s) { setTrackFolderCollapsed(s, song, folderId(5), true); }),
              "Folder no longer exists.");
    EXPECT_EQ(refusal(state, [&](auto& s) { removeTrackFolder(s, song, folderId(5)); }), "Folder no longer exists.");

    // An empty folder is enough here, as renaming and collapsing do not depend on children.
    groupIntoTrackFolder(state, song, folderId(1), "Old", {});
    renameTrackFolder(state, song, folderId(1), "New");
    EXPECT_EQ(state.findFolder(folderId(1))->name, "New");
    EXPECT_EQ(refusal(state, [&](auto& s) { renameTrackFolder(s, song, folderId(1), ""); }),
              "Invalid folder identity or name.");
    setTrackFolderCollapsed(state, song, folderId(1), true);
    setTrackFolderCollapsed(state, song, folderId(1), false);
    EXPECT_TRUE(state.collapsed.empty());
}

TEST_F(TrackFolderEdits, ReconcileFollowsTheSongsTracks)
{
    // No folder state stays no folder state; reconciling does not create one.
    EXPECT_EQ(reconcileTrackFolderState(nullptr, song), nullptr);

    groupIntoTrackFolder(state, song, folderId(1), "Pair", {t("B"), t("C")});
    setTrackFolderCollapsed(state, song, folderId(1), true);
    const auto shared = std::make_shared<const TrackFolderState>(state);
    // Shared pointers compare by address, so this demands the very same object and not merely an
    // equal one.
    EXPECT_EQ(reconcileTrackFolderState(shared, song), shared) << "unchanged tracks keep the same pointer";

    // The two cases are mixed deliberately: deleted tracks vanish from inside the folder, while
    // new ones are appended to the end of the roots in song order.
    Song edited = songWithTracks({"A", "D", "E", "F"}); // B and C deleted, E and F added
    const auto reconciled = reconcileTrackFolderState(shared, edited);
    ASSERT_NE(reconciled, shared);
    EXPECT_EQ(reconciled->roots, (std::vector<TrackFolderChild>{t("A"), f(folderId(1)), t("D"), t("E"), t("F")}));
    EXPECT_TRUE(reconciled->findFolder(folderId(1))->children.empty()) << "the emptied folder stays";
    EXPECT_EQ(reconciled->collapsed, shared->collapsed);
    EXPECT_EQ(shared->findFolder(folderId(1))->children.size(), 2u) << "the shared state is never changed";

    Song tooMany = songWithTracks({});
    for (int i = 0; i < 65; ++i)
        tooMany.tracks.push_back(Track{});
    // The tracks get distinct identities so that their number, and not a duplicate identity, is
    // what causes the error.
    for (int i = 0; i < 65; ++i)
        tooMany.tracks[i].id = "T" + std::to_string(i);
    EXPECT_THROW(reconcileTrackFolderState(shared, tooMany), TrackFolderError);
}

TEST_F(TrackFolderEdits, LocateSearchesRootsThenFoldersInOrder)
{
    groupIntoTrackFolder(state, song, folderId(1), "G", {t("C"), t("D")});
    const auto atRoot = locateTrackFolderItem(state, t("B"));
    // The result points into the state that was searched, not into a copy, so an edit to the state
    // can leave it dangling.
    EXPECT_EQ(atRoot.list, &state.roots);
    EXPECT_EQ(atRoot.index, 1u);
    const auto inFolder = locateTrackFolderItem(state, t("D"));
    EXPECT_EQ(inFolder.list, &state.folders[0].children);
    EXPECT_EQ(inFolder.index, 1u);
    EXPECT_THROW(locateTrackFolderItem(state, f("D")), TrackFolderError); // kind and identity together
}

} // namespace
} // namespace velmora
