/*
 * Checks that a comp edit becomes a new session state only if it keeps the take groups and
 * releases what it displaced, and that saving it aims at fresh project files. sourcelessState and
 * sessionOf build a base session with a document but no resources, and releasedAudioGroup derives
 * an edit that displaces the audio group correctly. The refusal test spoils that edit or its
 * surroundings case by case, while the later tests look at the state produced and at the save
 * targets named for it.
 */
#include "desktop/takes/comps/comp_session_state.h"
#include "model/song.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace velmora {
namespace {
using tests::refusalOf;
namespace ids = fixtures::ids;

// The fixture's state without sources, so no originals are needed to carry it.
RecordingState sourcelessState()
{
    RecordingState state = fixtures::makeRecordingState();
    // A state that names sources needs resources in its session, and sessionOf sets none; the case
    // for missing resources keeps the full fixture for that reason.
    state.audioSources.clear();
    state.midiSources.clear();
    return state;
}

std::shared_ptr<const RecordingSessionState> sessionOf(RecordingState state, std::size_t retainedGroups = 0)
{
    auto session = std::make_shared<RecordingSessionState>();
    session->state = std::move(state);
    for (std::size_t i = 0; i < retainedGroups; ++i)
        session->retainedGroups.push_back({RecordingState{}, std::make_shared<Song>(), nullptr, "Moved away."});
    return session;
}

// The edited document of a comp edit that displaced the audio group properly.
RecordingState releasedAudioGroup()
{
    // A release has two parts: the group loses its active comp, and every comp in the group loses
    // its placed artifacts. The comps, the takes and the group itself stay. Index 0 must be the
    // audio group, or the two parts would concern different groups.
    RecordingState edited = sourcelessState();
    edited.groups[0].activeCompId.reset();
    for (RecordingComp& comp : edited.comps)
        if (comp.groupId == ids::audioGroup)
            comp.materialized.clear();
    return edited;
}

TEST(CompSessionState, RefusesEditsThatLoseGroupsOrKeepDisplacedMusicAudible)
{
    const auto song = std::make_shared<const Song>();
    const auto base = sessionOf(sourcelessState());
    struct Case {
        const char* name;
        std::shared_ptr<const RecordingSessionState> base;
        std::shared_ptr<const Song> song;
        RecordingState edited;
        std::vector<std::string> displaced;
        std::string refusal;
    };
    // Each of these three spoils one part of the correct edit. The last two are used with the same
    // base, song and displaced list as the accepted case, so only the edit can cause their
    // refusal.
    RecordingState lostGroup = releasedAudioGroup();
    lostGroup.groups.pop_back();
    RecordingState stillActive = releasedAudioGroup();
    stillActive.groups[0].activeCompId = ids::activeComp;
    RecordingState stillPlaced = releasedAudioGroup();
    // comps[1] must belong to the audio group for this clip to matter. The active comp stays
    // unset, so placed music alone is enough for a refusal.
    stillPlaced.comps[1].materialized.push_back({"track-a", RecordingMaterializedKind::audioClip, "clip-9"});
    const Case cases[] = {
        {"no base session",
         nullptr,
         song,
         releasedAudioGroup(),
         {},
         "A comp edit requires its retained sources and original project."},
        {"base session without a document",
         std::make_shared<RecordingSessionState>(),
         song,
         releasedAudioGroup(),
         {},
         "A comp edit requires its retained sources and original project."},
        {"no base song",
         base,
         nullptr,
         releasedAudioGroup(),
         {},
         "A comp edit requires its retained sources and original project."},
        {"displaced twice",
         base,
         song,
         releasedAudioGroup(),
         {ids::audioGroup, ids::audioGroup},
         "A displaced take group is listed twice."},
        {"a group lost", base, song, lostGroup, {}, "A comp edit must retain every original take group."},
        {"displaced group still active",
         base,
         song,
         stillActive,
         {ids::audioGroup},
         "A replaced comp must release its audible artifacts while retaining its takes."},
        {"displaced group still placed",
         base,
         song,
         stillPlaced,
         {ids::audioGroup},
         "A replaced comp must release its audible artifacts while retaining its takes."},
        {"displaced group of another session",
         base,
         song,
         releasedAudioGroup(),
         {"77777777-2222-4333-8444-555555555555"},
         "A replaced comp must belong to this recording session."},
        {"sources without resources",
         sessionOf(fixtures::makeRecordingState()),
         song,
         [] {
             RecordingState s = fixtures::makeRecordingState();
             return s;
         }(),
         {},
         "Retained recording resources are missing."},
        {"a proper displacement", base, song, releasedAudioGroup(), {ids::audioGroup}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            refusalOf<RecordingStateError>([&] { makeCompSessionState(c.base, c.edited, c.displaced, c.song); }, ""),
            c.refusal);
    }
}

TEST(CompSessionState, KeepsTheBaseSessionButForTheEditedDocument)
{
    const auto base = sessionOf(sourcelessState(), 2);
    RecordingState edited = sourcelessState();
    // The rename makes the edit differ from the base, so a result that merely kept the base
    // document would fail.
    edited.comps[2].name = "Renamed";
    const auto made = makeCompSessionState(base, edited, {}, std::make_shared<const Song>());
    ASSERT_NE(made, base);
    EXPECT_EQ(made->state, edited);
    EXPECT_EQ(made->retainedGroups.size(), 2u);
    EXPECT_EQ(made->resources, nullptr); // the edited document names no sources
    EXPECT_EQ(base->state, sourcelessState()); // the caller's session is untouched
}

TEST(CompSessionState, HistoryCandidateNamesFreshProjectsForTheEditAndEachRetainedGroup)
{
    tests::ScratchFolder folder;
    const auto session = sessionOf(sourcelessState(), 3);
    const auto song = std::make_shared<const Song>();
    const RecordingProjectSaveRequest first = makeProjectHistoryCandidate(song, session, folder.path, "Comp edit");
    const RecordingProjectSaveRequest second = makeProjectHistoryCandidate(song, session, folder.path, "Comp edit");

    EXPECT_EQ(first.song, song);
    EXPECT_EQ(first.session, session);
    EXPECT_EQ(first.target.path.parent_path(), folder.path / "Project History");
    const std::string name = first.target.path.filename().string();
    // 10 + 36 + 13 gives 59 characters. Asserting this first keeps substr(10, 36) on exactly the
    // text between prefix and suffix.
    ASSERT_EQ(name.size(), std::string("Comp edit ").size() + 36 + std::string("-project.vlmp").size());
    EXPECT_EQ(name.rfind("Comp edit ", 0), 0u);
    EXPECT_TRUE(isRecordingUuidText(name.substr(10, 36))) << name;
    EXPECT_TRUE(isRecordingUuidText(first.target.generationId));
    EXPECT_NE(first.target.generationId, name.substr(10, 36));
    // Same folder and same label, yet another path, so a repeated edit does not aim at the earlier
    // file.
    EXPECT_NE(first.target.path, second.target.path);

    ASSERT_EQ(first.detachedArchives.size(), 3u);
    // A set drops duplicates, so a size of 3 at the end means three different paths.
    std::set<std::filesystem::path> unplaced;
    for (std::size_t i = 0; i < 3; ++i) {
        // groupIndex ties an archive to its position in the session's retained groups.
        EXPECT_EQ(first.detachedArchives[i].groupIndex, i);
        const auto& path = first.detachedArchives[i].target.path;
        EXPECT_EQ(path.parent_path(), folder.path / "Unplaced Takes");
        EXPECT_EQ(path.filename().string().rfind("Retained recording ", 0), 0u);
        unplaced.insert(path);
    }
    EXPECT_EQ(unplaced.size(), 3u);
    // The folders exist although no project was saved: naming the targets creates them.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / "Project History"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / "Unplaced Takes"));

    const auto plain = makeProjectHistoryCandidate(song, sessionOf(sourcelessState()), folder.path, "Take edit");
    EXPECT_TRUE(plain.detachedArchives.empty());
}

TEST(CompSessionState, AFolderThatCannotBeCreatedIsAFilesystemError)
{
    tests::ScratchFolder folder;
    // The temporary stream closes at the end of the statement, leaving a regular file on disk. No
    // directory can be created beneath it, and the error must reach the caller as an exception.
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    EXPECT_THROW(makeRecordingProjectTarget(folder / "blocked" / "Project History", "Comp edit"),
                 std::filesystem::filesystem_error);
}

} // namespace
} // namespace velmora
