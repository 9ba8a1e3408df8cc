// The folder companion beside a project: the checked workspace paths, atomic
// publication and guarded reading of companion files, and the save, open and
// cleanup of "Folders.json" with its recovery copies in "Previous".

#include "recording_project/companion/track_folders_companion.h"
#include "recording_project/companion/workspace_companion.h"
#include "model/folders/track_folder_document.h"
#include "model/song.h"
#include "platform/text/sha256.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Kind = TrackFolderChild::Kind;
using Status = TrackFolderLoadResult::Status;

// A fixed id lets states built by separate calls compare equal, which the tests rely on when they
// check a loaded state against a fresh one.
const std::string drums = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
const std::string keys = "7f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";

// Binary mode writes line endings exactly as given, which matters for digests and for the marker
// cases with "\r\n". The temporary stream closes at the end of the statement, so the next read
// sees all the bytes.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened yields an empty string instead of an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so the names are sorted before they are compared. Names that
// begin with a dot are included.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The order matters to one test: removing the last track drops the snare, which the folders below
// still refer to.
Song threeTracks()
{
    Song song;
    for (const char* id : {"bass", "kick", "snare"}) {
        Track track;
        track.id = id;
        song.tracks.push_back(track);
    }
    return song;
}

// Drums holds the kick and snare, collapsed; the bass stays at the root.
std::shared_ptr<const TrackFolderState> drumFolders(const std::string& name = "Drums")
{
    // Only the folder name varies between calls, so "Drums" and "Kit" give the same structure but
    // different companion bytes.
    TrackFolderState state;
    state.roots = {{Kind::track, "bass"}, {Kind::folder, drums}};
    state.folders = {{drums, name, {{Kind::track, "kick"}, {Kind::track, "snare"}}}};
    state.collapsed = {drums};
    return std::make_shared<const TrackFolderState>(state);
}

// By default this accepts a refusal of any standard exception type; a test names a narrower type
// when the type itself is part of what it checks.
template <class Error = std::exception>
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<Error>(action);
}

// A single-file project whose musical document is plain bytes: the companion only hashes it.
struct Project {
    // Members are initialised in the order they are declared, and each path below is built from an
    // earlier one, so the scratch folder has to stay first.
    tests::ScratchFolder scratch;
    fs::path path = scratch / "Song.vlm";
    fs::path workspace = scratch / ".Song.vlm.workspace-state";
    fs::path companion = workspace / "Folders.json";
    fs::path recovery = workspace / "Previous";
    Song song = threeTracks();

    // Hashes the same text that music() writes, so the digest of a version can be known before
    // that version is on disk.
    static std::string digestOf(const std::string& version) { return sha256Hex("VELMORA_PROJECT 13\n" + version); }

    // Puts a musical version on disk and returns its digest.
    std::string music(const std::string& version)
    {
        writeFile(path, "VELMORA_PROJECT 13\n" + version);
        return digestOf(version);
    }

    // Takes the companion's present digest as the expected one, so edits made before the call are
    // accepted. Tests of outside changes call writeTrackFoldersCompanion themselves with an older
    // digest.
    std::optional<std::string> save(const std::shared_ptr<const TrackFolderState>& folders, const std::string& digest,
                                    const RecordingStorageOptions& options = {})
    {
        return writeTrackFoldersCompanion(path, song, folders, digest, inspectTrackFoldersCompanion(path), options);
    }
};

