/*
 * Saves projects to a temporary folder and checks what is on disk afterwards, for new packages,
 * changed and unchanged resaves, and single files. A save takes a lock beside the destination,
 * then writes the state document, named by the manifest's digest, and after it the manifest; a new
 * package is built in a staging folder and published at the end. The failure tests stop a save
 * through the fault probe, the callbacks, planted links or immutable folders, and compare tree
 * snapshots to show that nothing changed. Reopening then shows that the surviving documents still
 * belong together.
 */
#include "project_format/project_package_save.h"

#include "platform/files/file_status.h"
#include "platform/text/sha256.h"
#include "project_format/compatible_manifest.h"
#include "project_format/project_media.h"
#include "project_format/project_package_layout.h"
#include "project_format/project_package_open.h"
#include "project_format/save_lock.h"
#include "tests/project_format/project_package_fixtures.h"
#include "tests/project_format/project_text_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {
namespace fs = std::filesystem;
using tests::failureOf;
using tests::folderNames;
using tests::readFileBytes;
using tests::snapshotTree;
using tests::writeFileBytes;

const std::string lockMessage = "Cannot start this save. Another Velmora window may be saving the same project, "
                                "or the destination is not writable. Wait for that save to finish and try again.";

// Looks at the path itself, so a link is described as a link. A failed lookup marks the test as
// failed but does not stop it; the caller then gets a default-constructed status.
FileStatus statusOf(const fs::path& path)
{
    FileStatus status;
    EXPECT_EQ(statPathNoFollow(path, status), 0) << path;
    return status;
}

std::string stateName(const fs::path& manifest)
{
    return sha256Hex(readFileBytes(manifest)) + ".vlmw";
}

// The same manifest as `song` but another Windows-state document: a named row
// that neither mutes nor solos changes no audible pitch, and it sits on a pitch
// no drum-rack pad uses, so no pad name changes either.
Song sameManifestOtherState(Song song)
{
    // Tracks of another kind, or with a shared kit owner, are passed over. The first track left
    // gets the row and the function returns at once, so one row in one track is the whole
    // difference. The result depends on the song alone: two calls on the same song give equal
    // songs, which lets a test call it again to get the expected value.
    for (Track& track : song.tracks) {
        if (track.kind != 0 || !track.sharedKitOwnerId.empty())
            continue;
        std::int32_t pitch = 127;
        const auto taken = [&](std::int32_t candidate) {
            if (track.stepRows.count(candidate) != 0)
                return true;
            if (track.sampler)
                for (const SamplerPad& pad : track.sampler->pads)
                    if (pad.note == candidate)
                        return true;
            return false;
        };
        // The search goes down from 127. With rows on 127 and 126 and a pad on 125, for example,
        // the new row lands on 124.
        while (taken(pitch))
            --pitch;
        track.stepRows[pitch] = StepRow{"Other state", false, false};
        return song;
    }
    throw std::logic_error("the song has no MIDI instrument track");
}

// Song A and Song B are built alike and differ in title. The title is part of the manifest, so
// that is enough to give them different manifest digests and state names.
class ProjectPackageSave : public ::testing::Test {
protected:
    tests::TempFolder temp;
    const Song songA = tests::packageSong("Song A");
    const Song songB = tests::packageSong("Song B");

    fs::path at(const std::string& name) const { return temp.path() / name; }
};

