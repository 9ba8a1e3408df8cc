/*
 * Checks how a project is copied into the form it will have as a checkpoint: a lone file stays a
 * file, a file with companion state becomes a package, and a package loses the media its manifest
 * does not quote. Results are compared as whole folder listings, so an extra entry fails a test as
 * surely as a missing one. The later tests turn to links, taken names and failing system calls,
 * and look at what remains on disk afterwards. Two of them switch on process-wide test hooks,
 * which have to be switched off again before the next test runs.
 */
#include "persistence/recovery/checkpoint_preparation.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "platform/files/files.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
using tests::writeTextFile;
namespace fs = std::filesystem;

// Lists files and folders at every depth, relative to the folder, so "WindowsState" and
// "WindowsState/state.vlmw" are separate entries. Links to folders are listed but not entered, and
// the set makes the listing order irrelevant.
std::set<std::string> entriesOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

TEST(CheckpointPreparation, ASingleFileWithoutCompanionsIsCopiedUnderTheDestinationName)
{
    tests::ScratchFolder scratch;
    const auto source = scratch / "Song.vlm";
    writeTextFile(source, "project text");
    // The destination's extension does not decide the form: without companions even "copy.vlmp" is
    // a regular file.
    for (const char* name : {"copy-project.vlm", "copy.vlmp", "copy.anything"}) {
        prepareCheckpointCopy(source, scratch / name);
        EXPECT_EQ(fs::status(scratch / name).type(), fs::file_type::regular) << name;
        EXPECT_EQ(tests::readTextFile(scratch / name), "project text") << name;
    }
    // A copy, never a second name of the same file.
    EXPECT_EQ(fs::hard_link_count(source), 1u);
}

TEST(CheckpointPreparation, ASingleFileWithCompanionsBecomesAPortablePackage)
{
    tests::ScratchFolder scratch;
    const auto source = scratch / "Song.vlm";
    writeTextFile(source, "project text");
    fs::create_directory(scratch / ".Song.vlm.windows-state");
    writeTextFile(scratch / ".Song.vlm.windows-state" / "state.vlmw", "state");

    // The upper-case extension is deliberate: it is accepted as a package name just like ".vlmp".
    // The hidden sibling folder turns up inside under its package name, "WindowsState".
    prepareCheckpointCopy(source, scratch / "Copy.VLMP");
    EXPECT_EQ(entriesOf(scratch / "Copy.VLMP"),
              (std::set<std::string>{"Project.vlm", "WindowsState", "WindowsState/state.vlmw"}));
    EXPECT_EQ(tests::readTextFile(scratch / "Copy.VLMP" / "Project.vlm"), "project text");

    // A single file has no room for the companion folder, so the copy is refused instead of
    // dropping the state, and nothing appears under the requested name.
    EXPECT_EQ(refusalOf([&] { prepareCheckpointCopy(source, scratch / "Copy.vlm"); }),
              "Embedded recording projects with supplemental state require a portable .vlmp checkpoint.");
    EXPECT_FALSE(fs::exists(scratch / "Copy.vlm"));
}

TEST(CheckpointPreparation, APackageKeepsOnlyTheMediaItsManifestQuotes)
{
    tests::ScratchFolder scratch;
    // Three names for three situations: quoted and on disk, quoted but not on disk, and on disk
    // but not quoted. Only the first may appear in a copy.
    const std::string quoted(64, 'a');
    const std::string missing(64, 'b');
    const std::string unquoted(64, 'c');
    struct Case {
        const char* name;
        std::string manifest;
        std::set<std::string> expected;
    };
    // A quoted file that is absent is passed over without an error, so the first row lists one
    // media file although its manifest quotes two. With nothing quoted, even the Media folder
    // itself is left out. Folders such as Extra are copied whichever media are quoted.
    const Case cases[] = {
        {"two quoted, one missing",
         "media \"" + quoted + ".pcm\" \"" + missing + ".pcm\"\n",
         {"Project.vlm", "Media", "Media/" + quoted + ".pcm", "Extra", "Extra/notes.txt"}},
        {"none quoted", "no media\n", {"Project.vlm", "Extra", "Extra/notes.txt"}},
    };
    for (const auto& c : cases) {
        // The case name is part of both paths, which keeps the cases apart within one scratch
        // folder.
        const auto source = scratch / (std::string(c.name) + ".vlmp");
        fs::create_directories(source / "Media");
        fs::create_directories(source / "Extra");
        writeTextFile(source / "Project.vlm", c.manifest);
        writeTextFile(source / "Media" / (quoted + ".pcm"), "pcm");
        writeTextFile(source / "Media" / (unquoted + ".pcm"), "other pcm");
        writeTextFile(source / "Extra" / "notes.txt", "kept");

        const auto destination = scratch / (std::string(c.name) + " copy.vlmp");
        prepareCheckpointCopy(source, destination);
        EXPECT_EQ(entriesOf(destination), c.expected) << c.name;
    }
}

