#include "persistence/recovery/saved_recovery.h"

#include <string>

#include "persistence/recovery/file_versions.h"
#include "project_format/atomic_file.h"

namespace velmora {

namespace {
constexpr std::size_t recordLimit = 4096;
constexpr const char* recordKey = "{\"savedPackage\": \"";

// The package's state as the record says it: "missing", or its fingerprint text and byte
// total joined by ":".
std::string packageState(const std::filesystem::path& package)
{
    if (recoveryEntryStatus(package) == RecoveryEntryType::notFound)
        return "missing";
    const auto fingerprint = fingerprintRecoveryTree(package, true);
    return fingerprint.text + ":" + std::to_string(fingerprint.bytes);
}
} // namespace

std::filesystem::path savedRecoveryRecord(const std::filesystem::path& package)
{
    return package.parent_path() / savedRecoveryRecordName;
}

bool recordRecoverySaved(const std::filesystem::path& package) noexcept
{
    try {
        const std::string text = recordKey + packageState(package) + "\"}\n";
        saveFileAtomically(savedRecoveryRecord(package), text, recordLimit);
        return true;
    } catch (...) {
        return false;
    }
}

bool recoveryIsSaved(const std::filesystem::path& package) noexcept
{
    return savedRecordOf(package) == SavedRecord::matches;
}

SavedRecord savedRecordOf(const std::filesystem::path& package) noexcept
{
    try {
        const auto record = savedRecoveryRecord(package);
        if (recoveryEntryStatus(record) != RecoveryEntryType::regularFile)
            return SavedRecord::unusable;
        const std::string text = readWholeFile(record, recordLimit);
        const std::string key = recordKey;
        if (text.rfind(key, 0) != 0)
            return SavedRecord::unusable;
        const auto end = text.find('"', key.size());
        if (end == std::string::npos || text.compare(end, 3, "\"}\n") != 0)
            return SavedRecord::unusable;
        return text.substr(key.size(), end - key.size()) == packageState(package) ? SavedRecord::matches
                                                                                  : SavedRecord::differs;
    } catch (...) {
        return SavedRecord::unusable;
    }
}

} // namespace velmora