TEST_F(ProjectPackageSave, NewPackageHasExactlyTheLayout)
{
    const fs::path package = at("Song.vlmp");
    const WindowsProjectWriteReceipt receipt = saveProjectPackage(songA, package);

    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"Song.vlmp"}); // no lock, no staging left
    EXPECT_EQ(folderNames(package), (std::vector<std::string>{"Media", "Project.vlm", "WindowsState"}));
    const std::string manifest = readFileBytes(package / "Project.vlm");
    const std::string state = readFileBytes(package / "WindowsState" / (receipt.compatibleDigest + ".vlmw"));
    EXPECT_TRUE(receipt.package);
    EXPECT_EQ(receipt.compatibleDigest, sha256Hex(manifest));
    EXPECT_EQ(receipt.windowsStateDigest, sha256Hex(state));
    EXPECT_EQ(folderNames(package / "WindowsState"), std::vector<std::string>{receipt.compatibleDigest + ".vlmw"});
    EXPECT_EQ(manifest.rfind("VELMORA_PROJECT 13\n", 0), 0u);
    EXPECT_EQ(state.rfind("VELMORA_PROJECT 14\n", 0), 0u);
    EXPECT_EQ(manifest, writeProjectText(makeCompatiblePatterns(songA), package, nullptr, 13));
    const ProjectMediaNames names = mediaFileNames(songA);
    EXPECT_EQ(state, writeProjectText(songA, {}, nullptr, 14, &names));

    // Several media identities can share one name, since a name is the SHA-256 of the content plus
    // ".pcm". Sorting and dropping repeats gives the list that the folder must hold exactly.
    std::vector<std::string> media;
    for (const auto& [identity, name] : names)
        media.push_back(name);
    std::sort(media.begin(), media.end());
    media.erase(std::unique(media.begin(), media.end()), media.end());
    EXPECT_EQ(folderNames(package / "Media"), media);
    for (const std::string& name : media)
        EXPECT_EQ(sha256Hex(readFileBytes(package / "Media" / name)) + ".pcm", name);

    // The package is the user's: the usual permissions, not a private folder's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the folder must have mode 0755.
    EXPECT_EQ(fs::status(package).permissions(), static_cast<fs::perms>(0777 & ~mask));
    EXPECT_TRUE(openProjectPackage(package) == songA);
}

TEST_F(ProjectPackageSave, UnchangedResaveRewritesOnlyTheWindowsState)
{
    for (const std::string& name : {"Song.vlmp", "Song.vlm"}) {
        const fs::path destination = at(name);
        const bool package = name == "Song.vlmp";
        const WindowsProjectWriteReceipt first = saveProjectPackage(songA, destination);
        const fs::path manifest = package ? destination / "Project.vlm" : destination;
        const fs::path folder = windowsStateFolder(destination, package);
        const FileStatus manifestBefore = statusOf(manifest);
        const FileStatus stateBefore = statusOf(folder / (first.compatibleDigest + ".vlmw"));

        // The added row reaches only the state document, so the manifest digest, and with it the
        // state's file name, stays the same while the state's content changes.
        const WindowsProjectWriteReceipt second = saveProjectPackage(sameManifestOtherState(songA), destination);
        EXPECT_EQ(second.compatibleDigest, first.compatibleDigest);
        EXPECT_NE(second.windowsStateDigest, first.windowsStateDigest);
        // The manifest file must be the very same, untouched one. The state document must be a
        // different file at the same name, which shows that it was replaced and not written over
        // in place.
        EXPECT_TRUE(sameUnchangedFile(statusOf(manifest), manifestBefore)) << name;
        EXPECT_FALSE(sameFileIdentity(statusOf(folder / (first.compatibleDigest + ".vlmw")), stateBefore)) << name;
        EXPECT_EQ(folderNames(folder), std::vector<std::string>{first.compatibleDigest + ".vlmw"});
        EXPECT_TRUE(openProjectPackage(destination) == sameManifestOtherState(songA)) << name;
    }
}

TEST_F(ProjectPackageSave, ChangedManifestKeepsThePreviousStateAndPrunesOldOnes)
{
    const fs::path package = at("Song.vlmp");
    const std::string previous = saveProjectPackage(songA, package).compatibleDigest + ".vlmw";
    const fs::path folder = package / "WindowsState";
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> fakes;
    // fakes[0] is 1 hour old and fakes[11] is 12 hours old. Their names are real digests, so
    // pruning takes them for state documents although they hold only "old".
    for (int index = 0; index < 12; ++index) {
        fakes.push_back(sha256Hex("old state " + std::to_string(index)) + ".vlmw");
        writeFileBytes(folder / fakes.back(), "old");
        fs::last_write_time(folder / fakes.back(), now - std::chrono::hours(index + 1));
    }
    std::string upper = fakes[0];
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0]) == '0' ? 'a' : upper[0]));
    upper = "A" + upper.substr(1);
    // Neither name has the form of a state document, so both must stay even at 48 hours, older
    // than any of the planted ones.
    for (const std::string& other : {upper, std::string("notes.txt")}) {
        writeFileBytes(folder / other, "keep");
        fs::last_write_time(folder / other, now - std::chrono::hours(48));
    }

    const std::string current = saveProjectPackage(songB, package).compatibleDigest + ".vlmw";
    // Eight state documents remain: the current one, the previous one and the six newest planted
    // ones, aged 1 to 6 hours. Those aged 7 to 12 hours are gone.
    std::vector<std::string> expected = {current, previous, upper, "notes.txt"};
    expected.insert(expected.end(), fakes.begin(), fakes.begin() + 6);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(folder), expected);
    EXPECT_TRUE(openProjectPackage(package) == songB);
}