// A package checkpoint is a folder given its name at the end; a file system that
// refuses the no-replace flag still takes it, and still never replaces one.
TEST(CheckpointPreparation, APackageCheckpointIsMadeWhereTheFileSystemRefusesTheNoReplaceFlag)
{
    tests::ScratchFolder scratch;
    const auto source = scratch / "Song.vlmp";
    fs::create_directory(source);
    writeTextFile(source / "Project.vlm", "no media\n");
    // Turns the hook off in its destructor, so it is reset even when the test leaves early through
    // an exception. Left on, it would change how later tests in the same process publish.
    struct Refused {
        Refused() { refuseNoReplaceFlagForTests(true); }
        ~Refused() { refuseNoReplaceFlagForTests(false); }
    } refused;

    prepareCheckpointCopy(source, scratch / "Copy.vlmp");
    EXPECT_EQ(entriesOf(scratch / "Copy.vlmp"), (std::set<std::string>{"Project.vlm"}));
    EXPECT_EQ(tests::readTextFile(scratch / "Copy.vlmp" / "Project.vlm"), "no media\n");

    // The source must differ from the first copy; with equal text, a replaced checkpoint would
    // look the same as an untouched one.
    writeTextFile(source / "Project.vlm", "changed\n");
    EXPECT_THROW(prepareCheckpointCopy(source, scratch / "Copy.vlmp"), std::system_error);
    EXPECT_EQ(tests::readTextFile(scratch / "Copy.vlmp" / "Project.vlm"), "no media\n");
}

TEST(CheckpointPreparation, RefusesLinksAndLeavesWhatWasCopied)
{
    tests::ScratchFolder scratch;
    const std::string digest(64, 'a');
    fs::create_directory(scratch / "elsewhere");

    // Media redirected while the manifest quotes media.
    const auto redirected = scratch / "Redirected.vlmp";
    fs::create_directory(redirected);
    // The quoted name is what makes the Media folder matter: a manifest without media gives the
    // copy no need of it.
    writeTextFile(redirected / "Project.vlm", "\"" + digest + ".pcm\"");
    fs::create_directory_symlink(scratch / "elsewhere", redirected / "Media");
    EXPECT_EQ(refusalOf([&] { prepareCheckpointCopy(redirected, scratch / "a.vlmp"); }),
              "Recovery media folder is missing or redirected.");

    // A link inside a companion folder: the copy stops there, the entries before
    // it stay under the copy's hidden name, and nothing carries the checkpoint's.
    const auto source = scratch / "Song.vlm";
    writeTextFile(source, "project text");
    const auto state = scratch / ".Song.vlm.recording-state";
    fs::create_directory(state);
    fs::create_directory_symlink(scratch / "elsewhere", state / "link");
    EXPECT_EQ(refusalOf([&] { prepareCheckpointCopy(source, scratch / "b.vlmp"); }),
              "Recovery storage contains an unsupported file or symbolic link.");
    EXPECT_FALSE(fs::exists(scratch / "b.vlmp"));
    // The hidden name is built from the destination's name plus a varying ending, so it is
    // searched for by its prefix.
    const auto partial = tests::namesStartingWith(scratch.path, ".b.vlmp.copy-");
    // Stops the test here if nothing was found, because the lines below dereference the first
    // element of the set.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_TRUE(isCopyStagingName(*partial.begin(), "b.vlmp"));
    // Project.vlm and the RecordingState folder were made before the link was reached, which shows
    // that a failed copy is not cleared away by the copying function itself.
    EXPECT_TRUE(fs::exists(scratch / *partial.begin() / "Project.vlm"));
    EXPECT_TRUE(fs::is_directory(scratch / *partial.begin() / "RecordingState"));

    // A link as the source itself.
    fs::create_symlink(source, scratch / "Linked.vlm");
    // Calls the single-file copy directly. The link's target is a regular file that was copied
    // without complaint above, so only the link can be the reason for the refusal.
    EXPECT_EQ(refusalOf([&] { copyRecoveryFile(scratch / "Linked.vlm", scratch / "c.vlm"); }),
              "Recovery storage contains an unsupported file or symbolic link.");
}

TEST(CheckpointPreparation, NeverReplacesAnExistingFile)
{
    tests::ScratchFolder scratch;
    writeTextFile(scratch / "Song.vlm", "new");
    writeTextFile(scratch / "Taken.vlm", "old");
    // The refusal comes from the system's own copy call, hence the exception type and the search
    // for "copy_file" instead of a fixed sentence, as the rest of that text depends on paths and
    // platform.
    const auto message =
        refusalOf<fs::filesystem_error>([&] { copyRecoveryFile(scratch / "Song.vlm", scratch / "Taken.vlm"); });
    EXPECT_NE(message.find("copy_file"), std::string::npos) << message;
    EXPECT_EQ(tests::readTextFile(scratch / "Taken.vlm"), "old");
}

TEST(CheckpointPreparation, AFailingCopyReportsTheSystemError)
{
    tests::ScratchFolder scratch;
    writeTextFile(scratch / "Song.vlm", "text");
    // The probe is asked at named steps and returns the error number to pretend, or 0 to let the
    // step go on. Here only "copy file" fails, as if the disk were full.
    detail::setRecoveryFaultProbe([](std::string_view step) { return step == "copy file" ? ENOSPC : 0; });
    const auto message =
        refusalOf<fs::filesystem_error>([&] { copyRecoveryFile(scratch / "Song.vlm", scratch / "Copy.vlm"); });
    // Cleared before the checks, so the pretended failure cannot reach anything that runs later.
    detail::setRecoveryFaultProbe({});
    EXPECT_NE(message.find("copy_file"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(scratch / "Copy.vlm"));
}

} // namespace
} // namespace velmora
