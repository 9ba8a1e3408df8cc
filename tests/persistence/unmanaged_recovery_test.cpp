// A recovery package holding what no checkpoint writes (a link, a FIFO) in the origin's
// place, among its media, or in the package's own place: the next checkpoint moves it
// aside as it is, named for what it held, tells where, and writes a fresh package, so
// crash recovery goes on. Nothing is followed or deleted.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/unmanaged_recovery.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/unwritable_folder.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using namespace recovery_storage;
using Status = PersistenceService::ResultStatus;
namespace fs = std::filesystem;

// A service writing recovery checkpoints into a scratch folder at once.
struct AsideDesk {
    // The paths are built from it, so it comes first; the service comes last and is therefore
    // destroyed before the dispatcher and the folder.
    tests::ScratchFolder scratch;
    fs::path recovery = scratch / "Recovery.vlmp";
    // What a planted link names: it must stay as it was, never followed.
    fs::path outside = scratch / "outside.json";
    tests::RecordingDispatcher dispatcher;
    std::unique_ptr<PersistenceService> service;

    AsideDesk()
    {
        PersistenceService::Options options;
        options.recoveryDelayMilliseconds = 0;
        options.completionDispatcher = dispatcher.dispatcher();
        service = std::make_unique<PersistenceService>(std::move(options));
        tests::writeTextFile(outside, "not Velmora's");
    }

    // Waits for one result more than had arrived before the call, so checkpoints must be requested
    // one after another.
    PersistenceService::Result checkpoint(const std::string& title)
    {
        const auto song = tests::persistenceSong(1, title);
        const auto before = dispatcher.waitFor(0).size();
        service->scheduleRecovery(song, tests::contextFor(song), recovery, dispatcher.completion());
        return dispatcher.waitFor(before + 1).back();
    }

    // Looks beside the recovery package, since a package moved aside stays in the same folder.
    // Directory order is unspecified, so the result suits a test that expects one entry.
    std::vector<fs::path> setAside() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(scratch.path))
            if (entry.path().filename().string().starts_with("Recovery set aside "))
                found.push_back(entry.path());
        return found;
    }
};

// One planted entry with the two wordings it must produce: the new package name says "a link"
// where the sentence to the user says "a symbolic link".
struct Planted {
    const char* name;
    const char* nameWord; // what the new name says it held
    const char* what; // what the sentence says it is
    // Plants the entry in the package; returns the path relative to the package.
    std::function<fs::path(AsideDesk&)> plant;
    // The entry is as planted in the package moved aside.
    std::function<bool(const fs::path& aside, const AsideDesk&)> kept;
};

// Neither call follows the link, and the stored target is compared as it was written. Errors go to
// the error code, so a missing entry gives false instead of an exception.
bool isLinkTo(const fs::path& entry, const fs::path& target)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(entry, error)) && fs::read_symlink(entry, error) == target;
}