TEST_F(ProjectPackageSave, SingleFilesAndExistingFolders)
{
    for (const std::string& name : {"Song.vlm", "Plain"}) {
        const WindowsProjectWriteReceipt receipt = saveProjectPackage(songA, at(name));
        EXPECT_FALSE(receipt.package);
        EXPECT_TRUE(fs::is_regular_file(at(name)));
        const std::string manifest = readFileBytes(at(name));
        EXPECT_EQ(manifest, writeProjectText(makeCompatiblePatterns(songA), {}, nullptr, 13));
        EXPECT_EQ(folderNames(at("." + name + ".windows-state")),
                  std::vector<std::string>{sha256Hex(manifest) + ".vlmw"});
        EXPECT_TRUE(openProjectPackage(at(name)) == songA);
    }
    EXPECT_EQ(folderNames(temp.path()),
              (std::vector<std::string>{".Plain.windows-state", ".Song.vlm.windows-state", "Plain", "Song.vlm"}));

    // An existing folder without the package extension is updated as a package.
    saveProjectPackage(songA, at("Song.vlmp"));
    fs::rename(at("Song.vlmp"), at("Folder"));
    EXPECT_TRUE(saveProjectPackage(songB, at("Folder")).package);
    EXPECT_TRUE(openProjectPackage(at("Folder")) == songB);
    EXPECT_EQ(folderNames(at("Folder")), (std::vector<std::string>{"Media", "Project.vlm", "WindowsState"}));
}

TEST_F(ProjectPackageSave, RefusalsWriteNothing)
{
    // Several destinations are prepared to fail for one reason each: an empty folder, a manifest
    // of version 15, a link to a valid package, and a lock file with foreign content, which the
    // save must not take for its own.
    saveProjectPackage(songA, at("Outer.vlmp"));
    fs::create_directory(at("Plain.vlmp"));
    fs::create_directory(at("Future.vlmp"));
    writeFileBytes(at("Future.vlmp/Project.vlm"), "VELMORA_PROJECT 15\ntitle \"x\"\n");
    fs::create_directory_symlink(at("Outer.vlmp"), at("Linked.vlmp"));
    writeFileBytes(at(".Foreign.vlmp.windows-save.lock"), "not empty");
    Song empty = songA;
    empty.tracks.clear();

    struct Case {
        std::string destination;
        const Song* song;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Outer.vlmp/Inner.vlmp", &songB, "Choose a project beside the existing .vlmp package, not inside it."},
        {"Outer.vlmp/Media/Deep.vlm", &songB, "Choose a project beside the existing .vlmp package, not inside it."},
        {"missing/New.vlmp", &songB, lockMessage},
        {"Foreign.vlmp", &songB, lockMessage},
        {"Plain.vlmp", &songB, "Choose a new package or an existing Velmora package, not an unrelated folder."},
        {"Future.vlmp", &songB,
         "This package uses an unsupported Velmora version. Save under a new name to preserve it."},
        {"Linked.vlmp", &songB, "A project package cannot be a symbolic link."},
        {"Empty.vlmp", &empty, "Project must contain 1–64 tracks."},
        {"Outer.vlmp/Project.vlm", &songB,
         "Select the containing .vlmp project package instead of its internal Project.vlm file."},
        {".", &songB, "Choose a project name before saving or opening."},
    };
    for (const Case& c : cases) {
        // The snapshot covers the whole temporary folder and not just the destination, so a lock
        // file or staging folder left beside it would also show.
        const tests::TreeSnapshot before = snapshotTree(temp.path());
        EXPECT_EQ(
            failureOf([&] { saveProjectPackage(*c.song, c.destination == "." ? fs::path(".") : at(c.destination)); }),
            c.expected)
            << c.destination;
        EXPECT_EQ(snapshotTree(temp.path()), before) << c.destination;
    }

    // A lock held by another save refuses at once and writes nothing.
    const UniqueDescriptor held = acquireSaveLock(at("Held.vlmp"));
    // Taken after the lock is acquired, so the held lock file belongs to both snapshots. The
    // descriptor lives to the end of the test and keeps the lock.
    const tests::TreeSnapshot before = snapshotTree(temp.path());
    EXPECT_EQ(failureOf([&] { saveProjectPackage(songA, at("Held.vlmp")); }), lockMessage);
    EXPECT_EQ(snapshotTree(temp.path()), before);
}

