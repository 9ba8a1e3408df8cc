/*
 * Checks that a save replaces its target whole or leaves it as it was, and that reads refuse files
 * they can't take in completely. A save writes a temporary beside the target, runs an optional
 * callback while that temporary exists, then replaces the target. The tests use the callback to
 * look at the folder, to throw, to kill the process or to hold it mid-save. Forked children stand
 * in for other programs saving the same file, and the parent waits for them or signals them
 * through pipes before it looks at the results.
 */
#include "project_format/atomic_file.h"

#include "tests/project_format/temp_folder.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace velmora {
namespace {
namespace fs = std::filesystem;

// Catches std::runtime_error only, the type used for save and read failures here; the callback
// test throws std::logic_error and therefore checks with EXPECT_THROW instead.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::runtime_error>(action, "");
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class AtomicFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the folder isn't carried from one
    // test to the next.
    tests::TempFolder folder;
    fs::path target() const { return folder.path() / "song.mid"; }

    // The counter value the next save will take, found by watching one save.
    std::uint32_t nextCounterValue()
    {
        std::string seen;
        // The temporary's name can be seen only from inside the callback, because by the time the
        // save returns it has become the target.
        saveFileAtomically(folder.path() / "probe", "x", 10, [&] {
            for (const std::string& name : namesIn(folder.path()))
                if (name.rfind("probe.tmp-", 0) == 0)
                    seen = name;
        });
        fs::remove(folder.path() / "probe");
        // The counter follows the last dash: from probe.tmp-4321-17 this takes 17 and returns 18.
        // The counter is shared by saves to different targets in this process, so another save
        // between this call and the use of its result would make the value stale.
        return static_cast<std::uint32_t>(std::stoul(seen.substr(seen.rfind('-') + 1))) + 1;
    }
};

TEST_F(AtomicFile, SavesAndReplacesWholeFilesWithNothingLeftBehind)
{
    saveFileAtomically(target(), "", 10);
    EXPECT_EQ(tests::readFileBytes(target()), "");
    saveFileAtomically(target(), "first", 10);
    saveFileAtomically(target(), "second", 10);
    EXPECT_EQ(tests::readFileBytes(target()), "second");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"song.mid"});

    const std::vector<std::uint8_t> midi = {0x4D, 0x54, 0x68, 0x64};
    saveFileAtomically(target(), midi);
    EXPECT_EQ(tests::readFileBytes(target()), "MThd");
}

TEST_F(AtomicFile, TemporaryNameIsTheTargetWithProcessAndCounter)
{
    // The temporary keeps the target's folder, which matters because a POSIX rename can't cross
    // file systems. The process number separates programs and the counter separates attempts
    // within one.
    const fs::path name = atomicSaveTemporaryName("work/song.mid", 17);
    EXPECT_EQ(name.string(), "work/song.mid.tmp-" + std::to_string(::getpid()) + "-17");
}

TEST_F(AtomicFile, RefusesBeforeCreatingAnything)
{
    struct Case {
        fs::path target;
        std::size_t bytes;
        std::size_t limit;
        std::string message;
    };
    // The path sub/ has a folder but an empty file name, so it is refused like an empty path. The
    // size in the message is in whole MiB, so a limit below one MiB reads as 0.
    const Case cases[] = {
        {"", 1, 10, "Choose a file name before saving."},
        {folder.path() / "sub/", 1, 10, "Choose a file name before saving."},
        {fs::path(std::string("a\0b", 3)), 1, 10, "File paths cannot contain NUL bytes."},
        {target(), 65537, grooveFileLimit, "Output exceeds the 0 MiB safety limit."},
        {target(), midiFileLimit + 1, midiFileLimit, "Output exceeds the 64 MiB safety limit."},
    };
    for (const Case& c : cases) {
        const std::string bytes(c.bytes, 'b');
        EXPECT_EQ(failureOf([&] { saveFileAtomically(c.target, bytes, c.limit); }), c.message);
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());

    // The limit is inclusive: a file of exactly grooveFileLimit bytes is saved.
    saveFileAtomically(target(), std::string(grooveFileLimit, 'g'), grooveFileLimit);
    EXPECT_EQ(fs::file_size(target()), grooveFileLimit);
}

