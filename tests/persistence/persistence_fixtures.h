/*
 * Builds small songs with matching edit contexts and stands in for a message loop while the
 * persistence service is tested. A test puts dispatcher() in the service options and passes
 * completion() with a request; a posted call is queued, the loop thread runs it, and the result is
 * stored with its arrival time and thread id. One mutex guards the queue and the records, and one
 * condition variable wakes both the loop and a waiting test.
 */
#pragma once

// Songs, edit contexts and a dispatcher for the persistence tests.

#include "document/document_session.h"
#include "model/song.h"
#include "persistence/persistence_service.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/waits.h"

namespace velmora::tests {

// A small valid song of MIDI tracks with a few notes each; the title tells songs apart.
inline std::shared_ptr<const Song> persistenceSong(int trackCount = 2, const std::string& title = "Song")
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = title;
    section.barCount = 8;
    song.sections.push_back(section);
    song.tempos.push_back(TempoPoint{});
    song.arrangementBars = 8;
    for (int index = 0; index < trackCount; ++index) {
        Track track;
        track.id = "track-" + std::to_string(index);
        track.name = title + " " + std::to_string(index);
        for (int step = 0; step < 16; ++step) {
            Note note;
            note.startTick = step * 960;
            // Pitches stay within 48 to 71: track 1 at step 15 gives 48 + 16 % 24 = 64, and the
            // modulo wraps once index + step reaches 24.
            note.pitch = 48 + (index + step) % 24;
            note.id = "note-" + std::to_string(index) + "-" + std::to_string(step);
            track.notes.push_back(note);
        }
        song.tracks.push_back(track);
    }
    return std::make_shared<const Song>(std::move(song));
}

// Accepts a null snapshot and identity 0 unchecked, so tests can also build contexts that the
// service must refuse.
inline EditContext contextFor(std::shared_ptr<const Song> snapshot, std::uint64_t identity = 7)
{
    EditContext context;
    context.identity = identity;
    context.revision = 1;
    context.base = std::move(snapshot);
    return context;
}

// Stands in for the message loop: completions are queued and run on a thread
// of their own, and every delivered result is recorded with the thread it ran on.
class RecordingDispatcher {
public:
    using Result = PersistenceService::Result;

    RecordingDispatcher() : loop([this] { run(); }) {}
    // Joining also waits for calls still queued, since run() returns only once the queue is empty.
    ~RecordingDispatcher()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        loop.join();
    }

    std::function<void(std::function<void()>)> dispatcher()
    {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(mutex);
                calls.push_back(std::move(call));
            }
            changed.notify_all();
        };
    }

    PersistenceService::Completion completion()
    {
        return [this](Result result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            arrivals.push_back(std::chrono::steady_clock::now());
            completionThreads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    }

    // Waits until count results arrived (or the wait for them ends).
    std::vector<Result> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // On a timeout the caller gets whatever has arrived, so tests assert the size before
        // indexing. A count of 0 returns at once.
        changed.wait_for(lock, tests::eventDeadline, [&] { return results.size() >= count; });
        return results;
    }

    std::vector<std::chrono::steady_clock::time_point> arrivalTimes()
    {
        std::lock_guard lock(mutex);
        return arrivals;
    }

    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(mutex);
        return completionThreads;
    }

    std::thread::id loopThread() const { return loop.get_id(); }

private:
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !calls.empty(); });
            if (calls.empty())
                return;
            auto call = std::move(calls.front());
            calls.erase(calls.begin());
            // The lock is dropped during the call because a completion takes the same mutex to
            // record its result and would otherwise deadlock.
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> calls;
    std::vector<Result> results;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::vector<std::thread::id> completionThreads;
    bool stopping = false;
    // Declared last so that the mutex, queue and flag exist before the thread starts using them.
    std::thread loop;
};

} // namespace velmora::tests