TEST_F(ProjectPackageSave, StateDocumentLinksAreRefused)
{
    const fs::path package = at("Song.vlmp");
    saveProjectPackage(songA, package);
    // The digest of B's future manifest gives the name under which the save will write its state,
    // so the link can be planted there beforehand. Its target does not exist: a write that
    // followed the link would create outside.vlmw, which the last check rules out.
    const std::string next = sha256Hex(writeProjectText(makeCompatiblePatterns(songB), package, nullptr, 13));
    fs::create_symlink(at("outside.vlmw"), package / "WindowsState" / (next + ".vlmw"));
    const tests::TreeSnapshot before = snapshotTree(temp.path());
    EXPECT_EQ(failureOf([&] { saveProjectPackage(songB, package); }),
              "Windows project state cannot redirect outside the project.");
    EXPECT_EQ(snapshotTree(temp.path()), before);
    EXPECT_FALSE(fs::exists(at("outside.vlmw")));
}

TEST_F(ProjectPackageSave, HooksRunInOrderOnTheFolderBeingWritten)
{
    struct Case {
        std::string name;
        bool existing;
    };
    for (const Case& c : {Case{"New.vlmp", false}, Case{"Old.vlmp", true}, Case{"File.vlm", false}}) {
        if (c.existing)
            saveProjectPackage(songA, at(c.name));
        std::vector<std::string> calls;
        fs::path written;
        WindowsProjectWriteReceipt seen;
        const WindowsProjectWriteReceipt receipt = saveProjectPackage(
            songB, at(c.name), [&] { calls.push_back("beforeCommit"); },
            [&](const WindowsProjectWriteReceipt& r, const fs::path& folder) {
                calls.push_back("onReceipt");
                seen = r;
                written = folder;
                // For the new package this folder is the staging folder, and a file added to it
                // must arrive in the published package. For a single file the path is the file
                // itself, so nothing can be put inside.
                if (fs::is_directory(folder))
                    writeFileBytes(folder / "RecordingState.json", "{}");
            });
        EXPECT_EQ(calls, (std::vector<std::string>{"beforeCommit", "onReceipt"})) << c.name;
        EXPECT_EQ(seen, receipt);
        if (c.name == "New.vlmp") {
            EXPECT_EQ(written.parent_path(), temp.path());
            // ".New.vlmp.save-<pid>-" and six random characters.
            const std::string stem = ".New.vlmp.save-" + std::to_string(::getpid()) + "-";
            EXPECT_EQ(written.filename().string().rfind(stem, 0), 0u) << written;
            EXPECT_EQ(written.filename().string().size(), stem.size() + 6);
        } else
            EXPECT_EQ(written, at(c.name));
        if (c.name != "File.vlm")
            EXPECT_EQ(readFileBytes(at(c.name) / "RecordingState.json"), "{}");
    }
}

TEST_F(ProjectPackageSave, FailedNewPackageLeavesNothing)
{
    // onReceipt fails; then someone else creates the destination before publication.
    EXPECT_EQ(failureOf([&] {
                  saveProjectPackage(songA, at("New.vlmp"), {}, [](const WindowsProjectWriteReceipt&, const fs::path&) {
                      throw std::runtime_error("Recording state failed.");
                  });
              }),
              "Recording state failed.");
    EXPECT_TRUE(folderNames(temp.path()).empty());

    std::string published;
    try {
        // beforeCommit runs before publication, so a folder created here stands in the way at the
        // last moment. Publishing must fail with file_exists, name the destination as the second
        // path, and leave the other folder's content alone.
        saveProjectPackage(songA, at("New.vlmp"), [&] {
            fs::create_directory(at("New.vlmp"));
            writeFileBytes(at("New.vlmp/theirs"), "theirs");
        });
    } catch (const fs::filesystem_error& error) {
        published = error.what();
        EXPECT_EQ(error.code(), std::errc::file_exists);
        EXPECT_EQ(error.path2(), at("New.vlmp"));
    }
    EXPECT_NE(published.find("Publish project without replacing an existing destination"), std::string::npos)
        << published;
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"New.vlmp"});
    EXPECT_EQ(folderNames(at("New.vlmp")), std::vector<std::string>{"theirs"});
}