TEST_F(AtomicFile, MissingFolderFailsAtOnceWithTheSystemText)
{
    const fs::path missing = folder.path() / "missing" / "song.mid";
    // The error must name the target the user chose, not the temporary that couldn't be created. A
    // missing folder isn't a name clash, so it mustn't end in the message about unique names.
    EXPECT_EQ(failureOf([&] { saveFileAtomically(missing, "x", 10); }),
              "Cannot save " + missing.string() + ": " + std::strerror(ENOENT));
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(AtomicFile, TriesAtMostOneHundredTemporaryNamesAndNeverTouchesThem)
{
    std::uint32_t next = nextCounterValue();
    // If next is 18, names 18 to 116 are taken and the save succeeds on its hundredth attempt with
    // 117. The folder then holds 99 blockers and song.mid. The blockers carry this running
    // process's number, so the save must not clear them away as leftovers.
    for (std::uint32_t index = 0; index < 99; ++index)
        tests::writeFileBytes(atomicSaveTemporaryName(target(), next + index), "someone else's");
    saveFileAtomically(target(), "saved", 10);
    EXPECT_EQ(tests::readFileBytes(target()), "saved");
    EXPECT_EQ(namesIn(folder.path()).size(), 100u);

    next = nextCounterValue();
    // Now all hundred attempts meet a taken name and the save gives up. The count of 200 is the 99
    // earlier blockers, these 100 and the untouched song.mid.
    for (std::uint32_t index = 0; index < 100; ++index)
        tests::writeFileBytes(atomicSaveTemporaryName(target(), next + index), "someone else's");
    EXPECT_EQ(failureOf([&] { saveFileAtomically(target(), "lost", 10); }),
              "Could not create a unique temporary save file.");
    EXPECT_EQ(tests::readFileBytes(target()), "saved");
    EXPECT_EQ(namesIn(folder.path()).size(), 200u);
    for (const std::string& name : namesIn(folder.path()))
        if (name != "song.mid")
            EXPECT_EQ(tests::readFileBytes(folder.path() / name), "someone else's");
}

TEST_F(AtomicFile, FailedRenameOrCallbackLeavesTargetAndNoTemporary)
{
    const fs::path directory = folder.path() / "folder.mid";
    fs::create_directory(directory);
    tests::writeFileBytes(directory / "inside", "kept");
    // A file can't be renamed over a directory, so this save fails at its last step, after the
    // temporary is written. Only the start of the message is compared, since the system's reason
    // follows it.
    const std::string message = failureOf([&] { saveFileAtomically(directory, "x", 10); });
    EXPECT_EQ(message.rfind("Cannot replace " + directory.string() + ": ", 0), 0u) << message;
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"folder.mid"});
    EXPECT_EQ(tests::readFileBytes(directory / "inside"), "kept");

    saveFileAtomically(target(), "old", 10);
    bool ran = false;
    // The callback's own exception must reach the caller unchanged, with the temporary removed and
    // the old contents still in place.
    EXPECT_THROW(saveFileAtomically(target(), "new", 10,
                                    [&] {
                                        ran = true;
                                        throw std::logic_error("stop");
                                    }),
                 std::logic_error);
    EXPECT_TRUE(ran);
    EXPECT_EQ(tests::readFileBytes(target()), "old");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"folder.mid", "song.mid"}));
}