TEST(WorkspaceCompanion, PathsAreCheckedAndPlacedByProjectKind)
{
    tests::ScratchFolder scratch;
    writeFile(scratch / "file", "x");
    fs::create_directories(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    struct Case {
        fs::path project;
        std::string expected;
    };
    // Each path breaks one rule. The ".." case is refused although it would resolve to the scratch
    // folder. The bare ".vlm" is refused because std::filesystem treats a leading dot as part of
    // the stem, which leaves the name without an extension.
    const std::vector<Case> refused = {
        {"relative/Song.vlm", "Workspace companion requires an absolute project path."},
        {scratch / "real" / ".." / "Song.vlm", "Workspace path cannot traverse its parent."},
        {scratch / "link" / "Song.vlm", "Workspace companion cannot use redirected paths."},
        {scratch / "file" / "Song.vlm", "Workspace companion parent is not a directory."},
        {scratch / "Song.txt", "Folder state requires an .vlm or .vlmp project."},
        {scratch / ".vlm", "Folder state requires an .vlm or .vlmp project."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(refusal([&] { workspaceStateFolder(c.project); }), c.expected) << c.project;

    // The first two projects do not exist yet, so their extension decides the place. ".VLM" is
    // matched without regard to case, and the spelling is kept in the folder name. "real" has no
    // extension but is an existing directory, so its state goes inside it.
    EXPECT_EQ(workspaceStateFolder(scratch / "New.vlmp"), scratch / "New.vlmp" / "WorkspaceState");
    EXPECT_EQ(workspaceStateFolder(scratch / "Song.VLM"), scratch / ".Song.VLM.workspace-state");
    EXPECT_EQ(workspaceStateFolder(scratch / "real"), scratch / "real" / "WorkspaceState");
}

TEST(WorkspaceCompanion, PublicationReplacesInOneStepAndAFailureKeepsTheOldContent)
{
    tests::ScratchFolder scratch;
    const auto target = scratch / "Folders.json";
    publishWorkspaceCompanion(target, "first");
    publishWorkspaceCompanion(target, "second");
    EXPECT_EQ(readWorkspaceCompanion(target), "second");
    EXPECT_EQ(*inspectWorkspaceCompanion(target), sha256Hex(std::string("second")));

    // The probe lambdas capture nothing, so they reach the name of the failing step through static
    // storage.
    static std::string failingStep;
    for (const char* step : {"stage", "write", "flush", "close", "publish"}) {
        failingStep = step;
        // The probe returns an errno value to make the named step fail and 0 to let a step go
        // ahead. Writing fails as a full disk, the other steps as an input/output error.
        workspace_companion_detail::setFaultProbe(
            [](std::string_view name) { return name == failingStep ? (failingStep == "write" ? ENOSPC : EIO) : 0; });
        const auto message = refusal<TrackFolderError>([&] { publishWorkspaceCompanion(target, "third"); });
        // Removed before the checks, so a failed step cannot carry over into what follows.
        workspace_companion_detail::setFaultProbe(nullptr);
        EXPECT_NE(message, "(no refusal)") << step;
        EXPECT_EQ(readFile(target), "second") << step;
        // A single name in the folder shows that the failed attempt also left no temporary file
        // behind.
        EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"Folders.json"}) << step;
    }
    failingStep = "write";
    workspace_companion_detail::setFaultProbe([](std::string_view name) { return name == failingStep ? ENOSPC : 0; });
    EXPECT_EQ(refusal([&] { publishWorkspaceCompanion(target, "x"); }),
              "Cannot write workspace companion; check free space.");
    // The probe is shared state outside this test, so leaving it set would make later publications
    // fail too.
    workspace_companion_detail::setFaultProbe(nullptr);
}

TEST(WorkspaceCompanion, ReadingHoldsItsSizeLimitAndRefusesOtherKinds)
{
    tests::ScratchFolder scratch;
    // The limit is inclusive: 1,048,576 bytes, or 1024 times 1024, can be read, and one byte more
    // is refused.
    writeFile(scratch / "exact", std::string(1'048'576, 'a'));
    writeFile(scratch / "over", std::string(1'048'577, 'a'));
    fs::create_directory(scratch / "folder");
    fs::create_symlink(scratch / "exact", scratch / "link");
    EXPECT_EQ(readWorkspaceCompanion(scratch / "exact").size(), 1'048'576u);
    EXPECT_EQ(refusal([&] { readWorkspaceCompanion(scratch / "over"); }),
              "Workspace companion exceeds its size limit.");
    EXPECT_EQ(refusal([&] { readWorkspaceCompanion(scratch / "folder"); }),
              "Workspace companion must be a regular file.");
    // The link leads to the file of permitted size, so only the redirection can be the reason.
    EXPECT_EQ(refusal([&] { readWorkspaceCompanion(scratch / "link"); }),
              "Workspace companion cannot use redirected paths.");
    EXPECT_EQ(refusal([&] { readWorkspaceCompanion(scratch / "absent"); }), "Cannot inspect workspace companion.");
    // Reading needs the file, but inspecting treats absence as a normal answer and returns an
    // empty value, even when the parent folder is missing too. A folder in the file's place still
    // counts as an error.
    EXPECT_FALSE(inspectWorkspaceCompanion(scratch / "absent"));
    EXPECT_FALSE(inspectWorkspaceCompanion(scratch / "absent" / "deeper"));
    EXPECT_EQ(refusal([&] { inspectWorkspaceCompanion(scratch / "folder"); }),
              "Workspace companion must be a regular file.");
}

TEST(TrackFoldersCompanion, SavesPreserveTheReplacedCompanionAndOpensRestoreTheMatchingOne)
{
    Project project;
    const auto a = project.music("A");
    // The music is written first, so the digest stored with the folders is that of the document on
    // disk.
    const auto first = project.save(drumFolders(), a);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, sha256Hex(readFile(project.companion)));
    EXPECT_FALSE(fs::exists(project.recovery)); // the first save needs no recovery folder

    auto loaded = loadTrackFoldersCompanion(project.path, project.song, a);
    EXPECT_EQ(loaded.status, Status::Applied);
    EXPECT_EQ(*loaded.folders, *drumFolders());
    EXPECT_EQ(loaded.companionDigest, first);
    EXPECT_EQ(loaded.message, "");

    // A save that wrote the folders of version B and stopped before the music was published.
    const std::string b = sha256Hex(std::string("B"));
    // The music on disk is still version A. The companion that belongs to it moves into "Previous"
    // under the digest of A before the one for B takes its place.
    project.save(drumFolders("Kit"), b);
    EXPECT_EQ(namesIn(project.recovery), (std::vector<std::string>{".velmora-owned", a + ".json"}));
    // The marker maps the digest of the music to the digest of the copy's own bytes, so a later
    // change to the copy can be noticed.
    EXPECT_EQ(readFolderRecoveryMarker(project.recovery),
              (std::map<std::string, std::string>{{a, sha256Hex(readFile(project.recovery / (a + ".json")))}}));
    // The companion now names B while the music is A, so loading falls back to the copy kept under
    // A and gets the name "Drums" again, not "Kit".
    loaded = loadTrackFoldersCompanion(project.path, project.song, a);
    EXPECT_EQ(loaded.status, Status::Applied);
    EXPECT_EQ(loaded.folders->folders[0].name, "Drums");
    EXPECT_EQ(loaded.message, "Restored matching folder organization from an interrupted save.");

    // A version with neither: the flat list, the companion left as it is.
    const auto before = readFile(project.companion);
    // Version C matches neither the companion, which names B, nor the one kept copy, which names
    // A.
    loaded = loadTrackFoldersCompanion(project.path, project.song, project.music("C"));
    EXPECT_EQ(loaded.status, Status::FlatTrackList);
    EXPECT_EQ(loaded.folders, nullptr);
    EXPECT_EQ(loaded.message,
              "Saved folders belong to a different version of this project. The music opened with a "
              "flat track list; the original folder file was preserved.");
    EXPECT_EQ(readFile(project.companion), before);

    // No folders given: the flat organisation of the song is saved.
    project.save(nullptr, project.music("D"));
    loaded = loadTrackFoldersCompanion(project.path, project.song, sha256Hex(readFile(project.path)));
    EXPECT_EQ(*loaded.folders, makeTrackFolderState(project.song));
}

