#include "selfchecks/self_check_environment.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace velmora {

namespace {
// The root of the check that runs now; the process runs one check at a time.
const std::filesystem::path* runningRoot = nullptr;
} // namespace

SelfCheckTemporaryRoot::SelfCheckTemporaryRoot()
{
    const char* current = std::getenv("TMPDIR");
    hadPrevious = current != nullptr;
    if (hadPrevious)
        previous = current;
    const std::string base = hadPrevious && *current != '\0' ? previous : std::string("/tmp");
    std::string pattern = base + "/velmora-selfcheck-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) // mkdtemp makes the folder 0700
        throw std::runtime_error("The self-check could not create its private temporary folder.");
    root = buffer.data();
    ::setenv("TMPDIR", root.c_str(), 1);
    runningRoot = &root;
}

SelfCheckTemporaryRoot::~SelfCheckTemporaryRoot()
{
    if (runningRoot == &root)
        runningRoot = nullptr;
    if (hadPrevious)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // The process's folder reaper may still be deleting released recording folders in
    // here; a removal that met one of its deletions is tried again, for at most two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        if (!std::filesystem::exists(root, ignored))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void removeSelfCheckTemporaryRootNow() noexcept
{
    if (runningRoot == nullptr)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(*runningRoot, ignored);
}

bool selfCheckFault(std::string_view id)
{
    const char* faults = std::getenv("VELMORA_SELFCHECK_FAULT");
    if (faults == nullptr || id.empty())
        return false;
    std::string_view rest(faults);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma) == id)
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace velmora
