#pragma once

// What every self-check process shares: a private temporary root, so that no
// check reads or leaves anything in the user's folders, and a fault switch, so
// that the tests can prove each check reports the failure it exists to catch.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// A 0700 folder made with mkdtemp under TMPDIR (or /tmp) that becomes TMPDIR for
// the rest of the process; removed with everything in it, and TMPDIR restored,
// when the root goes. Throws std::runtime_error when the folder cannot be made.
class SelfCheckTemporaryRoot {
public:
    SelfCheckTemporaryRoot();
    ~SelfCheckTemporaryRoot();
    SelfCheckTemporaryRoot(const SelfCheckTemporaryRoot&) = delete;
    SelfCheckTemporaryRoot& operator=(const SelfCheckTemporaryRoot&) = delete;

    const std::filesystem::path& path() const noexcept { return root; }

private:
    std::filesystem::path root;
    std::string previous;
    bool hadPrevious = false;
};

// Removes the private temporary root of the check that runs now, when a check ends
// without unwinding (its display went away). A few system calls; no X library.
void removeSelfCheckTemporaryRootNow() noexcept;

// Whether VELMORA_SELFCHECK_FAULT names this fault (a comma-separated list).
// A check asked for its fault spoils its own fixture, so the failure path runs.
bool selfCheckFault(std::string_view id);

} // namespace velmora
