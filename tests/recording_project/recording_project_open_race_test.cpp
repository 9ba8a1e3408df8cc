// Opening a project with takes while another window publishes it: the open
// reads the project again once that save's lock is gone, and when the save
// goes on holding it the open says that the project is being saved.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/scratch_folder.h"

#include "project_format/save_lock.h"
#include "recording_store/state/recording_state_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora {
namespace {
using namespace fixtures;

// Holds a project's save lock on a thread of its own, as another window's save
// would: until it is released or destroyed.
class OtherSave {
public:
    explicit OtherSave(const std::filesystem::path& project)
        : holder([this, project] {
              const UniqueDescriptor lock = acquireSaveLock(project);
              std::unique_lock guard(mutex);
              taken = true;
              changed.notify_all();
              changed.wait(guard, [&] { return letGo; });
              released = true; // set while the lock is still held: nothing may read again before it goes
          })
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return taken; });
    }
    ~OtherSave()
    {
        release();
        holder.join();
    }
    // The save ends now.
    void release()
    {
        std::lock_guard guard(mutex);
        letGo = true;
        changed.notify_all();
    }

    std::atomic<bool> released{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    bool letGo = false;
    std::thread holder;
};

struct WaitLimit {
    explicit WaitLimit(std::chrono::milliseconds limit) { recording_detail::setSaveWaitLimit(limit); }
    ~WaitLimit() { recording_detail::setSaveWaitLimit(std::chrono::seconds(10)); }
};

TEST(RecordingProjectOpenRace, AnOpenDuringAnotherSaveReadsAgainOnceTheSaveIsDone)
{
    enum class Lock { none, untilTheWait, throughout };
    struct Case {
        const char* name;
        int changedAttempts; // the project changes while the first (or first two) attempts read it
        Lock lock; // another save's lock after the first change
        const char* expectedTitle; // null: the open fails with expectedMessage
        const char* expectedMessage;
    };
    const char* beingSaved =
        "This project is being saved by another Velmora window. Open it again when that save has finished.";
    const Case cases[] = {
        {"a save that finishes while the open waits", 1, Lock::untilTheWait, "Version 1", nullptr},
        {"a save that had already finished", 1, Lock::none, "Version 1", nullptr},
        {"a save that goes on holding its lock", 1, Lock::throughout, nullptr, beingSaved},
        {"saves one after another", 2, Lock::untilTheWait, nullptr, beingSaved},
        {"changes without any save", 2, Lock::none, nullptr, "Musical project changed while loading."},
    };
    // Long enough for a loaded machine: only the save that goes on holding its lock waits it out.
    const WaitLimit limit(std::chrono::milliseconds(2000));
    for (const auto& c : cases) {
        tests::ScratchFolder scratch;
        const auto storage = scratch / "storage";
        std::filesystem::create_directories(storage);
        const auto made = takeSession(storage, false, 480);
        const auto project = scratch / "Song.vlmp";
        ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved)
            << c.name;

        int attempts = 0;
        int saves = 0;
        std::unique_ptr<OtherSave> other;
        RecordingStorageOptions options;
        // Every checkpoint of a load asks whether it is cancelled and then names its stage;
        // a second question without a stage between is the open waiting for the other
        // save's lock, and the save that finishes while the open waits ends then.
        int questionsSinceStage = 0;
        options.cancelled = [&] {
            if (++questionsSinceStage >= 2 && other && c.lock == Lock::untilTheWait)
                other->release();
            return false;
        };
        options.stage = [&](std::string_view stage) {
            questionsSinceStage = 0;
            if (stage != "before-project-load")
                return;
            ++attempts;
            if (attempts == 2 && c.lock == Lock::untilTheWait)
                EXPECT_TRUE(other && other->released) << c.name << ": read again before the save was done";
            if (attempts > c.changedAttempts)
                return;
            // Another window publishes a new version of the project right now.
            const auto current = loadRecordingProject(project, storage);
            auto request = saveRequest(made, targetAfterLoad(project, current, static_cast<std::uint64_t>(++saves)));
            auto song = std::make_shared<Song>(*made.song);
            song->title = "Version " + std::to_string(saves);
            request.song = song;
            request.session = current.session;
            EXPECT_EQ(saveRecordingProject(request, {}).status, RecordingSaveStatus::saved) << c.name;
            if (c.lock != Lock::none && !other)
                other = std::make_unique<OtherSave>(project);
        };

        if (c.expectedTitle != nullptr) {
            const auto loaded = loadRecordingProject(project, storage, options);
            EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << c.name << ": " << loaded.message;
            ASSERT_TRUE(loaded.song) << c.name;
            EXPECT_EQ(loaded.song->title, c.expectedTitle) << c.name;
            EXPECT_EQ(attempts, 2) << c.name;
        } else {
            try {
                loadRecordingProject(project, storage, options);
                ADD_FAILURE() << c.name << ": opened";
            } catch (const RecordingStateError& error) {
                EXPECT_STREQ(error.what(), c.expectedMessage) << c.name;
            }
        }
        other.reset();
    }
}

} // namespace
} // namespace velmora
