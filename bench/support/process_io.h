#pragma once

// Bytes this process has read and written so far (all files, page cache
// included), from /proc/self/io: the benchmarks report what an operation moved.

#include <cstdint>
#include <fstream>
#include <string>

namespace velmora::bench {

struct ProcessIo {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};

inline ProcessIo processIo()
{
    ProcessIo io;
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:")
            io.read = value;
        else if (key == "wchar:")
            io.written = value;
    }
    return io;
}

} // namespace velmora::bench
