#include "persistence/recovery/kept_work_verdict.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/recovery_session_notes.h"
#include "persistence/recovery/saved_recovery.h"
#include "project_format/project_open_check.h"
#include "project_format/project_package_layout.h"
#include "project_format/project_package_open.h"

namespace velmora {

namespace {
bool gone(const std::filesystem::path& song)
{
    struct stat status {};
    return ::lstat(song.c_str(), &status) != 0 && errno == ENOENT;
}

// A song on disk as the session saved it after the checkpoint: it holds the edits.
bool aSaveIsOnDisk(const RecoverySessionNotes& notes)
{
    for (const auto& saved : notes.saves)
        if (projectManifestDigest(saved.song) == saved.digest)
            return true;
    return false;
}
} // namespace

KeptWorkVerdict judgeKeptWork(const std::filesystem::path& package) noexcept
{
    try {
        KeptWorkVerdict verdict;
        const auto manifest = package / std::string(packageManifestName);
        struct stat status {};
        if (::lstat(package.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)
            || ::lstat(manifest.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return verdict;
        // What cannot be looked into (another user's, a link inside) holds nothing to offer.
        try {
            requireOpenableProject(package);
        } catch (const std::exception&) {
            return verdict;
        }
        const auto notes = readRecoverySessionNotes(package);
        const auto origin = readRecoveryOrigin(package);
        if (origin)
            verdict.song = origin->song;
        // The session decided at its end: whatever a record beside the package says now.
        if (notes && notes->ended) {
            verdict.state = KeptWork::saved;
            verdict.endedNormally = true;
            return verdict;
        }
        // A project that does not read back holds nothing a recovery could give back.
        try {
            readPackageSong(package);
        } catch (const std::exception&) {
            verdict.state = KeptWork::damaged;
            return verdict;
        }
        if (notes && aSaveIsOnDisk(*notes)) {
            verdict.state = KeptWork::saved;
            verdict.inASong = true;
            return verdict;
        }
        const bool savedSince = notes && !notes->saves.empty();
        const auto record = savedRecordOf(package);
        if (!origin) {
            // An older build's package: its record said it was saved.
            verdict.inASong = record == SavedRecord::matches;
            verdict.state = record == SavedRecord::matches     ? KeptWork::saved
                : record == SavedRecord::differs || savedSince ? KeptWork::unsaved
                                                               : KeptWork::unknown;
            return verdict;
        }
        verdict.state = KeptWork::unsaved;
        if (origin->song.empty()) {
            // Edits of a song never saved: only the session's own word says they were left.
            if (record == SavedRecord::matches && !savedSince)
                verdict.state = KeptWork::saved;
            return verdict;
        }
        const auto now = projectManifestDigest(origin->song);
        if (now.empty()) {
            // The song is gone, or this user may not read it: the edits are in no song on
            // disk that Velmora can show.
            if (gone(origin->song))
                verdict.songNow = KeptSong::missing;
            return verdict;
        }
        if (now == projectManifestDigest(package)) {
            verdict.state = KeptWork::saved; // the package is the song on disk
            verdict.inASong = true;
            return verdict;
        }
        if (now != origin->songDigest || savedSince) {
            // Not the song the edits were made on, nor a save of their session: an older
            // copy put back, or another session's save, whatever its file times say.
            verdict.songNow = KeptSong::changed;
            return verdict;
        }
        // The song is as it was when the edits were kept: they are newer, unless the session
        // said at that moment that nothing was left to save (its edits undone, say).
        if (record == SavedRecord::matches) {
            verdict.state = KeptWork::saved;
            verdict.inASong = true;
        }
        return verdict;
    } catch (...) {
        return {KeptWork::unknown, {}, KeptSong::asKept, false, false};
    }
}

} // namespace velmora
