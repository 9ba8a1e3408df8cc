// Forced into the framework's core source file alone (cmake/VelmoraJuce.cmake), for every
// copy of the framework this project builds: the program's, the test plug-in's and the
// fuzzers'. JUCE 7.0.5's child process reads its output through a stream it makes with
// fdopen on its pipe, and as it ends it closes the stream (which closes the pipe) and then
// closes the pipe's number again. By then another thread may hold that number: the
// framework starts such children (gsettings, for the theme and the display scale) on the
// thread that makes its desktop, which in a plug-in is the plug-in's own message thread,
// and the second close cut an X connection another plug-in had just opened, so that the
// program ended. Within the framework's namespace this fdopen comes before the C
// library's: the stream gets a duplicate of the pipe, and each close closes a descriptor
// that is still its own. Without a duplicate there is no stream, and the framework reads
// nothing, as it does when the child says nothing.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace juce {

inline std::FILE* fdopen(int descriptor, const char* mode) noexcept
{
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(own, mode);
    if (stream == nullptr)
        ::close(own);
    return stream;
}

} // namespace juce
