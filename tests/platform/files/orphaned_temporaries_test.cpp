#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/orphaned_temporaries.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void touch(const fs::path& path)
{
    std::ofstream(path) << "partial";
}

// A process that has exited and been reaped: its id names no process now.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A second process that holds a lock on `path` (creating it) until released.
class LockingProcess {
public:
    explicit LockingProcess(const fs::path& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            char byte = 'x';
            if (fd < 0 || holdTemporary(fd) != 0 || ::write(ready[1], &byte, 1) != 1)
                ::_exit(2);
            ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            throw std::runtime_error("the locking process did not start");
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockingProcess()
    {
        char byte = 'x';
        [[maybe_unused]] const auto written = ::write(release[1], &byte, 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(release[0]);
        ::close(release[1]);
    }
    pid_t id() const { return pid; }

private:
    int release[2] = {-1, -1};
    pid_t pid = -1;
};

// Only files of the prefix whose writer is gone and whose lock is free go;
// live writers, locked files, other names, links and folders stay.
TEST(OrphanedTemporaries, RemovesOnlyWhatAGoneWriterLeftUnlocked)
{
    tests::ScratchFolder folder;
    const std::string prefix = "song.vlm.tmp-";
    const std::string gone = std::to_string(goneProcess());
    const std::string alsoGone = std::to_string(goneProcess());
    const std::string self = std::to_string(::getpid());

    touch(folder / (prefix + gone + "-0"));
    touch(folder / (prefix + gone + "-17"));
    touch(folder / (prefix + self + "-3")); // this process: in use
    touch(folder / (prefix + gone)); // no "-" after the id
    touch(folder / (prefix + "x" + gone + "-1")); // not an id
    touch(folder / (prefix + "0" + gone + "-1")); // not how an id is written
    touch(folder / ("other.vlm.tmp-" + gone + "-1")); // another target's
    touch(folder / ("song.vlm")); // the target itself
    fs::create_directory(folder / (prefix + gone + "-9"));
    fs::create_symlink(folder / "song.vlm", folder / (prefix + gone + "-4"));

    // A live second process writing its own temporary.
    LockingProcess live(folder / (prefix + "placeholder"));
    touch(folder / (prefix + std::to_string(live.id()) + "-2"));
    // A file named for a gone process but locked by a live one (an id reused
    // in another namespace, say): the lock keeps it.
    LockingProcess holder(folder / (prefix + alsoGone + "-5"));

    const auto before = namesIn(folder.path);
    EXPECT_EQ(removeOrphanedTemporaries(folder.path, prefix), 2u);
    auto expected = before;
    expected.erase(prefix + gone + "-0");
    expected.erase(prefix + gone + "-17");
    EXPECT_EQ(namesIn(folder.path), expected);
    // Nothing of the prefix-less kind, even with a prefix that matches all.
    EXPECT_EQ(removeOrphanedTemporaries(folder.path, ""), 0u);
    EXPECT_EQ(namesIn(folder.path), expected);
}

// Digest-named documents: a gone writer's temporary goes whatever digest it
// was written for; a live one's, the documents and other names stay.
TEST(OrphanedTemporaries, MarkedNamesGoForAnyTargetOfTheFolder)
{
    tests::ScratchFolder folder;
    const std::string gone = std::to_string(goneProcess());
    touch(folder / ("aa11.vlmw.tmp-" + gone + "-4"));
    touch(folder / ("bb22.vlmw.tmp-" + gone + "-0"));
    touch(folder / "aa11.vlmw");
    touch(folder / ("aa11.vlmw.tmp-" + std::to_string(::getpid()) + "-1"));
    touch(folder / ("notes.tmp-" + gone + "-1"));
    touch(folder / ".vlmw.tmp-");
    LockingProcess live(folder / "placeholder");
    touch(folder / ("cc33.vlmw.tmp-" + std::to_string(live.id()) + "-2"));

    auto expected = namesIn(folder.path);
    EXPECT_EQ(removeOrphanedTemporariesMarked(folder.path, ".vlmw.tmp-"), 2u);
    expected.erase("aa11.vlmw.tmp-" + gone + "-4");
    expected.erase("bb22.vlmw.tmp-" + gone + "-0");
    EXPECT_EQ(namesIn(folder.path), expected);
}

TEST(OrphanedTemporaries, TheStemCarriesThisProcessId)
{
    EXPECT_EQ(temporaryStem(".mix.wav.audio-"), ".mix.wav.audio-" + std::to_string(::getpid()) + "-");
}

// Staging folders: an orphaned one goes with its contents; one whose writer
// still holds its lock stays, and so do files of the same prefix.
TEST(OrphanedTemporaries, RemovesOrphanedFoldersWithTheirContents)
{
    tests::ScratchFolder folder;
    const std::string prefix = ".Song.vlmp.save-";
    const std::string gone = std::to_string(goneProcess());
    const std::string alsoGone = std::to_string(goneProcess());
    const fs::path orphan = folder / (prefix + gone + "-abc123");
    fs::create_directories(orphan / "Media");
    touch(orphan / "Project.vlm");
    touch(orphan / "Media" / "a.pcm");
    touch(folder / "kept.vlm");
    fs::create_symlink(folder / "kept.vlm", orphan / "link.vlm");
    touch(folder / (prefix + gone + "-file"));

    const fs::path held = folder / (prefix + alsoGone + "-def456");
    fs::create_directory(held);
    int release[2];
    int ready[2];
    ASSERT_EQ(::pipe(release), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        char byte = 'x';
        if (holdTemporaryFolder(held) < 0 || ::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        [[maybe_unused]] const auto got = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    EXPECT_EQ(removeOrphanedTemporaryFolders(folder.path, prefix), 1u);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(folder / "kept.vlm"));
    EXPECT_TRUE(fs::exists(folder / (prefix + gone + "-file")));

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ::close(ready[0]);
    ::close(release[1]);
    // Its writer gone and its lock free: now it goes.
    EXPECT_EQ(removeOrphanedTemporaryFolders(folder.path, prefix), 1u);
    EXPECT_FALSE(fs::exists(held));
}

} // namespace
} // namespace velmora
