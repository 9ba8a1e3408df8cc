/*
 * Keeps a small JSON file inside a recovery package that lists saved songs with their manifest
 * digests and says whether the session ended. Both note functions work the same way: they load the
 * current notes, change them in memory and hand the whole set to writeNotes, which replaces the
 * file in one atomic save. Notes that cannot be read count as empty there, so the next note starts
 * a new list. Exceptions stop at each function's edge and become false or no value.
 */
#include "persistence/recovery/recovery_session_notes.h"

#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include "persistence/recovery/recovery_origin.h"
#include "project_format/atomic_file.h"

namespace velmora {

namespace {
// Given to both the write and the read, so the two work to the same size.
constexpr std::size_t notesLimit = 65536;
// Saves beyond these are older than any a start needs: the last save holds the most.
constexpr std::size_t savesKept = 16;

bool isPackageFolder(const std::filesystem::path& package)
{
    // lstat looks at the entry itself, so a link that leads to a folder is refused.
    struct stat status {};
    return ::lstat(package.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool writeNotes(const std::filesystem::path& package, const RecoverySessionNotes& notes) noexcept
{
    try {
        juce::Array<juce::var> saves;
        for (const auto& saved : notes.saves) {
            auto* entry = new juce::DynamicObject();
            entry->setProperty("song", juce::String::fromUTF8(saved.song.string().c_str()));
            entry->setProperty("digest", juce::String(saved.digest));
            saves.add(juce::var(entry));
        }
        auto* object = new juce::DynamicObject();
        // The var owns the object from here on, so a throw while the properties are set still
        // frees it.
        const juce::var text(object);
        object->setProperty("saves", saves);
        object->setProperty("ended", notes.ended);
        saveFileAtomically(package / recoverySessionNotesName, juce::JSON::toString(text, true).toStdString() + "\n",
                           notesLimit);
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

bool noteRecoverySessionSave(const std::filesystem::path& package, const std::filesystem::path& song) noexcept
{
    try {
        // A relative path must not get in: the reader rejects the whole file over one such entry,
        // and the other saves would be lost with it.
        if (!isPackageFolder(package) || song.empty() || !song.is_absolute())
            return false;
        const auto digest = projectManifestDigest(song);
        if (digest.empty())
            return false;
        auto notes = readRecoverySessionNotes(package).value_or(RecoverySessionNotes{});
        // Only the newest entry is compared, so saving A, B and then A again gives three entries,
        // while A twice in a row leaves the file untouched.
        if (!notes.saves.empty() && notes.saves.back().song == song && notes.saves.back().digest == digest)
            return true;
        notes.saves.push_back({song, digest});
        // Drops from the front, where the oldest are: 17 entries lose 17 - 16 = 1.
        if (notes.saves.size() > savesKept)
            notes.saves.erase(notes.saves.begin(),
                              notes.saves.begin() + static_cast<std::ptrdiff_t>(notes.saves.size() - savesKept));
        return writeNotes(package, notes);
    } catch (...) {
        return false;
    }
}

bool noteRecoverySessionEnded(const std::filesystem::path& package) noexcept
{
    try {
        if (!isPackageFolder(package))
            return false;
        auto notes = readRecoverySessionNotes(package).value_or(RecoverySessionNotes{});
        if (notes.ended)
            return true;
        notes.ended = true;
        return writeNotes(package, notes);
    } catch (...) {
        return false;
    }
}

std::optional<RecoverySessionNotes> readRecoverySessionNotes(const std::filesystem::path& package) noexcept
{
    try {
        const auto text = readWholeFile(package / recoverySessionNotesName, notesLimit);
        const auto parsed = juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        // A missing property reads as a void value and fails these type checks, so absent and
        // wrongly typed fields end the same way.
        if (!parsed.isObject() || !parsed["saves"].isArray() || !parsed["ended"].isBool())
            return std::nullopt;
        RecoverySessionNotes notes;
        notes.ended = static_cast<bool>(parsed["ended"]);
        for (const auto& entry : *parsed["saves"].getArray()) {
            // One bad entry voids all the notes; a partial list is never returned.
            if (!entry.isObject() || !entry["song"].isString() || !entry["digest"].isString())
                return std::nullopt;
            SavedSong saved{entry["song"].toString().toStdString(), entry["digest"].toString().toStdString()};
            if (!saved.song.is_absolute() || saved.digest.empty())
                return std::nullopt;
            notes.saves.push_back(std::move(saved));
        }
        return notes;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace velmora
