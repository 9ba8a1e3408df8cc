#pragma once

// A private temporary folder for one benchmark's files, removed when the
// object goes, and also when the run dies on the way: an uncaught exception,
// abort, or SIGINT/SIGTERM/SIGHUP. Benchmarks make hundreds of megabytes in
// $TMPDIR; none of it may outlive the run.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace velmora::bench {

namespace folder_detail {

constexpr int slotCount = 32;
constexpr std::size_t pathCapacity = 4096;

// A slot is free (0), being written (1) or holding a live folder (2).
struct Slot {
    std::atomic<int> state{0};
    char path[pathCapacity]{};
};

inline Slot* slots()
{
    static Slot all[slotCount];
    return all;
}

inline void removeLiveFolders() noexcept
{
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = slots()[i];
        int live = 2;
        if (!slot.state.compare_exchange_strong(live, 0, std::memory_order_acq_rel))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(slot.path, ignored);
    }
}

inline void onFatalSignal(int signal)
{
    removeLiveFolders();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

inline void installHandlers()
{
    static const bool installed = [] {
        static const std::terminate_handler previous = std::set_terminate([] {
            removeLiveFolders();
            if (previous != nullptr)
                previous();
            std::abort();
        });
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT})
            std::signal(signal, onFatalSignal);
        return true;
    }();
    (void)installed;
}

inline int claim(const std::string& path)
{
    if (path.size() >= pathCapacity)
        return -1;
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = slots()[i];
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

} // namespace folder_detail

class BenchFolder {
public:
    // Makes $TMPDIR/velmora-bench-<label>-XXXXXX; throws when it cannot.
    explicit BenchFolder(const std::string& label)
    {
        folder_detail::installHandlers();
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("velmora-bench-" + label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot create the benchmark folder.");
        folderPath = pattern;
        slot = folder_detail::claim(pattern);
    }

    ~BenchFolder()
    {
        if (slot >= 0)
            folder_detail::slots()[slot].state.store(0, std::memory_order_release);
        std::error_code ignored;
        std::filesystem::remove_all(folderPath, ignored);
    }

    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folderPath; }

private:
    std::filesystem::path folderPath;
    int slot = -1;
};

} // namespace velmora::bench
