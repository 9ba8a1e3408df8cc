/*
 * Reads the manifest first and treats its song as the result to fall back on, then tries to
 * replace it with the richer song of the Windows-state document. Errors in readManifest reach the
 * caller, while errors in restoreWindowsState become a notice. ManifestRead carries the exact
 * manifest bytes between the two steps, because both the document's name and the final check for
 * changes depend on them.
 */
#include "project_format/project_package_open.h"

#include "platform/text/sha256.h"
#include "project_format/atomic_file.h"
#include "project_format/compatible_manifest.h"
#include "project_format/project_media.h"
#include "project_format/project_package_layout.h"
#include "project_format/project_text.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

namespace velmora {
namespace {
// The line break is part of the comparison, so a version that merely begins with 13, such as 130,
// does not match.
constexpr std::string_view compatibleHeader = "VELMORA_PROJECT 13\n";

// What one read of the manifest yields; song is parsed from exactly the text held in bytes.
struct ManifestRead {
    std::filesystem::path path;
    std::filesystem::path manifest;
    bool package = false;
    std::string bytes;
    Song song;
};

bool notFound(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory;
}

// Steps shared by both reads: path checks, classification and the manifest.
ManifestRead readManifest(const std::filesystem::path& chosen)
{
    ManifestRead read;
    read.path = requireProjectName(chosen);
    validateProjectPath(read.path);

    std::error_code error;
    const auto status = std::filesystem::status(read.path, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("status", read.path, error);
    // A missing path is not an error yet: it is classed as a single file, and the read below has
    // to deal with it.
    read.package = !error && std::filesystem::is_directory(status);

    if (read.package) {
        const auto linkStatus = std::filesystem::symlink_status(read.path, error);
        if (error && !notFound(error))
            throw std::filesystem::filesystem_error("symlink_status", read.path, error);
        if (!error && std::filesystem::is_symlink(linkStatus))
            throw std::runtime_error("Project packages cannot be symbolic links.");
        read.manifest = read.path / packageManifestName;
        const auto manifestStatus = std::filesystem::symlink_status(read.manifest, error);
        if (error && !notFound(error))
            throw std::filesystem::filesystem_error("symlink_status", read.manifest, error);
        if (!error && std::filesystem::is_symlink(manifestStatus))
            throw std::runtime_error("Project manifest cannot be a symbolic link.");
    } else
        read.manifest = read.path;

    read.bytes = readWholeFile(read.manifest, projectFileLimit);
    read.song = readProjectText(read.bytes, read.package ? read.path : std::filesystem::path());
    return read;
}

Song restoreWindowsState(const ManifestRead& read, const std::filesystem::path& folder)
{
    // False, because opening must not create the folder.
    ensureWindowsStateFolder(folder, false);
    // The name comes from the checksum of the manifest's bytes, so a manifest edited elsewhere
    // leads to a different name and the old document is not taken for its own.
    const std::filesystem::path document =
        folder / (projectMediaChecksum(read.bytes) + std::string(windowsStateExtension));
    std::error_code error;
    const auto status = std::filesystem::status(document, error);
    const bool regular = !error && std::filesystem::is_regular_file(status);
    const auto linkStatus = std::filesystem::symlink_status(document, error);
    if (!regular || error || std::filesystem::is_symlink(linkStatus))
        throw std::runtime_error(
            "The project was changed outside this Windows version, or its Windows state is missing.");

    // The document is parsed without a package folder; the audio assets already held by the
    // manifest's song are handed in instead.
    const SongAudioAssets assets = collectSongAudioAssets(read.song);
    Song windowsSong = readProjectText(readWindowsState(document), std::filesystem::path(), &assets);
    // The Windows song is converted the same way as when saving, and the result must equal the
    // manifest's song. This catches a document that has the right name but other content.
    if (!(makeCompatiblePatterns(windowsSong) == read.song))
        throw std::runtime_error("Windows state does not match the saved compatible project.");
    // Read again last, so that a save finishing during the steps above cannot pair a new document
    // with an old manifest.
    if (readWholeFile(read.manifest, projectFileLimit) != read.bytes)
        throw std::runtime_error("The project changed while its Windows state was opening.");
    return windowsSong;
}
} // namespace

Song openProjectPackage(const std::filesystem::path& path, std::string* notice)
{
    if (notice)
        notice->clear();
    ManifestRead read = readManifest(path);

    if (std::string_view(read.bytes).substr(0, compatibleHeader.size()) != compatibleHeader)
        return std::move(read.song);
    const std::filesystem::path folder = windowsStateFolder(read.path, read.package);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("exists", folder, error);
    const bool exists = !error && std::filesystem::exists(status);
    const auto linkStatus = std::filesystem::symlink_status(folder, error);
    // A folder that is simply absent is an ordinary case and gives no notice. A dangling link does
    // count as present, so it goes on to restoreWindowsState, which refuses it.
    if (!exists && !(!error && std::filesystem::is_symlink(linkStatus)))
        return std::move(read.song);

    try {
        // The manifest's song is only lent here, so it is still whole when the fallback below
        // moves it out.
        return restoreWindowsState(read, folder);
    } catch (const std::exception& failure) {
        if (notice)
            *notice = std::string("Opened the saved project without restoring Windows row controls. ") + failure.what()
                + " Muted notes remain at zero probability in the compatible document. "
                  "Keep any original Windows project copy to recover its row controls.";
    }
    return std::move(read.song);
}

Song readPackageSong(const std::filesystem::path& path)
{
    return std::move(readManifest(path).song);
}
} // namespace velmora
