/*
 * Saves a song as two texts: a compatible manifest and a Windows-state document named by that
 * manifest's checksum. saveProjectPackage checks the path, takes the save lock and chooses between
 * writing in place and building a new package in a staging folder that is renamed at the end.
 * writeWindowsDocument does the writing for both, state document first and manifest second, so
 * that replacing the manifest is the moment the save takes effect. Old state documents are pruned
 * only after that. A fault probe shared by the whole process, guarded by a mutex, can make named
 * steps fail.
 */
#include "project_format/project_package_save.h"

#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/orphaned_temporaries.h"
#include "platform/files/temporary_names.h"
#include "project_format/atomic_file.h"
#include "project_format/compatible_manifest.h"
#include "project_format/project_media.h"
#include "project_format/project_media_store.h"
#include "project_format/project_package_layout.h"
#include "project_format/save_lock.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora {
namespace {
constexpr int stagingNameAttempts = 100;

std::mutex probeMutex;
io_detail::SaveFaultProbe faultProbe;

// The injected errno of a step, or 0.
int probeStep(std::string_view step)
{
    // The probe is copied under the lock and called after its release, so a probe may itself call
    // setSaveFaultProbe without a deadlock.
    io_detail::SaveFaultProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = faultProbe;
    }
    return probe ? probe(step) : 0;
}

// For steps without a system call of their own: an injected errno throws.
void checkStep(std::string_view step)
{
    if (const int error = probeStep(step))
        throw std::system_error(error, std::generic_category(), std::string(step));
}

bool notFound(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory;
}

std::string stateFileName(const std::string& digest)
{
    return digest + std::string(windowsStateExtension);
}

// Creates ".<name>.save-<pid>-XXXXXX" beside the destination, first removing
// what killed saves of the same destination left (their writer gone, their
// lock free: removeOrphanedTemporaryFolders). The folder becomes the user's
// package, so it gets the usual permissions (0777 less the umask), not those
// of a private temporary folder.
std::filesystem::path createStagingFolder(const std::filesystem::path& parent, const std::filesystem::path& destination)
{
    // For "Tune.vlmp" the stem is ".Tune.vlmp.save-", which limits the clean-up to leftovers of
    // this destination.
    const std::string stem = "." + destination.filename().string() + ".save-";
    removeOrphanedTemporaryFolders(parent, stem);
    const std::string prefix = (parent / temporaryStem(stem)).string();
    for (int attempt = 0; attempt < stagingNameAttempts; ++attempt) {
        if (probeStep("staging") != 0)
            break;
        std::string name = prefix + "XXXXXX";
        if (!fillTemporaryName(name))
            break;
        std::error_code error;
        // True only when this call made the folder. An existing folder of that name gives false
        // without being adopted, and the loop tries another name; other errors end it.
        if (std::filesystem::create_directory(name, error))
            return name;
        if (error && error != std::errc::file_exists)
            break;
    }
    throw std::runtime_error("Cannot create the project package. Check free space and permissions.");
}

void saveNewPackage(const Song& song, const Song& compatible, const std::filesystem::path& destination,
                    const SaveCommitHook& beforeCommit, const SaveReceiptHook& onReceipt,
                    WindowsProjectWriteReceipt& receipt)
{
    const std::filesystem::path parent =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::current_path();
    std::error_code error;
    const auto parentStatus = std::filesystem::status(parent, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("status", parent, error);
    if (error || !std::filesystem::is_directory(parentStatus))
        throw std::runtime_error("The project destination folder does not exist.");

    // Staging lies in the destination's own parent, so publishing is a rename between neighbours
    // and not a copy.
    const std::filesystem::path staging = createStagingFolder(parent, destination);
    // Held for the whole save, so that no other save takes the folder for an orphan.
    const UniqueDescriptor stagingLock(holdTemporaryFolder(staging));
    try {
        // The hooks are left empty here because writing into staging commits nothing yet. They run
        // below, once, when the package is complete but not published.
        WindowsProjectWriteReceipt written = writeWindowsDocument(song, compatible, staging, true, {}, {});
        if (beforeCommit)
            beforeCommit();
        // The receipt hook is given the staging path, since nothing stands at the destination
        // until the next step.
        if (onReceipt)
            onReceipt(written, staging);
        publishPackage(staging, destination);
        // Filled in only after publishing succeeded, so a failed save leaves the caller's receipt
        // as it was.
        receipt = std::move(written);
    } catch (...) {
        std::filesystem::remove_all(staging, error); // best effort; the original failure is what counts
        throw;
    }
}
} // namespace