// Each step of a save fails in turn; the previous project stays byte for byte.
TEST_F(ProjectPackageSave, EveryFailingStepLeavesThePreviousProject)
{
    // The kinds decide the starting point and the next song: NewPackage has nothing at the
    // destination; ChangedPackage and ChangedFile replace A with B; UnchangedPackage saves A again
    // with only its state changed.
    enum class Kind { NewPackage, ChangedPackage, UnchangedPackage, ChangedFile };
    struct Case {
        Kind kind;
        std::string step;
        int error; // 0: the probe throws "Injected fault."
        std::string expected;
    };
    const std::string injected = "Injected fault.";
    // Step names must match those the save reports to the probe, except for "beforeCommit" and
    // "onReceipt", which the callbacks below raise. A step that is never reached lets the save
    // succeed, and the empty failure text then fails the comparison.
    const std::vector<Case> cases = {
        {Kind::NewPackage, "staging", EACCES, "Cannot create the project package. Check free space and permissions."},
        {Kind::NewPackage, "manifest text", 0, injected},
        {Kind::NewPackage, "state folder", ENOSPC, "create_directory"},
        {Kind::NewPackage, "manifest replace", 0, injected},
        {Kind::NewPackage, "publish", EEXIST, "Publish project without replacing an existing destination"},
        {Kind::NewPackage, "beforeCommit", 0, injected},
        {Kind::ChangedPackage, "manifest text", 0, injected},
        {Kind::ChangedPackage, "previous manifest", 0, injected},
        {Kind::ChangedPackage, "state text", 0, injected},
        {Kind::ChangedPackage, "state replace", 0, injected},
        {Kind::ChangedPackage, "manifest replace", 0, injected},
        {Kind::ChangedPackage, "beforeCommit", 0, injected},
        {Kind::ChangedPackage, "onReceipt", 0, injected},
        {Kind::UnchangedPackage, "state replace", 0, injected},
        {Kind::UnchangedPackage, "beforeCommit", 0, injected},
        {Kind::UnchangedPackage, "onReceipt", 0, injected},
        {Kind::ChangedFile, "state replace", 0, injected},
        {Kind::ChangedFile, "manifest replace", 0, injected},
        {Kind::ChangedFile, "onReceipt", 0, injected},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string label = c.step + " #" + std::to_string(round);
        const fs::path destination =
            at("Song" + std::to_string(round++) + (c.kind == Kind::ChangedFile ? ".vlm" : ".vlmp"));
        if (c.kind != Kind::NewPackage)
            saveProjectPackage(songA, destination);
        const Song next = c.kind == Kind::UnchangedPackage ? sameManifestOtherState(songA) : songB;
        const tests::TreeSnapshot before = snapshotTree(temp.path());

        std::string failure;
        {
            // Returning 0 lets the step go ahead and another value makes it fail with that errno;
            // throwing stands for a failure inside it. The scope ends before the checks, since the
            // save that follows them must run without faults.
            const tests::FaultProbeScope probe([&](std::string_view step) {
                if (step != c.step)
                    return 0;
                if (c.error == 0)
                    throw std::runtime_error(injected);
                return c.error;
            });
            const auto fail = [&] {
                if (c.step == "beforeCommit" || c.step == "onReceipt")
                    throw std::runtime_error(injected);
            };
            try {
                saveProjectPackage(
                    next, destination,
                    [&] {
                        if (c.step == "beforeCommit")
                            fail();
                    },
                    [&](const WindowsProjectWriteReceipt&, const fs::path&) {
                        if (c.step == "onReceipt")
                            fail();
                    });
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        // A full sentence must match exactly. A fragment such as "create_directory", or a phrase
        // without a final full stop, only has to occur in the message, because file system errors
        // add paths and the system's text around it.
        if (c.expected == injected || (c.expected.find(' ') != std::string::npos && c.expected.back() == '.'))
            EXPECT_EQ(failure, c.expected) << label;
        else
            EXPECT_NE(failure.find(c.expected), std::string::npos) << label << ": " << failure;
        EXPECT_EQ(snapshotTree(temp.path()), before) << label;
        if (c.kind != Kind::NewPackage) {
            std::string notice;
            // An equal song with no notice shows that the manifest and its state document still
            // match each other.
            EXPECT_TRUE(openProjectPackage(destination, &notice) == songA) << label;
            EXPECT_EQ(notice, "") << label;
        }
        // The lock is gone: the same save now succeeds.
        saveProjectPackage(next, destination);
        EXPECT_TRUE(openProjectPackage(destination) == next) << label;
    }
}

TEST_F(ProjectPackageSave, FailedManifestPutsBackTheStateThatStoodThere)
{
    const fs::path package = at("Song.vlmp");
    const std::string name = saveProjectPackage(songA, package).compatibleDigest + ".vlmw";
    const std::string original = readFileBytes(package / "WindowsState" / name);
    saveProjectPackage(songB, package);
    const tests::TreeSnapshot before = snapshotTree(temp.path());

    // Back to A's manifest with another state: the write of that name fails at the manifest.
    const tests::FaultProbeScope probe([](std::string_view step) {
        // The state is replaced before the manifest, so at this step the new document already
        // stands at A's name and has to be undone.
        if (step == "manifest replace")
            throw std::runtime_error("Injected fault.");
        return 0;
    });
    EXPECT_EQ(failureOf([&] { saveProjectPackage(sameManifestOtherState(songA), package); }), "Injected fault.");
    EXPECT_EQ(readFileBytes(package / "WindowsState" / name), original);
    EXPECT_EQ(snapshotTree(temp.path()), before);
}

TEST_F(ProjectPackageSave, FailedRepairReportsItsOwnErrorAndKeepsTheManifest)
{
    struct Case {
        std::string step;
        bool previousState; // a document already stood at the new name
        int error;
        std::string expected;
    };
    // Undoing a state write takes one of two forms: with an earlier document at that name the old
    // one is restored, without one the new document is removed. Each case makes its own form of
    // repair fail.
    for (const Case& c :
         {Case{"state restore", true, 0, "Restore failed."}, Case{"state remove", false, EIO, "remove"}}) {
        const fs::path package = at(c.step + ".vlmp");
        saveProjectPackage(songA, package);
        if (c.previousState) {
            saveProjectPackage(songB, package);
            // now A's document stands at A's name and B's manifest is current
        }
        const tests::FaultProbeScope probe([&](std::string_view step) {
            // Two faults are needed: the first forces the repair and the second breaks it. The
            // message reported must be the second one.
            if (step == "manifest replace")
                throw std::runtime_error("Injected fault.");
            if (step == c.step) {
                if (c.error == 0)
                    throw std::runtime_error("Restore failed.");
                return c.error;
            }
            return 0;
        });
        const Song& current = c.previousState ? songB : songA;
        const Song next = c.previousState ? sameManifestOtherState(songA) : songB;
        const std::string failure = failureOf([&] { saveProjectPackage(next, package); });
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
        std::string notice;
        // Although the state could not be repaired, the current manifest has its own document
        // under another name, so the project still opens without a notice.
        EXPECT_TRUE(openProjectPackage(package, &notice) == current) << c.step;
        EXPECT_EQ(notice, "");
    }
}

TEST_F(ProjectPackageSave, PruningFailuresNeverFailTheSave)
{
    const fs::path package = at("Song.vlmp");
    saveProjectPackage(songA, package);
    const tests::FaultProbeScope probe([](std::string_view step) { return step == "prune" ? EIO : 0; });
    saveProjectPackage(songB, package);
    EXPECT_TRUE(openProjectPackage(package) == songB);
    pruneWindowsStates(at("missing"), "", "", fs::file_time_type::clock::now()); // never throws
}

// Real failures of the file system: an immutable folder refuses new names even
// to root. Skipped where the file system or the capability is missing.
bool setImmutable(const fs::path& folder, bool immutable)
{
    // The flags are set through a descriptor of the folder itself. They are read first and written
    // back with one bit changed, so the folder's other attributes survive. A false result covers a
    // folder that cannot be opened, a file system without these flags and a missing privilege.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

// Keeps a folder immutable for the scope's life. The flag must be lifted again, or neither later
// saves nor the removal of the temporary folder could change it. applied() tells whether it took
// effect; the destructor acts only if it did.
class ImmutableScope {
public:
    explicit ImmutableScope(fs::path folder) : path(std::move(folder)), active(setImmutable(path, true)) {}
    ~ImmutableScope()
    {
        if (active)
            setImmutable(path, false);
    }
    ImmutableScope(const ImmutableScope&) = delete;
    ImmutableScope& operator=(const ImmutableScope&) = delete;
    bool applied() const { return active; }

private:
    // Declared before active, because members are initialised in this order and active is computed
    // from path.
    fs::path path;
    bool active;
};

TEST_F(ProjectPackageSave, ReadOnlyFoldersAtEachStageLeaveThePreviousProject)
{
    struct Case {
        std::string frozen; // inside the package; ".." = the folder that holds it
        bool existing;
        bool heldLockFile; // an empty lock file stands there already
        bool newMedia; // the next song has audio the package does not hold yet
        std::string expected; // the whole sentence, or a prefix ending in a blank
    };
    // An immutable folder refuses new, renamed and removed entries, but existing subfolders do not
    // take over the flag. So a frozen package folder still lets the state document be written, and
    // that write has to be undone when the manifest cannot be replaced.
    const std::vector<Case> cases = {
        {"", true, false, false, "Cannot save "}, // the manifest cannot be replaced
        {"WindowsState", true, false, false, "Cannot save "}, // the state document cannot be written
        {"Media", true, false, true, ""}, // new media cannot be stored
        {"..", false, false, false, lockMessage}, // no lock file can be created
        {"..", false, true, false, "Cannot create the project package. Check free space and permissions."},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string name = "Song" + std::to_string(round++) + ".vlmp";
        const fs::path package = at(name);
        if (c.existing)
            saveProjectPackage(songA, package);
        // An existing empty lock file can be opened without a new entry in the frozen parent, so
        // the save gets past the lock and fails at the staging folder instead.
        if (c.heldLockFile)
            writeFileBytes(at("." + name + ".windows-save.lock"), "");
        const Song next = c.newMedia ? tests::packageSong("Song B", 4801) : songB;
        const tests::TreeSnapshot before = snapshotTree(temp.path());
        std::string failure;
        {
            const ImmutableScope frozen(c.frozen == ".." ? temp.path() : package / c.frozen);
            // Skipping returns from the test here, so the remaining cases do not run either.
            if (!frozen.applied())
                GTEST_SKIP() << "immutable folders are not available here";
            failure = failureOf([&] { saveProjectPackage(next, package); });
        }
        EXPECT_FALSE(failure.empty()) << c.frozen;
        // A trailing blank marks a prefix, and with no expected text any failure will do.
        if (!c.expected.empty() && c.expected.back() == ' ')
            EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << c.frozen << ": " << failure;
        else if (!c.expected.empty())
            EXPECT_EQ(failure, c.expected) << c.frozen;
        EXPECT_EQ(snapshotTree(temp.path()), before) << c.frozen << ": " << failure;
        if (c.existing)
            EXPECT_TRUE(openProjectPackage(package) == songA) << c.frozen;
        if (c.heldLockFile)
            fs::remove(at("." + name + ".windows-save.lock"));
    }
}

TEST_F(ProjectPackageSave, EmbeddedTextCarriesTheAudio)
{
    // The embedded form needs no media folder: reading it with an empty folder path must give back
    // the whole song, audio included.
    const std::string text = writeEmbeddedProjectText(songA);
    EXPECT_EQ(text.rfind("VELMORA_PROJECT 14\n", 0), 0u);
    EXPECT_TRUE(readProjectText(text, {}) == songA);
    EXPECT_EQ(text, tests::projectText(songA, 14));
}
} // namespace
} // namespace velmora
