#pragma once

// Helpers shared by the tests that kill a worker process again and again: the
// worker is this test program started afresh in a mode of its own (startSelf), so
// that it inherits no threads, and it reports progress through counters in a mapped file.

#include "tests/support/self_start.h"
#include "tests/support/tree_removal.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora::tests {

// Two counters shared with the workers through a mapped file.
class MappedCounters {
public:
    explicit MappedCounters(const std::filesystem::path& file)
    {
        const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0 || ::ftruncate(descriptor, mappedBytes) != 0)
            throw std::runtime_error("progress file");
        void* mapped = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        ::close(descriptor);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("progress mapping");
        counters = static_cast<std::atomic<std::uint64_t>*>(mapped);
    }
    ~MappedCounters() { ::munmap(counters, mappedBytes); }
    MappedCounters(const MappedCounters&) = delete;
    MappedCounters& operator=(const MappedCounters&) = delete;

protected:
    std::atomic<std::uint64_t>& at(std::size_t index) { return counters[index]; }

private:
    static constexpr std::size_t mappedBytes = 2 * sizeof(std::uint64_t);
    std::atomic<std::uint64_t>* counters = nullptr;
};

// A private folder in memory (/dev/shm) where it exists, so that kills spread
// over every step of the work rather than over the waits for flushes.
struct CrashFolder {
    explicit CrashFolder(const std::string& prefix)
    {
        std::error_code error;
        const std::filesystem::path memory("/dev/shm");
        const auto parent = std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0
            ? memory
            : std::filesystem::temp_directory_path();
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = std::filesystem::canonical(pattern);
    }
    ~CrashFolder() { removeTree(path); }
    CrashFolder(const CrashFolder&) = delete;
    CrashFolder& operator=(const CrashFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

    std::filesystem::path path;
};

} // namespace velmora::tests