// lstat looks at the entry itself without opening it; opening a FIFO for reading could block until
// a writer appears.
bool isFifo(const fs::path& entry)
{
    struct stat status {};
    return ::lstat(entry.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

TEST(UnmanagedRecovery, APackageHoldingWhatNoCheckpointWritesIsSetAsideAndAFreshOneWritten)
{
    const std::vector<Planted> cases{
        {"a link in the origin's place", "a link", "a symbolic link",
         [](AsideDesk& desk) {
             // The checkpoint already wrote an origin, and a link cannot be created while that
             // name is taken.
             fs::remove(desk.recovery / recoveryOriginName);
             fs::create_symlink(desk.outside, desk.recovery / recoveryOriginName);
             return fs::path(recoveryOriginName);
         },
         [](const fs::path& aside, const AsideDesk& desk) {
             return isLinkTo(aside / recoveryOriginName, desk.outside);
         }},
        {"a link among the media", "a link", "a symbolic link",
         [](AsideDesk& desk) {
             fs::create_directories(desk.recovery / "Media");
             fs::create_symlink(desk.outside, desk.recovery / "Media" / "extra.pcm");
             return fs::path("Media") / "extra.pcm";
         },
         [](const fs::path& aside, const AsideDesk& desk) {
             return isLinkTo(aside / "Media" / "extra.pcm", desk.outside);
         }},
        {"a FIFO among the media", "a FIFO", "a FIFO",
         [](AsideDesk& desk) {
             fs::create_directories(desk.recovery / "Media");
             // The lambda returns a value, so a fatal assertion cannot be used in it; the loop
             // looks for failures after planting instead.
             EXPECT_EQ(::mkfifo((desk.recovery / "Media" / "pipe.pcm").c_str(), 0600), 0);
             return fs::path("Media") / "pipe.pcm";
         },
         [](const fs::path& aside, const AsideDesk&) { return isFifo(aside / "Media" / "pipe.pcm"); }},
        {"a socket in the package", "a socket", "a socket",
         [](AsideDesk& desk) {
             // The name is a single letter because a Unix socket address has room for only a short
             // path.
             const auto path = desk.recovery / "s";
             const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             // Binding is what creates the socket entry in the package. Closing the descriptor
             // does not remove it, so it is still there for the checkpoint to find.
             EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
             ::close(sock);
             return fs::path("s");
         },
         [](const fs::path& aside, const AsideDesk&) {
             struct stat status {};
             return ::lstat((aside / "s").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
         }},
        {"a link in the package's place", "a link", "a symbolic link",
         [](AsideDesk& desk) {
             fs::remove_all(desk.recovery);
             fs::create_symlink(desk.outside, desk.recovery);
             // The dot means that the package itself is the entry, so there is no path inside it;
             // the loop skips the checks that need one.
             return fs::path(".");
         },
         [](const fs::path& aside, const AsideDesk& desk) { return isLinkTo(aside, desk.outside); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsideDesk desk;
        ASSERT_EQ(desk.checkpoint("First").status, Status::completed);
        const auto where = c.plant(desk);
        // Ends the test if planting failed, since the checks below would then judge a package that
        // does not hold the entry.
        if (::testing::Test::HasFailure())
            return;

        const auto result = desk.checkpoint("Second");
        ASSERT_EQ(result.status, Status::completed) << result.message;
        // Crash recovery goes on in a fresh package, and every later checkpoint too.
        EXPECT_EQ(tests::songTitle(desk.recovery), "Second");
        EXPECT_EQ(desk.checkpoint("Third").status, Status::completed);
        EXPECT_EQ(tests::songTitle(desk.recovery), "Third");
        // After the third checkpoint the package holds nothing foreign, so there is no reason to
        // move it again.
        EXPECT_FALSE(findUnmanagedRecoveryEntry(desk.recovery).has_value());

        const auto aside = desk.setAside();
        // Three checkpoints but one package aside: only the second found something to move.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(result.setAsidePackage, aside.front());
        const auto name = aside.front().filename().string();
        // For a link the name starts with "Recovery set aside (holds a link) " and keeps the
        // package's extension.
        EXPECT_TRUE(name.starts_with(std::string("Recovery set aside (holds ") + c.nameWord + ") ")) << name;
        EXPECT_TRUE(name.ends_with(".vlmp")) << name;
        EXPECT_TRUE(c.kept(aside.front(), desk)) << "the planted entry was not kept as it was";
        // Where the link replaced the whole package, the first checkpoint was deleted by the
        // planting itself, so there is no song to look for.
        if (where != ".")
            EXPECT_EQ(tests::songTitle(aside.front()), "First") << "the earlier checkpoint was not kept";
        // Writing through the planted link would have changed this text.
        EXPECT_EQ(tests::readTextFile(desk.outside), "not Velmora's");
        // The user's sentence: what was found, where, and where the package went.
        const auto& notice = result.setAsideNotice;
        EXPECT_TRUE(notice.starts_with(std::string("Crash recovery found ") + c.what)) << notice;
        if (where != ".")
            EXPECT_NE(notice.find("(" + where.string() + ")"), std::string::npos) << notice;
        // The comma after the path is part of the search, so the sentence must give the full path
        // and not just its beginning.
        EXPECT_NE(notice.find("to " + aside.front().string() + ","), std::string::npos) << notice;
    }
}

TEST(UnmanagedRecovery, APackageThatCannotBeMovedAsideFailsTheCheckpointWithTheSentence)
{
    AsideDesk desk;
    ASSERT_EQ(desk.checkpoint("First").status, Status::completed);
    fs::remove(desk.recovery / recoveryOriginName);
    fs::create_symlink(desk.outside, desk.recovery / recoveryOriginName);
    // Moving the package aside renames it within the scratch folder, which needs write access
    // there. The lock therefore comes after the first checkpoint and the planting. Being declared
    // after the desk, it also goes before the scratch folder does.
    tests::UnwritableFolder unwritable(desk.scratch.path);
    if (unwritable.how().empty())
        GTEST_SKIP() << "no way to make a folder unwritable here";
    const auto result = desk.checkpoint("Second");
    EXPECT_EQ(result.status, Status::failed);
    // The origin's name is spelled out here, not taken from recoveryOriginName, so the test fixes
    // the text the user reads.
    EXPECT_TRUE(result.message.starts_with("Crash recovery found a symbolic link in its package "
                                           + desk.recovery.string() + " (Recovery origin.json)"))
        << result.message;
    EXPECT_NE(result.message.find("could not move the package aside"), std::string::npos) << result.message;
    // A failed move must leave the package as it was, with the link still in it and not replaced
    // by a new origin.
    EXPECT_TRUE(isLinkTo(desk.recovery / recoveryOriginName, desk.outside));
}

} // namespace
} // namespace velmora