namespace io_detail {
void setSaveFaultProbe(SaveFaultProbe probe)
{
    // An empty probe turns the injection off, as probeStep then returns 0.
    std::lock_guard lock(probeMutex);
    faultProbe = std::move(probe);
}
} // namespace io_detail

WindowsProjectWriteReceipt saveProjectPackage(const Song& song, const std::filesystem::path& destination,
                                              const SaveCommitHook& beforeCommit, const SaveReceiptHook& onReceipt)
{
    const std::filesystem::path target = requireProjectName(destination);
    validateProjectPath(target);
    requireOutsidePackage(target);
    // Taken before looking at what exists at the target and held until the function returns, so
    // that the choice between a new and an existing package stays valid among saves that take this
    // lock.
    const UniqueDescriptor lock = acquireSaveLock(target);

    // Converted before any project file is written, so a failing conversion leaves the project
    // unchanged.
    const Song compatible = makeCompatiblePatterns(song);

    std::error_code error;
    if (!hasPackageExtension(target)) {
        const auto status = std::filesystem::status(target, error);
        if (error && !notFound(error))
            throw std::filesystem::filesystem_error("status", target, error);
        // A missing target or one that is not a folder is written as a single file. An existing
        // folder without the ".vlmp" extension falls through and must pass the package checks.
        if (error || !std::filesystem::is_directory(status))
            return writeWindowsDocument(song, compatible, target, false, beforeCommit, onReceipt);
    }

    const auto linkStatus = std::filesystem::symlink_status(target, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("symlink_status", target, error);
    if (!error && std::filesystem::is_symlink(linkStatus))
        throw std::runtime_error("A project package cannot be a symbolic link.");
    const auto status = std::filesystem::status(target, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("exists", target, error);
    if (!error && std::filesystem::exists(status)) {
        // Keeps the save from writing into a folder that only happens to have the chosen name, or
        // over a manifest of an unsupported version.
        requireExistingPackage(target);
        return writeWindowsDocument(song, compatible, target, true, beforeCommit, onReceipt);
    }

    WindowsProjectWriteReceipt receipt;
    saveNewPackage(song, compatible, target, beforeCommit, onReceipt, receipt);
    return receipt;
}

void writeProjectPackage(const Song& song, const std::filesystem::path& destination)
{
    saveProjectPackage(song, destination);
}

WindowsProjectWriteReceipt writeWindowsDocument(const Song& windowsSong, const Song& compatibleSong,
                                                const std::filesystem::path& destination, bool package,
                                                const SaveCommitHook& beforeCommit, const SaveReceiptHook& onReceipt)
{
    // Taken before the first write, so that pruning at the end considers only documents older than
    // this save.
    const auto cutOff = std::filesystem::file_time_type::clock::now();
    const std::filesystem::path manifest = package ? destination / packageManifestName : destination;

    checkStep("manifest text");
    const std::string manifestText = writeProjectText(compatibleSong, package ? destination : std::filesystem::path(),
                                                      nullptr, compatibleProjectTextVersion);
    // This checksum names the state document. It is computed from the text in memory, so the name
    // is known before the manifest is written.
    const std::string manifestDigest = projectMediaChecksum(manifestText);

    // Stays empty when there is no manifest yet, which leads to the branch that writes both files.
    std::string previousDigest;
    std::error_code error;
    const auto manifestStatus = std::filesystem::status(manifest, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("exists", manifest, error);
    if (!error && std::filesystem::exists(manifestStatus)) {
        checkStep("previous manifest");
        previousDigest = projectMediaChecksum(readWholeFile(manifest, projectFileLimit));
    }

    checkStep("state text");
    // The state text is written without a package folder, so its audio is referred to by the names
    // collected here.
    const ProjectMediaNames names = mediaFileNames(windowsSong);
    const std::string stateText =
        writeProjectText(windowsSong, std::filesystem::path(), nullptr, newestProjectTextVersion, &names);

    const WindowsProjectWriteReceipt receipt{package, manifestDigest, projectMediaChecksum(stateText)};

    const std::filesystem::path folder = windowsStateFolder(destination, package);
    if (const int injected = probeStep("state folder")) {
        // The injected error applies only while the folder is missing, as a real failure to create
        // it would.
        FileStatus existing;
        if (statPathNoFollow(folder, existing) != 0)
            throw std::filesystem::filesystem_error("create_directory", folder,
                                                    std::error_code(injected, std::generic_category()));
    }
    ensureWindowsStateFolder(folder, true);
    // A killed save of another song left its state document's temporary under
    // that song's digest, which this save's own clean-up does not name.
    removeOrphanedTemporariesMarked(folder, ".vlmw.tmp-");

    const std::filesystem::path state = folder / stateFileName(manifestDigest);
    const auto stateLink = std::filesystem::symlink_status(state, error);
    if (error && !notFound(error))
        throw std::filesystem::filesystem_error("symlink_status", state, error);
    if (!error && std::filesystem::is_symlink(stateLink))
        throw std::runtime_error("Windows project state cannot redirect outside the project.");

    // Runs just before the replacement that commits the save. The folder is checked on both sides
    // of beforeCommit, because the callback may take any time and the folder could be exchanged
    // meanwhile.
    const auto commitHook = [&]() {
        ensureWindowsStateFolder(folder, false);
        if (beforeCommit)
            beforeCommit();
        ensureWindowsStateFolder(folder, false);
        if (onReceipt)
            onReceipt(receipt, destination);
    };
    const auto stateFolderCheck = [&]() { ensureWindowsStateFolder(folder, false); };

    // Equal checksums mean that the manifest on disk already has the wanted text, as when only
    // data that the compatible form leaves out has changed. Replacing the state document is then
    // the whole commit, so the hooks run there.
    if (previousDigest == manifestDigest) {
        // The manifest is not rewritten, so its own clean-up does not run: what a
        // killed save of it left goes here.
        removeOrphanedTemporaries(manifest.parent_path(), manifest.filename().string() + ".tmp-");
        saveFileAtomically(state, stateText, projectFileLimit, [&]() {
            checkStep("state replace");
            commitHook();
        });
    } else {
        // A document can already stand at the new name, for example when a song goes from A to B
        // and back to A before A's document is pruned. Its bytes are kept so that a failed
        // manifest write can put them back.
        std::optional<std::string> previousState;
        FileStatus existing;
        if (statPathNoFollow(state, existing) == 0)
            previousState = readWindowsState(state);
        else if (errno != ENOENT)
            throw std::runtime_error("Cannot inspect the existing Windows project state.");

        // The state goes first: a crash after this step leaves the old manifest with its own
        // document, and the new document is merely unused. The other order could leave a manifest
        // without its document. The caller's hooks wait for the manifest.
        saveFileAtomically(state, stateText, projectFileLimit, [&]() {
            checkStep("state replace");
            stateFolderCheck();
        });
        try {
            saveFileAtomically(manifest, manifestText, projectFileLimit, [&]() {
                checkStep("manifest replace");
                commitHook();
            });
        } catch (...) {
            // The manifest still names its own document: put back what stood at the new name.
            ensureWindowsStateFolder(folder, false);
            if (previousState)
                saveFileAtomically(state, *previousState, projectFileLimit, [&]() {
                    checkStep("state restore");
                    stateFolderCheck();
                });
            else {
                std::error_code removal;
                if (const int injected = probeStep("state remove"))
                    removal = std::error_code(injected, std::generic_category());
                else
                    std::filesystem::remove(state, removal);
                // A failed clean-up is reported in place of the original failure, because the
                // folder then still holds a document of the save that did not happen.
                if (removal)
                    throw std::filesystem::filesystem_error("remove", state, removal);
                // Makes the removal itself durable before the original failure is passed on.
                syncFolder(folder);
            }
            throw;
        }
    }

    // Reached only after the commit. The previous manifest's document is spared along with the
    // current one.
    pruneWindowsStates(folder, manifestDigest, previousDigest, cutOff);
    return receipt;
}

void publishPackage(const std::filesystem::path& stagingFolder, const std::filesystem::path& destination)
{
    int error = probeStep("publish");
    // The rename refuses an existing destination, so a package that appeared there during the save
    // is not overwritten. errno is read at once, before another call can change it.
    if (error == 0 && renameWithoutReplace(stagingFolder, destination) != 0)
        error = errno;
    if (error != 0)
        throw std::filesystem::filesystem_error("Publish project without replacing an existing destination",
                                                stagingFolder, destination,
                                                std::error_code(error, std::generic_category()));
}

// Removes a document only if it is beyond the newest keptWindowsStates, older than cutOff and not
// named by either digest. Being noexcept, it relies on the catch-all below for errors such as a
// failed allocation.
void pruneWindowsStates(const std::filesystem::path& folder, std::string_view keepDigest,
                        std::string_view secondKeepDigest, std::filesystem::file_time_type cutOff) noexcept
{
    try {
        if (probeStep("prune") != 0)
            return;
        struct Entry {
            std::filesystem::path path;
            std::filesystem::file_time_type time;
        };
        std::vector<Entry> entries;
        std::error_code error;
        // An error while listing ends the loop without throwing; the entries gathered so far are
        // still considered.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::filesystem::path& path = it->path();
            std::error_code entryError;
            // Links, other kinds of file and foreign names are passed over, so pruning touches
            // only files that look like state documents.
            if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, entryError)) || entryError)
                continue;
            if (!std::filesystem::is_regular_file(std::filesystem::status(path, entryError)) || entryError)
                continue;
            if (!isWindowsStateFileName(path))
                continue;
            const auto time = std::filesystem::last_write_time(path, entryError);
            if (entryError)
                continue;
            entries.push_back({path, time});
        }
        // Newest first, so the loop below can spare the most recent ones by starting at index
        // keptWindowsStates.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
        const std::string keep = std::string(keepDigest) + std::string(windowsStateExtension);
        // Without a previous digest this is just ".vlmw", which matches no entry because listed
        // names have 64 digits before the extension.
        const std::string secondKeep = std::string(secondKeepDigest) + std::string(windowsStateExtension);
        for (std::size_t index = keptWindowsStates; index < entries.size(); ++index) {
            const std::string name = entries[index].path.filename().string();
            if (entries[index].time < cutOff && name != keep && name != secondKeep)
                std::filesystem::remove(entries[index].path, error);
        }
    } catch (...) {
        // Pruning only tidies; a save never fails because of it.
    }
}

ProjectMediaNames mediaFileNames(const Song& song)
{
    ProjectMediaNames names;
    for (const auto& [identity, asset] : collectSongAudioAssets(song)) {
        // The media store remembers the verified name of each asset it stored, so
        // an unchanged asset is not hashed again for the Windows-state document.
        std::string reference = lookupStoredMedia(asset).reference;
        // Nothing is remembered for an asset that was not stored yet, so its name is computed from
        // the audio itself.
        if (reference.empty())
            reference = io_detail::audioMediaDigest(*asset) + ".pcm";
        names.emplace(identity, std::move(reference));
    }
    return names;
}

std::string writeEmbeddedProjectText(const Song& song)
{
    // Unlike the state document, this text is written without a map of media names.
    return writeProjectText(song, std::filesystem::path(), nullptr, newestProjectTextVersion);
}
} // namespace velmora
