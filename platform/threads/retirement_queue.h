#pragma once

// A lock-free hand-off of owned nodes to one background thread that disposes
// of them (removes their files or folders, then deletes them). push() never
// allocates, blocks or touches the disk, so any thread may retire a node,
// including one that must not wait. Made once per kind and never destroyed:
// the thread runs until the process ends, and nodes still queued then are left
// (their files stay for the next run's clean-up).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/threads/thread_start.h"

namespace velmora {

// Node has a `Node* next` member; dispose takes ownership of one node.
template <typename Node>
class RetirementQueue {
public:
    using Dispose = void (*)(Node*) noexcept;

    explicit RetirementQueue(Dispose dispose) noexcept : dispose(dispose) {}
    RetirementQueue(const RetirementQueue&) = delete;
    RetirementQueue& operator=(const RetirementQueue&) = delete;

    // Starts the thread once; ThreadStartRefused when the system refuses it, and a
    // later call tries again.
    void start()
    {
        std::lock_guard lock(startMutex);
        if (started)
            return;
        startThread([this] { run(); }).detach();
        started = true;
    }

    void push(Node* node) noexcept
    {
        node->next = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {}
        pushed.fetch_add(1, std::memory_order_acq_rel);
        pushed.notify_one();
    }

    // How many nodes the thread has disposed of so far.
    std::uint64_t disposedCount() const noexcept { return disposed.load(std::memory_order_acquire); }

private:
    [[noreturn]] void run() noexcept
    {
        for (;;) {
            const std::uint64_t seen = pushed.load(std::memory_order_acquire);
            Node* list = head.exchange(nullptr, std::memory_order_acq_rel);
            if (list == nullptr) {
                pushed.wait(seen, std::memory_order_acquire);
                continue;
            }
            while (list != nullptr) {
                Node* following = list->next;
                dispose(list);
                disposed.fetch_add(1, std::memory_order_release);
                list = following;
            }
        }
    }

    const Dispose dispose;
    std::atomic<Node*> head{nullptr};
    std::atomic<std::uint64_t> pushed{0};
    std::atomic<std::uint64_t> disposed{0};
    std::mutex startMutex;
    bool started = false;
};

} // namespace velmora
