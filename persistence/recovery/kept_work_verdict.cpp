#include "persistence/recovery/kept_work_verdict.h"

#include <sys/stat.h>

#include <string>

#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/saved_recovery.h"
#include "project_format/project_open_check.h"
#include "project_format/project_package_layout.h"

namespace velmora {

namespace {
// The manifest's last change, in milliseconds since 1970; -1 when it cannot be looked at.
long long manifestTime(const std::filesystem::path& project)
{
    struct stat status {};
    if (::stat(projectManifestPath(project).c_str(), &status) != 0)
        return -1;
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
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
        // A package damaged past opening holds nothing a recovery could give back.
        try {
            requireOpenableProject(package);
        } catch (const std::exception&) {
            return verdict;
        }
        const auto record = savedRecordOf(package);
        const auto origin = readRecoveryOrigin(package);
        if (origin)
            verdict.song = origin->song;
        if (record == SavedRecord::matches) {
            verdict.state = KeptWork::saved;
            return verdict;
        }
        if (!origin) {
            verdict.state = record == SavedRecord::differs ? KeptWork::unsaved : KeptWork::unknown;
            return verdict;
        }
        // Edits of a song never saved are newer than any save.
        if (origin->song.empty()) {
            verdict.state = KeptWork::unsaved;
            return verdict;
        }
        const auto now = projectManifestDigest(origin->song);
        const auto kept = projectManifestDigest(package);
        if (now.empty() || kept.empty())
            // The song is gone, or this user may not read it: the edits are in no song on
            // disk that Velmora can show.
            verdict.state = KeptWork::unsaved;
        else if (now == kept)
            verdict.state = KeptWork::saved; // the package is the saved song
        else if (now == origin->songDigest)
            verdict.state = KeptWork::unsaved; // the song is as it was when the edits were kept
        else
            // Saved since the checkpoint took it: its edits were saved, or replaced by a
            // later save. A song put back older than the checkpoint keeps them offered.
            verdict.state =
                manifestTime(origin->song) >= origin->writtenAt - 2000 ? KeptWork::saved : KeptWork::unsaved;
        return verdict;
    } catch (...) {
        return {KeptWork::unknown, {}};
    }
}

} // namespace velmora
