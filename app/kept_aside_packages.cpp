#include "app/kept_aside_packages.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "persistence/recovery/kept_work_verdict.h"
#include "persistence/recovery/recovery_origin.h"
#include "project_format/atomic_file.h"

namespace velmora {

namespace {
std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

bool isKeptAside(const juce::File& recoveryPackage, const juce::File& kept)
{
    return kept != juce::File() && kept.getParentDirectory() == recoveryPackage.getParentDirectory()
        && kept.getFileName().startsWith(keptAsidePrefix);
}

bool keptAsideAnswered(const juce::File& kept)
{
    // Any entry of that name counts: only an answer makes one.
    struct stat status {};
    return ::lstat((pathOf(kept) / keptAnswerName).c_str(), &status) == 0;
}

juce::File unansweredKeptAside(const juce::File& recoveryPackage)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    const auto folder = pathOf(recoveryPackage).parent_path();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.rfind(keptAsidePrefix, 0) == 0 && it->path().extension() == ".vlmp")
            found.push_back(it->path());
    }
    // The name holds the time of the start that moved it: the newest work first.
    std::sort(found.begin(), found.end(), std::greater<>());
    for (const auto& kept : found) {
        const juce::File file(juce::String::fromUTF8(kept.c_str()));
        // One of an older build (no origin) is not judged by the record beside it, which
        // speaks of the recovery package only; that build offered it through its marker.
        if (!keptAsideAnswered(file) && readRecoveryOrigin(kept).has_value()
            && judgeKeptWork(kept).state == KeptWork::unsaved)
            return file;
    }
    return {};
}

bool noteKeptAsideAnswered(const juce::File& kept) noexcept
{
    try {
        saveFileAtomically(pathOf(kept) / keptAnswerName, "{\"answered\": true}\n", 4096);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmora
