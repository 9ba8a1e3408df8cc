#pragma once

// A test that needs what scripts/setup installs (a display and its XTEST extension,
// keyboard focus on it, openbox, jackd, clang, sox, ffmpeg, python3, the X library...)
// skips where that is missing, as on a developer's machine without it; under
// scripts/test (CI's run), which runs setup first and then sets VELMORA_SETUP_DONE=1,
// the same want fails the test: a skip there would hide a test that nobody runs.
//
//     if (program.empty())
//         VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
//
// A skip by design stays GTEST_SKIP(): a worker started only by its own test, a case
// that cannot hold for the superuser, a mode that only writes reference files, what a
// machine may truly lack (a mountable tmpfs, read leases, 4 GiB of free space).
// scripts/test lists every skip, with its reason, at the end of its run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace velmora::tests {

// True under scripts/test: what scripts/setup installs is there, so its want is a fault.
inline bool setupDone()
{
    const char* value = std::getenv("VELMORA_SETUP_DONE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace velmora::tests

// As GTEST_SKIP() (it returns from the function, and takes the reason streamed after
// it), but a fatal failure under scripts/test.
#define VELMORA_SKIP_WITHOUT_SETUP()                                                                                   \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                                       \
                             ::velmora::tests::setupDone()                                                             \
                                 ? "Failed: scripts/setup installs what this test needs, so under scripts/test it "    \
                                   "does not skip"                                                                     \
                                 : "",                                                                                 \
                             ::velmora::tests::setupDone() ? ::testing::TestPartResult::kFatalFailure                  \
                                                           : ::testing::TestPartResult::kSkip)
