/*
 * Exercises the private work folders of recovery storage on a real disk: making, journaling,
 * adopting and releasing them. The tests make a folder with createRecoveryStaging, often leave it
 * behind through abandonedFolder, change its files directly, and then see whether
 * readRecoveryJournal hands back an owner, refuses, or reports the folder busy. An owner holds the
 * folder's lease until it is released, so a folder has to be released before it can be read back.
 * Release is immediate while a stage hook is installed on the thread and left to a cleanup thread
 * otherwise, which is why so many tests open an InRequest first. The last test races creation
 * against reconciliation.
 */
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file,
// so callers that care check for existence separately.
std::string readText(const fs::path& file)
{
    // Binary mode and a plain buffer copy keep CR and NUL bytes, which the journal cases compare
    // exactly.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeText(const fs::path& file, const std::string& text)
{
    // Rewrites the file in place, and the stream closes on return, so a reader called next sees
    // the full text. A failed write is not reported here; it shows up only in the caller's later
    // checks.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Inside this scope the thread counts as running a persistence request:
// releases are done at once, on this thread.
struct InRequest {
    // Declared before the hook because the hook takes its address. Members are destroyed in
    // reverse order, so the hook goes first and the pointer stays good for the hook's whole life.
    RecoveryStageObserver observer;
    ScopedRecoveryStageHook hook{&observer};
};

// Builds the journal's second line, the folder's device and inode as decimals with one blank
// between. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
std::string identityLine(const fs::path& folder)
{
    FileStatus status;
    EXPECT_EQ(statPathNoFollow(folder, status), 0);
    return std::to_string(status.device) + " " + std::to_string(status.inode);
}

// A journaled folder whose owner is gone, as a crashed run leaves it.
fs::path abandonedFolder(const fs::path& parent, const std::string& kind = "checkpoint")
{
    // Declared before owner, so owner is destroyed first, while the hook is still in place. The
    // lease is therefore free by the time the caller gets the path.
    InRequest request;
    auto owner = createRecoveryStaging(parent, kind, "Target.vlmp", "payload");
    // A new owner removes its folder on release. Clearing the flag leaves the folder, its lease
    // file and its "preparing" journal on disk.
    owner->removeOnRelease = false;
    return owner->directory;
}

TEST(RecoveryFolders, EachStagingIsANewPrivateLeasedFolderJournaledAsPreparing)
{
    tests::ScratchFolder scratch;
    std::vector<int> stages;
    // Records the stage numbers reported. Two creations give {0, 0}, so each reports stage 0 once
    // and nothing else.
    RecoveryStageObserver observer = [&](int stage) { stages.push_back(stage); };
    ScopedRecoveryStageHook hook(&observer);

    auto first = createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
    auto second = createRecoveryStaging(scratch.path, "recovery", "Recovery.vlmp", "Recovery.vlmp");
    EXPECT_NE(first->directory, second->directory);
    EXPECT_EQ(stages, (std::vector<int>{0, 0}));

    for (const auto& owner : {first, second}) {
        const auto name = owner->directory.filename().string();
        EXPECT_EQ(name.rfind(".velmora-recovery-", 0), 0u);
        // The prefix is 18 characters, so the whole name is 24: six characters at the end tell one
        // folder from another.
        EXPECT_EQ(name.size(), std::string(".velmora-recovery-").size() + 6);
        EXPECT_EQ(owner->directory.parent_path(), scratch.path);
        struct stat info {};
        ASSERT_EQ(::lstat(owner->directory.c_str(), &info), 0);
        // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode has to be
        // exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(fs::file_size(owner->directory / ".lease"), 0u);
        EXPECT_TRUE(owner->removeOnRelease);

        // The lease is held: another opener in this very process is refused.
        EXPECT_EQ(lockRecoveryLease(owner->directory / ".lease", false), -1);
        // EAGAIN sets a held lock apart from a lease that could not be opened. Traditional fcntl
        // record locks do not conflict within one process, so this refusal depends on a lock tied
        // to the open file description.
        EXPECT_EQ(errno, EAGAIN);
    }
    // The journal's layout: version line, folder identity, then kind, target name and payload
    // name, then the state, then a fingerprint and byte count for the payload and the same for the
    // previous package. Until the folder is marked ready both pairs are "" 0.
    EXPECT_EQ(readText(first->directory / ".journal"),
              "VELMORA_RECOVERY_WORK 1\n" + identityLine(first->directory)
                  + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"preparing\"\n\"\" 0\n\"\" 0\n");
}

TEST(RecoveryFolders, AReadyJournalReadsBackAsTheSameOwner)
{
    tests::ScratchFolder scratch;
    fs::path folder;
    std::string fingerprint;
    {
        InRequest request;
        // The quotes inside the target name check that the journal escapes them when writing and
        // restores them when reading.
        auto owner = createRecoveryStaging(scratch.path, "recovery", "Recovery \"new\".vlmp", "payload");
        fs::create_directory(owner->directory / "payload");
        writeText(owner->directory / "payload" / "Project.vlm", "manifest");
        fs::create_directory(owner->directory / "Previous.vlmp");
        writeText(owner->directory / "Previous.vlmp" / "Project.vlm", "old manifest");
        // Both trees have to be complete before this call, which measures them. The sizes are the
        // file contents alone: "manifest" is 8 bytes and "old manifest" is 12.
        markRecoveryReady(*owner, owner->directory / "payload", owner->directory / "Previous.vlmp");
        EXPECT_EQ(owner->payloadBytes, 8u);
        EXPECT_EQ(owner->previousBytes, 12u);
        fingerprint = owner->payloadFingerprint;
        owner->removeOnRelease = false;
        folder = owner->directory;
    }

    // Starts true so that the later EXPECT_FALSE proves the reader cleared it.
    bool busy = true;
    // Works only because the creating owner was released at the end of the block above; its lease
    // would otherwise make the folder busy.
    auto adopted = readRecoveryJournal(folder, busy);
    ASSERT_NE(adopted, nullptr);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(adopted->removeOnRelease);
    EXPECT_EQ(adopted->directory, folder);
    EXPECT_EQ(adopted->kind, "recovery");
    EXPECT_EQ(adopted->targetName, "Recovery \"new\".vlmp");
    EXPECT_EQ(adopted->state, "ready");
    EXPECT_EQ(adopted->payloadFingerprint, fingerprint);
    EXPECT_EQ(adopted->payloadBytes, 8u);
    EXPECT_EQ(adopted->previousBytes, 12u);

    // Released, an adopted owner gives up its lease and leaves everything in place.
    {
        // Without the request the lease would be given up on another thread, and the last read of
        // this test could still find it held.
        InRequest request;
        adopted.reset();
    }
    EXPECT_TRUE(fs::exists(folder / "payload" / "Project.vlm"));
    EXPECT_TRUE(fs::exists(folder / ".journal"));
    EXPECT_NE(readRecoveryJournal(folder, busy), nullptr);
}

// The reader is strict: anything the format does not allow refuses the whole
// folder (an empty owner, not busy) and changes nothing.
TEST(RecoveryFolders, TheReaderRefusesAnyJournalOutsideItsFormat)
{
    tests::ScratchFolder scratch;
    const auto folder = abandonedFolder(scratch.path);
    const std::string identity = identityLine(folder);
    // The lines after the identity for a ready folder, with an 8-byte payload and no previous
    // package.
    const std::string tail = "\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"123\" 8\n\"\" 0\n";
    const std::string valid = "VELMORA_RECOVERY_WORK 1\n" + identity + "\n" + tail;

    // Refused owners give their lease up at once, as on the persistence worker.
    InRequest request;
    bool busy = true;
    writeText(folder / ".journal", valid);
    // The control case: this text is accepted, so the refusals below come from what each case
    // changes. The returned owner is a temporary released at the end of the statement, which frees
    // the lease for the next read.
    ASSERT_NE(readRecoveryJournal(folder, busy), nullptr);

    struct Case {
        const char* name;
        std::string journal;
    };
    // Some cases are narrower than they look. The oversized journal is padded with blanks, which
    // are accepted at a smaller size, so only its 8,193 bytes can refuse it. The backslash target
    // is a\\b on disk, a proper escape for a\b, so the name itself is refused; the stray escape is
    // Tar\get, where the backslash precedes a character that needs none. 18446744073709551616 is
    // 2^64, one more than an unsigned 64-bit number can hold.
    const Case cases[] = {
        {"over 8,192 bytes", valid + std::string(8'193 - valid.size(), ' ')},
        {"CRLF line ends", "VELMORA_RECOVERY_WORK 1\r\n" + identity + "\r\n" + tail},
        {"another version", "VELMORA_RECOVERY_WORK 2\n" + identity + "\n" + tail},
        {"another folder's identity", "VELMORA_RECOVERY_WORK 1\n1 2\n" + tail},
        {"unknown kind",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"template\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"unknown stage",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"done\"\n\"1\" 8\n\"\" 0\n"},
        {"text after the last number", valid + "extra\n"},
        {"target ..",
         "VELMORA_RECOVERY_WORK 1\n" + identity + "\n\"checkpoint\" \"..\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"target with a slash",
         "VELMORA_RECOVERY_WORK 1\n" + identity + "\n\"checkpoint\" \"a/b\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"target with a backslash",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"a\\\\b\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"a stray escape",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Tar\\get\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"an unterminated field",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n\""},
        {"fields without a blank between",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\"\"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\" 0\n"},
        {"a missing number",
         "VELMORA_RECOVERY_WORK 1\n" + identity + "\n"
             + "\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 8\n\"\"\n"},
        {"a leading zero",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 08\n\"\" 0\n"},
        {"a signed number",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" +8\n\"\" 0\n"},
        {"a number past 64 bits",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"1\" 18446744073709551616\n\"\" 0\n"},
        {"a NUL byte", valid + std::string(1, '\0')},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        writeText(folder / ".journal", c.journal);
        // Set again for each case, since the previous read left it false.
        busy = true;
        EXPECT_EQ(readRecoveryJournal(folder, busy), nullptr) << c.name;
        EXPECT_FALSE(busy) << c.name;
        // Compares all bytes, so a reader that repaired or cut a refused journal would fail here.
        EXPECT_EQ(readText(folder / ".journal"), c.journal) << c.name;
    }

    // After the first line any whitespace separates the fields, and a quoted
    // field holds any bytes but an unescaped quote.
    const Case accepted[] = {
        {"trailing blanks", valid + "  \n"},
        {"CR line ends after the first line",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\r\n\"checkpoint\" \"Target.vlmp\" \"payload\"\r\n\"ready\"\r\n\"123\" 8\r\n\"\" 0\r\n"},
        {"tabs, vertical tabs and form feeds between fields",
         "VELMORA_RECOVERY_WORK 1\n" + identity
             + "\v\"checkpoint\"\t\"Target.vlmp\"\f\"payload\"\n\"ready\"\n\"123\" 8\n\"\" 0\n"},
        {"a NUL byte inside a quoted field",
         "VELMORA_RECOVERY_WORK 1\n" + identity + "\n\"checkpoint\" \"Target.vlmp\" \"payload\"\n\"ready\"\n\"12"
             + std::string(1, '\0') + "3\" 8\n\"\" 0\n"},
    };
    for (const auto& c : accepted) {
        writeText(folder / ".journal", c.journal);
        busy = true;
        const auto adopted = readRecoveryJournal(folder, busy);
        EXPECT_FALSE(busy) << c.name;
        // A null owner must not be dereferenced below, and an ASSERT would end the test and skip
        // the remaining cases, so the failure is recorded and the loop goes on.
        if (adopted == nullptr) {
            ADD_FAILURE() << "refused: " << c.name;
            continue;
        }
        EXPECT_EQ(adopted->state, "ready") << c.name;
        EXPECT_EQ(adopted->payloadBytes, 8u) << c.name;
    }
}

TEST(RecoveryFolders, TheReaderAcceptsOnlyTheEntriesAFolderMayHold)
{
    struct Case {
        const char* name;
        const char* kind;
        // Changes a folder that already holds a valid journal and a free lease, so the added entry
        // alone decides the outcome.
        std::function<void(const fs::path&)> add;
        bool accepted;
    };
    // The pairs mark the limits. A save staging name needs six characters after the dash: aB3xY9
    // passes and aB3xY does not. Previous.vlmp is allowed only as a folder and only for the
    // "recovery" kind, and a retention marker only as a file. A leftover .journal-next does not
    // stop adoption, although it does stop a later journal rewrite.
    const Case cases[] = {
        {"nothing else", "checkpoint", [](const fs::path&) {}, true},
        {"a payload file", "checkpoint", [](const fs::path& f) { writeText(f / "payload", "x"); }, true},
        {"a payload link", "checkpoint", [](const fs::path& f) { fs::create_symlink("/", f / "payload"); }, true},
        {"a save staging folder", "checkpoint",
         [](const fs::path& f) { fs::create_directory(f / ".payload.save-aB3xY9"); }, true},
        {"a staging name too short", "checkpoint",
         [](const fs::path& f) { fs::create_directory(f / ".payload.save-aB3xY"); }, false},
        {"a retention marker", "checkpoint", [](const fs::path& f) { writeText(f / ".retention-marker", ""); }, true},
        {"a leftover journal-next", "checkpoint", [](const fs::path& f) { writeText(f / ".journal-next", "half"); },
         true},
        {"a stray text file", "checkpoint", [](const fs::path& f) { writeText(f / "notes.txt", "x"); }, false},
        {"Previous.vlmp of a recovery", "recovery",
         [](const fs::path& f) { fs::create_directory(f / "Previous.vlmp"); }, true},
        {"Previous.vlmp of a checkpoint", "checkpoint",
         [](const fs::path& f) { fs::create_directory(f / "Previous.vlmp"); }, false},
        {"Previous.vlmp as a file", "recovery", [](const fs::path& f) { writeText(f / "Previous.vlmp", "x"); }, false},
        {"a retention marker folder", "checkpoint",
         [](const fs::path& f) { fs::create_directory(f / ".retention-marker"); }, false},
        {"a lease that is a folder", "checkpoint",
         [](const fs::path& f) {
             // The lease file has to go first, because a folder cannot be created under a name
             // that a file holds.
             fs::remove(f / ".lease");
             fs::create_directory(f / ".lease");
         },
         false},
    };
    for (const auto& c : cases) {
        // A new parent for each case keeps one case's entry from deciding the next.
        tests::ScratchFolder scratch;
        const auto folder = abandonedFolder(scratch.path, c.kind);
        c.add(folder);
        InRequest request;
        bool busy = true;
        EXPECT_EQ(readRecoveryJournal(folder, busy) != nullptr, c.accepted) << c.name;
        // A forbidden entry, even a lease that is a folder, is a plain refusal and does not count
        // as another holder.
        EXPECT_FALSE(busy) << c.name;
    }
}

TEST(RecoveryFolders, ALeftoverJournalNextFailsTheRewriteAndKeepsTheJournal)
{
    tests::ScratchFolder scratch;
    InRequest request;
    auto owner = createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
    const auto journal = readText(owner->directory / ".journal");
    writeText(owner->directory / ".journal-next", "left behind");

    // Changes only the owner in memory; the journal on disk still says "preparing" and must go on
    // saying so after the failed rewrite.
    owner->state = "ready";
    try {
        writeRecoveryJournal(*owner);
        ADD_FAILURE() << "the journal was rewritten";
    } catch (const std::system_error& error) {
        // The rewrite insists on creating .journal-next itself. An existing one is neither
        // overwritten nor reused, and the error comes before .journal is touched.
        EXPECT_EQ(error.code(), std::errc::file_exists);
        EXPECT_NE(std::string(error.what()).find("Prepare recovery journal"), std::string::npos);
    }
    EXPECT_EQ(readText(owner->directory / ".journal"), journal);

    // With the folder gone, the rewrite has to stop with its own sentence about changed storage,
    // not with the file error above.
    fs::remove_all(owner->directory);
    EXPECT_EQ(refusalOf([&] { writeRecoveryJournal(*owner); }),
              "Private recovery storage changed while preparing its journal.");
}

TEST(RecoveryFolders, ReleasingANewOwnerRemovesItsFolder)
{
    tests::ScratchFolder scratch;
    fs::path inRequest;
    {
        InRequest request;
        auto owner = createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
        fs::create_directories(owner->directory / "payload" / "Media");
        writeText(owner->directory / "payload" / "Media" / "a.pcm", "pcm");
        inRequest = owner->directory;
        // Has to happen while request is alive; the check that follows allows no delay.
        owner.reset();
        // Inside a request the folder is gone before the release returns.
        EXPECT_FALSE(fs::exists(inRequest));
    }

    // Elsewhere the cleanup thread removes it shortly after.
    auto owner = [&] {
        // Covers the creation only. The owner outlives this scope, so its release below runs
        // without a hook and goes to the cleanup thread.
        InRequest request;
        auto created = createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
        return created;
    }();
    // Copied before the reset, after which owner is null and its path is out of reach.
    const auto outside = owner->directory;
    owner.reset();
    const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
    // Polls because the removal is on another thread. A removal that does not come ends the loop
    // at the deadline, and the check below then fails.
    while (fs::exists(outside) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(outside));
}

TEST(RecoveryFolders, APayloadThatCannotBeRemovedKeepsTheJournalAndLease)
{
    // The superuser could delete from the read-only folder, so the failure this test needs would
    // not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    tests::ScratchFolder scratch;
    fs::path folder;
    {
        InRequest request;
        auto owner = createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
        fs::create_directory(owner->directory / "payload");
        writeText(owner->directory / "payload" / "stuck", "x");
        // Without write permission on the folder, "stuck" cannot be unlinked, and so payload
        // cannot be removed either.
        fs::permissions(owner->directory / "payload", fs::perms::owner_read | fs::perms::owner_exec);
        folder = owner->directory;
    }
    // If the journal or lease went although the payload stayed, the remains could no longer be
    // adopted by the reader.
    EXPECT_TRUE(fs::exists(folder / ".journal"));
    EXPECT_TRUE(fs::exists(folder / ".lease"));
    // Write permission comes back so that the scratch folder can be cleared away at the end.
    fs::permissions(folder / "payload", fs::perms::owner_all);
    // The lease was given up: a later run can adopt the folder.
    bool busy = true;
    EXPECT_NE(readRecoveryJournal(folder, busy), nullptr);
}

// Another process holding the lease keeps the folder out of reach.
TEST(RecoveryFolders, AFolderLeasedByAnotherProcessIsBusyAndLeftAlone)
{
    tests::ScratchFolder scratch;
    const auto folder = abandonedFolder(scratch.path);
    // Built before the fork: the child may not allocate memory, so it only uses the finished
    // characters.
    const std::string lease = (folder / ".lease").string();
    const std::string journal = readText(folder / ".journal");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls after fork.
        const int fd = ::open(lease.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // Zeroed fields matter here: a start and length of 0 cover the whole file, and open file
        // description locks require l_pid to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The lock lasts as long as this descriptor stays open, so the child keeps it open until
        // it dies.
        const char answer = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(ready[1], &answer, 1);
        // The child must not return into the test framework, where it would run the remaining
        // tests and delete the parent's scratch folder. It holds the lock until it is killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Waits until the child has tried the lock, so no sleep is needed. The parent closed its own
    // write end first; a child that dies early therefore gives 0 bytes here instead of an endless
    // wait.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    // Starts false this time, because the reader has to set it.
    bool busy = false;
    EXPECT_EQ(readRecoveryJournal(folder, busy), nullptr);
    EXPECT_TRUE(busy);
    EXPECT_EQ(readText(folder / ".journal"), journal);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid returned, so the child is gone and its descriptor is closed. The lock went with it
    // and the folder can be adopted straight away.
    EXPECT_NE(readRecoveryJournal(folder, busy), nullptr);
    EXPECT_FALSE(busy);
}

TEST(RecoveryFolders, NameTests)
{
    for (const char* safe : {"Recovery.vlmp", "2026-01-01 10-00-00 x-project.vlm", ".hidden"})
        EXPECT_TRUE(isSafeRecoveryName(safe)) << safe;
    // The last name is given its length of 3, since a plain literal would end at the NUL and
    // become the acceptable "a".
    for (const std::string unsafe :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"),
          std::string("/abs"), std::string("dir/"), std::string("a\0b", 3)})
        EXPECT_FALSE(isSafeRecoveryName(unsafe)) << unsafe;

    // The form is a dot, the payload's name, ".save-" and exactly six letters or digits. Five,
    // seven, a dash among them or another payload's name are refused.
    EXPECT_TRUE(isSaveStagingName(".payload.save-Ab12Z9", "payload"));
    EXPECT_FALSE(isSaveStagingName(".payload.save-Ab12Z", "payload"));
    EXPECT_FALSE(isSaveStagingName(".payload.save-Ab12Z9x", "payload"));
    EXPECT_FALSE(isSaveStagingName(".payload.save-Ab1-Z9", "payload"));
    EXPECT_FALSE(isSaveStagingName(".other.save-Ab12Z9", "payload"));
    // The package writer's own form names its process first.
    EXPECT_TRUE(isSaveStagingName(".payload.save-4242-Ab12Z9", "payload"));
    // The process number has to be plain decimal digits without a leading zero, followed by a dash
    // and again six characters; an empty number is refused too.
    for (const char* notStaging : {".payload.save-0042-Ab12Z9", ".payload.save-42a-Ab12Z9", ".payload.save--Ab12Z9",
                                   ".payload.save-42_Ab12Z9", ".payload.save-42-Ab12Z"})
        EXPECT_FALSE(isSaveStagingName(notStaging, "payload")) << notStaging;

    // A path counts as within itself. The comparison goes by whole components, so /a/bc is outside
    // /a/b although its text begins the same way.
    EXPECT_TRUE(isPathWithin("/a/b", "/a/b"));
    EXPECT_TRUE(isPathWithin("/a/b", "/a/b/c"));
    EXPECT_FALSE(isPathWithin("/a/b", "/a"));
    EXPECT_FALSE(isPathWithin("/a/b", "/a/bc"));
    EXPECT_FALSE(isPathWithin("/a/B", "/a/b/c")); // exact, case-sensitive
    EXPECT_FALSE(isPathWithin("/a/b", "/a/x/../b/c")); // nothing is normalised
}

// Reconciliation in another process removes a private folder that has neither
// journal nor held lease, taking it for one a killed creator left: a creator
// caught between making its folder and its lease makes another.
TEST(RecoveryFolders, AFolderReconciledAwayBeforeItsLeaseIsMadeAnew)
{
    tests::ScratchFolder scratch;
    tests::StageObserver stages; // releases at once, as on the worker
    const auto history = scratch / "Project History";
    fs::create_directory(history);
    int calls = 0;
    // Makes a probe that reconciles during the first "times" attempts to take a lease. The counter
    // is shared by reference and set back to 0 for each probe, while times is captured by value
    // because the parameter is gone once the probe is returned.
    const auto reconcileMeanwhile = [&](int times) {
        calls = 0;
        return [&scratch, &calls, times](std::string_view step) {
            // The step is compared first, so calls counts lease attempts alone. With times = 1 the
            // first attempt sees 0 < 1 and loses its folder; the second sees 1 < 1 and goes
            // through.
            if (step == "lease private folder" && calls++ < times)
                reconcileRecoveryDirectories(scratch / "Recovery.vlmp", std::nullopt);
            return 0;
        };
    };

    detail::setRecoveryFaultProbe(reconcileMeanwhile(1));
    auto owner = createRecoveryStaging(history, "checkpoint", "a-project.vlmp", "a-project.vlmp");
    // Cleared before the assertions, because the probe refers to this test's local variables and
    // an ASSERT that fails returns at once.
    detail::setRecoveryFaultProbe({});
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(fs::exists(owner->directory / ".journal"));
    // Exactly one folder may remain: the one taken away must not come back or be left beside its
    // replacement.
    EXPECT_EQ(tests::namesStartingWith(history, ".velmora-recovery-"),
              std::set<std::string>{owner->directory.filename().string()});
    // The stage observer makes this removal immediate, so the final check sees only what the
    // second creation leaves.
    owner.reset();

    // Taken away every time: the creation gives up with its sentence and leaves nothing.
    detail::setRecoveryFaultProbe(reconcileMeanwhile(100));
    // The creation has to run out of attempts before the probe's 100 are used up; otherwise it
    // would succeed and reach the failure below.
    try {
        createRecoveryStaging(history, "checkpoint", "b-project.vlmp", "b-project.vlmp");
        ADD_FAILURE() << "created";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Could not lock private recovery storage.");
    }
    detail::setRecoveryFaultProbe({});
    EXPECT_TRUE(tests::namesStartingWith(history, ".velmora-recovery-").empty());
}

} // namespace
} // namespace velmora