// A child saves two versions in turn and is killed at a random moment; the
// target is always one whole version and at most one temporary is left.
TEST_F(AtomicFile, KilledSaverLeavesOldOrNewFileNeverATornOne)
{
    // The versions differ in length and in letters, so a cut or mixed file equals neither. Their
    // size of 2 to 3 MiB gives the kill time to land during a write.
    const std::string versionA(3 * 1048576 + 11, 'A');
    std::string versionB(2 * 1048576 + 7, 'B');
    versionB[12345] = 'b';
    // Without this first save, a child killed before finishing one would leave no target to
    // compare.
    saveFileAtomically(target(), versionA, projectFileLimit);
    // The fixed seed repeats the same pauses, each under 40 ms, though scheduling still varies
    // where the kill lands.
    std::mt19937 random(424242);
    int sawA = 0;
    int sawB = 0;
    for (int round = 0; round < 24; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int save = 0;; ++save) {
                // An exception must not unwind into the child's copy of GoogleTest, which would go
                // on running tests. _exit also skips the exit handlers inherited from the parent,
                // and its normal exit status trips the WIFSIGNALED check.
                try {
                    saveFileAtomically(target(), save % 2 == 0 ? versionB : versionA, projectFileLimit);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // The kill must land at a random point inside a save, so the parent waits a random moment.
        const timespec pause{0, static_cast<long>(random() % 40000000)};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting comes before reading: once the child is reaped, nothing can still be changing
        // the folder.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";

        const std::string contents = tests::readFileBytes(target());
        ASSERT_TRUE(contents == versionA || contents == versionB) << "torn file of " << contents.size() << " bytes";
        (contents == versionA ? sawA : sawB) += 1;
        int strays = 0;
        for (const std::string& name : namesIn(folder.path())) {
            if (name == "song.mid")
                continue;
            ASSERT_EQ(name.rfind("song.mid.tmp-", 0), 0u) << name;
            ++strays;
            // Removing the stray keeps the next round's count to what that round's child left.
            // namesIn returned a copy of the names, so deleting inside the loop is fine.
            fs::remove(folder.path() / name);
        }
        ASSERT_LE(strays, 1);
    }
    EXPECT_GT(sawA + sawB, 0);
}

TEST_F(AtomicFile, ReadsWholeFilesWithinTheLimit)
{
    tests::writeFileBytes(target(), "");
    EXPECT_EQ(readWholeFile(target(), 10), "");
    tests::writeFileBytes(target(), std::string(grooveFileLimit, 'r'));
    EXPECT_EQ(readWholeFile(target(), grooveFileLimit).size(), grooveFileLimit);
    tests::writeFileBytes(target(), std::string(grooveFileLimit + 1, 'r'));
    EXPECT_EQ(failureOf([&] { readWholeFile(target(), grooveFileLimit); }), "File exceeds the 0 MiB safety limit.");

    const fs::path missing = folder.path() / "missing.mid";
    EXPECT_EQ(failureOf([&] { readWholeFile(missing, 10); }),
              "Cannot open " + missing.string() + ". Check the file and read permissions.");
    // A C file call would stop at the NUL and open a different file named a.
    EXPECT_EQ(failureOf([&] { readWholeFile(std::string("a\0b", 3), 10); }), "File paths cannot contain NUL bytes.");
}

// Kernel files report sizes that differ from what they hold, the same as a file
// that grows or shrinks between the size query and the read.
TEST_F(AtomicFile, RefusesFilesThatChangeSizeWhileRead)
{
    // Files under /proc report size 0 yet yield text, which looks like growth. The 1 MiB limit is
    // large enough not to be the reason for refusal.
    if (fs::exists("/proc/self/status"))
        EXPECT_EQ(failureOf([] { readWholeFile("/proc/self/status", 1 << 20); }),
                  "The file changed while it was being read. Try opening it again.");
    const fs::path shorter = "/sys/devices/system/cpu/online";
    // Here the reported size is larger than the short text inside, which looks like a file that
    // shrank. The size test skips systems that report a small value.
    if (fs::exists(shorter) && fs::file_size(shorter) > 100)
        EXPECT_EQ(failureOf([&] { readWholeFile(shorter, 1 << 20); }),
                  "Could not read the entire file: " + shorter.string());
}
// A save killed before its replace leaves its temporary; the next save of the
// same file removes it. A second process still inside its own save of that
// file keeps its temporary, and completes.
TEST_F(AtomicFile, TheNextSaveRemovesAKilledSaversTemporaryButNeverALiveOnes)
{
    saveFileAtomically(target(), "first", 100);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        // SIGKILL can't be caught, so no cleanup runs and the temporary stays. Reaching _exit
        // would mean that the callback never killed the process, which WIFSIGNALED detects.
        saveFileAtomically(target(), "killed", 100, [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    // Reaping matters here: until then the dead child is a zombie and its process number is still
    // in use.
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The parent can't know the child's counter value, so it matches up to the dash, which also
    // stops process 12 from matching 123.
    const std::string orphan = "song.mid.tmp-" + std::to_string(killed) + "-";
    std::string orphanName;
    for (const std::string& name : namesIn(folder.path()))
        if (name.rfind(orphan, 0) == 0)
            orphanName = name;
    ASSERT_FALSE(orphanName.empty());

    // The child reports through inside that its save has reached the callback, and the parent lets
    // it continue through release. Both pipes must exist before the fork so that the two processes
    // share them.
    int inside[2];
    int release[2];
    ASSERT_EQ(::pipe(inside), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        try {
            saveFileAtomically(target(), "live", 100, [&] {
                char byte = 'x';
                // The write wakes the parent, then the read blocks, so the child's temporary
                // exists throughout the parent's save. Exit status 3 means a pipe call failed, 2 a
                // failed save and 0 success.
                if (::write(inside[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1)
                    ::_exit(3);
            });
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(inside[0], &byte, 1), 1);
    const std::string liveStem = "song.mid.tmp-" + std::to_string(live) + "-";

    saveFileAtomically(target(), "second", 100);
    EXPECT_EQ(tests::readFileBytes(target()), "second");
    const auto names = namesIn(folder.path());
    EXPECT_EQ(names.count(orphanName), 0u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& name) { return name.rfind(liveStem, 0) == 0; }),
              1);

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The live child replaces the target after the parent did, so its contents win over "second".
    EXPECT_EQ(tests::readFileBytes(target()), "live");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"song.mid"});
    for (int fd : {inside[0], inside[1], release[0], release[1]})
        ::close(fd);
}
} // namespace
} // namespace velmora