TEST(TrackFoldersCompanion, LoadingNeverThrowsForBadDataAndNeverChangesAFile)
{
    Project project;
    const auto a = project.music("A");
    // Without a companion there is nothing to apply or report, which has its own status, apart
    // from a companion that was rejected.
    EXPECT_EQ(loadTrackFoldersCompanion(project.path, project.song, a).status, Status::None);
    project.save(drumFolders(), a);

    struct Case {
        std::string companion;
        Song song;
        std::string digest;
        std::string reason;
    };
    Song fewer = project.song;
    fewer.tracks.pop_back();
    const auto good = readFile(project.companion);
    // Each case spoils one input and leaves the others good: the document, the song or the digest.
    // The digest has the right length of 64 characters but is in upper case.
    const std::vector<Case> cases = {
        {"{}", project.song, a, "Unknown folder document field."},
        {good, fewer, a, "Folder references a missing musical track."},
        {good, project.song, std::string(64, 'A'), "Invalid musical document SHA-256."},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so the comparison at the end of the loop shows that loading
        // left these exact bytes alone.
        writeFile(project.companion, c.companion);
        const auto loaded = loadTrackFoldersCompanion(project.path, c.song, c.digest);
        EXPECT_EQ(loaded.status, Status::NotApplied) << c.reason;
        EXPECT_EQ(loaded.folders, nullptr);
        EXPECT_EQ(loaded.message,
                  "Saved track folders were not applied: " + c.reason + " The original companion was preserved.");
        EXPECT_EQ(readFile(project.companion), c.companion);
    }

    // Cancelling is not treated as bad data: it leaves the loader as an exception instead of
    // becoming a NotApplied result.
    RecordingStorageOptions cancel;
    cancel.cancelled = [] { return true; };
    EXPECT_THROW(loadTrackFoldersCompanion(project.path, project.song, a, cancel), RecordingStorageCancelled);
}

