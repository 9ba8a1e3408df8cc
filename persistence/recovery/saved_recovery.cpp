#include "persistence/recovery/saved_recovery.h"

#include <algorithm>
#include <string>
#include <vector>

#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/recovery_session_notes.h"
#include "platform/text/sha256.h"
#include "project_format/atomic_file.h"

namespace velmora {

namespace {
constexpr std::size_t recordLimit = 4096;
constexpr const char* recordKey = "{\"savedPackage\": \"";
// Beside the fingerprint: the state of everything in the package but its origin and its
// session's notes, which say only where the song came from and what became of it, and may
// change or break without the work changing.
constexpr const char* contentKey = "\", \"savedContent\": \"";

// The package's state as the record says it: "missing", or its fingerprint text and byte
// total joined by ":".
std::string packageState(const std::filesystem::path& package)
{
    if (recoveryEntryStatus(package) == RecoveryEntryType::notFound)
        return "missing";
    const auto fingerprint = fingerprintRecoveryTree(package, true);
    return fingerprint.text + ":" + std::to_string(fingerprint.bytes);
}

// The package's entries but its origin and its session's notes, each fingerprinted as a
// whole tree; empty when the package is no folder or cannot be walked.
std::string contentState(const std::filesystem::path& package)
{
    if (recoveryEntryStatus(package) != RecoveryEntryType::directory)
        return {};
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(package))
        if (entry.path().filename() != recoveryOriginName && entry.path().filename() != recoverySessionNotesName)
            entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& entry : entries) {
        const auto fingerprint = fingerprintRecoveryTree(entry, false);
        text += entry.filename().string() + "=" + fingerprint.text + ":" + std::to_string(fingerprint.bytes) + ";";
    }
    return sha256Hex(text);
}
} // namespace

std::filesystem::path savedRecoveryRecord(const std::filesystem::path& package)
{
    return package.parent_path() / savedRecoveryRecordName;
}

bool recordRecoverySaved(const std::filesystem::path& package) noexcept
{
    try {
        const std::string state = packageState(package);
        std::string content;
        try {
            content = contentState(package);
        } catch (...) {}
        const std::string text = recordKey + state + (content.empty() ? "" : contentKey + content) + "\"}\n";
        saveFileAtomically(savedRecoveryRecord(package), text, recordLimit);
        return true;
    } catch (...) {
        return false;
    }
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
        if (end == std::string::npos)
            return SavedRecord::unusable;
        std::string content;
        const std::string contentStart = contentKey;
        if (text.compare(end, contentStart.size(), contentStart) == 0) {
            const auto from = end + contentStart.size();
            const auto last = text.find('"', from);
            if (last == std::string::npos || text.compare(last, 3, "\"}\n") != 0)
                return SavedRecord::unusable;
            content = text.substr(from, last - from);
        } else if (text.compare(end, 3, "\"}\n") != 0) {
            return SavedRecord::unusable;
        }
        std::string state;
        try {
            state = packageState(package);
        } catch (...) {
            // A package that cannot be walked whole may still hold the saved song.
        }
        if (!state.empty() && text.compare(key.size(), end - key.size(), state) == 0)
            return SavedRecord::matches;
        if (!content.empty()) {
            try {
                if (content == contentState(package))
                    return SavedRecord::matches;
            } catch (...) {}
        }
        return state.empty() ? SavedRecord::unusable : SavedRecord::differs;
    } catch (...) {
        return SavedRecord::unusable;
    }
}

} // namespace velmora