TEST(TrackFoldersCompanion, OutsideChangesAndForeignRecoveryFilesStopTheSave)
{
    Project project;
    const auto a = project.music("A");
    const auto saved = project.save(drumFolders(), a);
    const std::string b = sha256Hex(std::string("B"));
    // The expected digest stays the one returned by the first save. Any edit to the companion
    // after that point therefore counts as an outside change.
    const auto write = [&](const RecordingStorageOptions& options = {}) {
        return refusal(
            [&] { writeTrackFoldersCompanion(project.path, project.song, drumFolders(), b, saved, options); });
    };

    // One trailing space leaves the JSON meaning the same, so the refusal depends on the bytes and
    // not on the folders they describe.
    writeFile(project.companion, readFile(project.companion) + " ");
    EXPECT_EQ(write(), "Saved track folders changed outside Velmora. Use Save As.");
    // The first check comes before any recovery copy is made, so a refused save leaves no
    // "Previous" folder.
    EXPECT_FALSE(fs::exists(project.recovery));
    // Cuts off the added space, which brings back the bytes that the expected digest was made
    // from.
    writeFile(project.companion, readFile(project.companion).substr(0, readFile(project.companion).size() - 1));

    RecordingStorageOptions meddling;
    meddling.stage = [&](std::string_view stage) {
        // Edits the companion after the first check has passed. A second comparison just before
        // publication has to catch it, or the edit would be overwritten.
        if (stage == "before-folder-publication")
            writeFile(project.companion, "edited");
    };
    EXPECT_EQ(write(meddling), "Saved track folders changed during preparation. Use Save As.");
    EXPECT_EQ(readFile(project.companion), "edited");
    // The preparation had already kept the companion it meant to replace.
    writeFile(project.companion, readFile(project.recovery / (a + ".json")));
    ASSERT_EQ(inspectTrackFoldersCompanion(project.path), saved);

    struct Case {
        std::function<void()> arrange;
        std::string expected;
    };
    // The third case is 8,388,609 bytes in one file, one more than the limit of 8 times 1,048,576,
    // so the folder is already too full as found. The fourth stops exactly at the limit and gets a
    // different text.
    const std::vector<Case> cases = {
        {[&] { fs::create_directory(project.recovery / "sub"); },
         "Unknown files in folder recovery directory must be preserved."},
        {[&] { fs::create_symlink(project.companion, project.recovery / "link"); },
         "Unknown files in folder recovery directory must be preserved."},
        {[&] { writeFile(project.recovery / "big", std::string(8'388'609, 'x')); },
         "Folder recovery storage is full. Use Save As to preserve it."},
        {[&] {
             // Sized as the limit minus the marker and the copy of A, so the three files together
             // make exactly 8,388,608 bytes. The save is refused although the folder is not yet
             // over the limit.
             writeFile(project.recovery / "big",
                       std::string(8'388'608 - fs::file_size(project.recovery / ".velmora-owned")
                                       - fs::file_size(project.recovery / (a + ".json")),
                                   'x'));
         },
         "Folder recovery storage is full. Use Save As."},
        {[&] {
             // An empty marker withdraws ownership of the copy, and the new content no longer
             // equals the companion. Writing the companion there would destroy a file that does
             // not belong to the recovery.
             writeFolderRecoveryMarker(project.recovery, {});
             writeFile(project.recovery / (a + ".json"), "someone else's");
         },
         "Preserved folder recovery differs from the current layout. Use Save As to keep both originals."},
        {[&] { writeFile(project.recovery / ".velmora-owned", "VELMORA_FOLDER_RECOVERY 1\r\n"); },
         "Unknown folder recovery ownership; preserve this directory."},
    };
    for (const auto& c : cases) {
        // Each case starts from a rebuilt recovery folder, because the leftovers of one
        // arrangement would make the next save refuse for the wrong reason.
        fs::remove_all(project.recovery);
        project.save(drumFolders(), a); // Previous holds the owned copy of a and its marker
        const auto companion = readFile(project.companion);
        // Taken after the save and before the arrangement, so the check for outside changes passes
        // and the refusal comes from the recovery folder.
        const auto expected = inspectTrackFoldersCompanion(project.path);
        c.arrange();
        EXPECT_EQ(
            refusal([&] { writeTrackFoldersCompanion(project.path, project.song, drumFolders(), b, expected, {}); }),
            c.expected);
        EXPECT_EQ(readFile(project.companion), companion) << c.expected;
    }
}

TEST(TrackFoldersCompanion, UnreadableAndForeignVersionCompanionsAreKeptButNotOwned)
{
    Project project;
    const auto a = project.music("A");
    // A damaged companion is kept under its own digest and never listed.
    writeFile(project.companion, "not json");
    const auto damaged = sha256Hex(std::string("not json"));
    // The replaced text names no music version that could be read, so the digest of its own bytes
    // serves as the file name.
    project.save(drumFolders(), a);
    EXPECT_EQ(readFile(project.recovery / (damaged + ".json")), "not json");
    EXPECT_TRUE(readFolderRecoveryMarker(project.recovery).empty());

    // A companion of a version that is not the music on disk is kept, unlisted, under its base.
    const std::string other = sha256Hex(std::string("other"));
    // The music on disk is A, so this leaves a companion whose version does not match it. The next
    // save has to keep that companion when replacing it.
    project.save(drumFolders(), other);
    project.save(drumFolders("Kit"), a);
    EXPECT_TRUE(fs::exists(project.recovery / (other + ".json")));
    EXPECT_EQ(readFolderRecoveryMarker(project.recovery).count(other), 0u);

    // A companion whose bytes are already kept, unlisted, under its fingerprint leaves that copy as it is.
    const auto kept = readFile(project.recovery / (other + ".json"));
    // Puts the same bytes back as the companion, so the next save finds its copy already present
    // under the same name. Equal content is accepted, whereas differing content under an unlisted
    // name is refused.
    writeFile(project.companion, kept);
    EXPECT_NO_THROW(project.save(drumFolders(), a));
    EXPECT_EQ(readFile(project.recovery / (other + ".json")), kept);
    EXPECT_EQ(readFolderRecoveryMarker(project.recovery).count(other), 0u);
}

TEST(TrackFoldersCompanion, CleanupDeletesOnlyOwnedUnchangedCopiesOfOtherVersions)
{
    Project project;
    std::vector<std::string> versions;
    // As a real save does: the folders first, then the music they belong to.
    for (const char* v : {"A", "B", "C", "D"}) {
        versions.push_back(Project::digestOf(v));
        // At this point the disk still holds the previous version, which is the one the replaced
        // companion belongs to, so the copy is listed as owned. Four rounds give three copies, A
        // to C, and a companion for D.
        project.save(drumFolders(std::string("Kit ") + v), versions.back());
        project.music(v);
    }
    // Plain references, not a structured binding: clang 14 cannot capture bindings in lambdas.
    const std::string &b = versions[1], &c = versions[2], &d = versions[3];
    ASSERT_EQ(readFolderRecoveryMarker(project.recovery).size(), 3u);
    // The marker still holds the digest of the old bytes, so this copy no longer counts as
    // unchanged.
    writeFile(project.recovery / (b + ".json"), "edited by hand");

    // The companion belongs to D, so naming C as the current version is refused before any copy is
    // deleted or unlisted.
    EXPECT_EQ(refusal([&] { removeStaleCompanions(project.path, c, d); }),
              "Folder cleanup requires the confirmed current companion.");
    EXPECT_EQ(readFolderRecoveryMarker(project.recovery).size(), 3u);
    EXPECT_EQ(refusal([&] { removeStaleCompanions(project.path, "bad", d); }), "Invalid folder recovery fingerprint.");

    // D is current and C is the version to keep. The copy of A is owned and unchanged, so it is
    // deleted; the edited copy of B stays on disk but loses its entry; C keeps both.
    removeStaleCompanions(project.path, d, c);
    auto expected = std::vector<std::string>{".velmora-owned", b + ".json", c + ".json"};
    // The names are digests, so their sorted order does not follow the order of the versions.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(project.recovery), expected);
    EXPECT_EQ(readFile(project.recovery / (b + ".json")), "edited by hand");
    const auto marker = readFolderRecoveryMarker(project.recovery);
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_EQ(marker.begin()->first, c);

    // No recovery folder: nothing to do.
    Project fresh;
    fresh.save(drumFolders(), fresh.music("A"));
    EXPECT_NO_THROW(removeStaleCompanions(fresh.path, sha256Hex(readFile(fresh.path)), std::nullopt));
}

TEST(TrackFoldersCompanion, TheMarkerIsStrict)
{
    tests::ScratchFolder scratch;
    // Hashing the number as text gives well-formed digests that are repeatable and distinct.
    const auto fp = [](int i) { return sha256Hex(std::to_string(i)); };
    std::map<std::string, std::string> entries;
    // 1,024 entries is the largest marker accepted. The offset of 5000 keeps each value different
    // from its key, so exchanging the two would be noticed.
    for (int i = 0; i < 1024; ++i)
        entries[fp(i)] = fp(i + 5000);
    writeFolderRecoveryMarker(scratch.path, entries);
    EXPECT_EQ(readFolderRecoveryMarker(scratch.path), entries);
    // A last token without a partner is ignored.
    writeFile(scratch / ".velmora-owned", "VELMORA_FOLDER_RECOVERY 1\n" + fp(1) + " " + fp(2) + "\n" + fp(3));
    EXPECT_EQ(readFolderRecoveryMarker(scratch.path).size(), 1u);

    const auto header = std::string("VELMORA_FOLDER_RECOVERY 1\n");
    std::string full = header;
    // One entry more than the marker may hold, each well formed, so only the number of entries can
    // be at fault.
    for (int i = 0; i < 1025; ++i)
        full += fp(i) + " " + fp(i) + "\n";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The first two fail on the header, which must match byte for byte, including its line ending.
    // In the others the header is good and an entry is not: too many, the same key twice with
    // different values, or a value in upper case.
    const std::vector<Case> cases = {
        {"VELMORA_FOLDER_RECOVERY 1\r\n", "Unknown folder recovery ownership; preserve this directory."},
        {"VELMORA_FOLDER_RECOVERY 2\n", "Unknown folder recovery ownership; preserve this directory."},
        {full, "Invalid folder recovery ownership."},
        {header + fp(1) + " " + fp(2) + "\n" + fp(1) + " " + fp(3) + "\n", "Invalid folder recovery ownership."},
        {header + fp(1) + " " + std::string(64, 'A') + "\n", "Invalid folder recovery ownership."},
    };
    for (const auto& c : cases) {
        writeFile(scratch / ".velmora-owned", c.text);
        EXPECT_EQ(refusal([&] { readFolderRecoveryMarker(scratch.path); }), c.expected);
    }
}

} // namespace
} // namespace velmora
