/*
 * Keeps the list of known plug-in classes in memory and on disk, and refreshes it on a background
 * thread. Construction loads the file. startScan registers the built-in candidates on the caller's
 * thread, then starts a thread that adds the modules found in the folders, marks absent ones
 * missing and inspects the others one by one. Each inspected module's records are replaced in one
 * step under the mutex and then saved. Readers get copies taken under that mutex, while an atomic
 * flag carries cancellation, so a request needs no lock.
 */
#include "plugins/plugin_catalog.h"

#include "plugins/catalog_file.h"
#include "plugins/module_fingerprint.h"
#include "plugins/plugin_format_host.h"
#include "plugins/plugin_identity.h"
#include "plugins/scanner_process_runner.h"
#include "plugins/vst3_discovery.h"
#include "platform/threads/thread_start.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace velmora {

namespace {

const char* const missingMessage = "Plug-in is no longer present in the configured locations. Reinstall it or "
                                   "add its folder, then Scan Changes.";

const char* const unreadableMessage = "Cannot read this plug-in module. Check its permissions, then Scan Changes.";

const char* const notModuleMessage =
    "This plug-in is neither a module file nor a bundle folder. Reinstall it, then Scan Changes.";

// An empty architecture counts as runnable, so a record without one is not reported as built for
// another machine. The test looks for the whole text "x86_64": "x86", "arm64" and "unknown" all
// fail it.
bool isRunnableArchitecture(const std::string& architecture)
{
    return architecture.empty() || architecture.find("x86_64") != std::string::npos;
}

// Resolves links and dots as far as the path exists, so two spellings of one location compare
// equal. If resolving fails, the text is used as given.
std::string seenLocation(const std::string& location)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(location, error);
    return error ? location : canonical.string();
}

} // namespace

// The state shared by the caller's threads and the scan thread. The mutex is not recursive and
// saveCatalog takes it, so saveCatalog must be called with the mutex released.
class PluginCatalog::Impl {
public:
    explicit Impl(PluginCatalogOptions given) : options(std::move(given)) {}

    void load();
    bool startScan(PluginScanMode mode);
    void scan(std::vector<PluginCandidate> candidates, PluginScanMode mode);
    // Writes the records and folders as they stand. Takes the mutex only to copy
    // them: serialising a large catalogue takes long, and status queries and the
    // user interface must not wait for it. Saves run one at a time, each with a
    // copy taken after the previous save's, so an older copy never lands last.
    void saveCatalog();
    void finishScan(const std::string* failure);

    PluginCatalogOptions options;
    std::filesystem::path catalogPath;
    std::string scannerPath;
    // Read and changed under the mutex once construction is over, although it stands above it.
    bool saveAllowed = true; // false while the file must stay as it is

    mutable std::mutex mutex;
    std::vector<std::string> folders;
    std::vector<PluginCatalogEntry> entries;
    bool scanning = false;
    bool cancelled = false;
    // Skipped modules count as done too, so this reaches total unless the scan is cancelled or
    // fails.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string current;
    std::string message;
    // Raised under the mutex together with changes to records, folders or progress, so a poller
    // can compare one number to see whether to read again.
    std::uint64_t revision = 0;
    std::uint64_t scansEnded = 0;

    std::mutex saveMutex;
    std::atomic<bool> cancelFlag{false};
    std::thread scanThread;
};

// Runs from the constructor, before another thread can reach the object, and so takes no lock.
void PluginCatalog::Impl::load()
{
    catalogPath = options.catalogPath.empty() ? defaultCatalogPath() : std::filesystem::path(options.catalogPath);
    scannerPath = options.scannerPath.empty() ? findScannerProgram() : options.scannerPath;
    // Written back because runScannerProcess is given the options, not scannerPath.
    options.scannerPath = scannerPath;
    folders = options.folders;
    try {
        auto loaded = loadCatalogFile(catalogPath);
        message = loaded.message;
        saveAllowed = loaded.mayOverwrite;
        entries = std::move(loaded.entries);
        // Folders given in the options win over those stored in the file.
        if (options.folders.empty())
            folders = std::move(loaded.folders);
    } catch (const std::exception& failure) {
        entries.clear();
        folders = options.folders;
        message = failure.what();
    }
}

void PluginCatalog::Impl::saveCatalog()
{
    const std::lock_guard saving(saveMutex);
    std::vector<PluginCatalogEntry> records;
    std::vector<std::string> folderCopy;
    {
        const std::lock_guard lock(mutex);
        if (!saveAllowed)
            return;
        records = entries;
        folderCopy = folders;
    }
    try {
        writeCatalogFile(catalogPath, records, folderCopy);
    } catch (const std::exception& failure) {
        const std::lock_guard lock(mutex);
        message = failure.what();
        ++revision;
    }
}

// Prepares a scan in three steps: built-in candidates are merged under the mutex, saved with it
// released, and the thread is started with it held again. A false result can still leave new
// built-in records behind, since they are merged before the scanner program is looked for.
bool PluginCatalog::Impl::startScan(PluginScanMode mode)
{
    {
        const std::lock_guard lock(mutex);
        if (scanning)
            return false;
    }
    // A thread that has finished its work is still joinable, and assigning a new thread over a
    // joinable one ends the program.
    if (scanThread.joinable())
        scanThread.join();

    std::vector<PluginCandidate> candidates;
    {
        const auto host = makePluginFormatHost();
        const auto builtins = builtinPluginDescriptions(*host, options.includeDefaults);
        const std::lock_guard lock(mutex);
        message.clear();
        cancelled = false;
        done = 0;
        total = 0;
        std::set<std::string> seenKeys;
        for (const auto& candidate : builtins) {
            const auto key = catalogKey(candidate);
            if (!seenKeys.insert(key).second)
                continue;
            candidates.push_back(candidate);
            // A record that is already known stays as it is, which keeps its status, favourite
            // mark and last use.
            const bool known = std::any_of(entries.begin(), entries.end(),
                                           [&](const PluginCatalogEntry& e) { return catalogKey(e) == key; });
            if (!known)
                entries.push_back(candidate);
        }
        // Counts only the built-in candidates for now; scan sets it again once the folders have
        // been searched.
        total = candidates.size();
        ++revision;
    }
    saveCatalog();

    const std::lock_guard lock(mutex);
    std::error_code error;
    if (!std::filesystem::exists(scannerPath, error)) {
        message = "The isolated audio plug-in scanner is missing. Reinstall this Velmora build.";
        ++revision;
        return false;
    }
    // Clears a request left from an earlier scan or made while none was running; otherwise the new
    // scan would stop at its first check.
    cancelFlag.exchange(false);
    scanning = true;
    try {
        // The mutex is still held here, so the new thread waits at its first lock until scanThread
        // has been assigned and this function returns.
        scanThread = startThread([this, list = std::move(candidates), mode]() mutable {
            // An exception leaving a thread's function would end the program. Both handlers also
            // go through finishScan, because startScan refuses to run while scanning stays true.
            try {
                scan(std::move(list), mode);
            } catch (const std::exception& failure) {
                const std::string text = failure.what();
                finishScan(&text);
            } catch (...) {
                const std::string text = "Plug-in scanning stopped unexpectedly. Completed results were retained.";
                finishScan(&text);
            }
        });
    } catch (const std::exception& failure) {
        scanning = false;
        message = failure.what();
        ++revision;
        return false;
    }
    return true;
}

// Ends a scan for every outcome. A null failure keeps the current message, so an earlier save
// error stays visible after a normal or cancelled end.
void PluginCatalog::Impl::finishScan(const std::string* failure)
{
    const std::lock_guard lock(mutex);
    if (failure != nullptr)
        message = *failure;
    current.clear();
    scanning = false;
    cancelled = cancelFlag.load(std::memory_order_acquire);
    ++scansEnded;
    ++revision;
}

// Runs on the scan thread: finds modules, reconciles the records with them, then inspects each
// candidate. The mutex is held only for short reads and updates, never while folders are searched
// or the scanner process runs.
void PluginCatalog::Impl::scan(std::vector<PluginCandidate> candidates, PluginScanMode mode)
{
    const auto isCancelled = [this] { return cancelFlag.load(std::memory_order_acquire); };

    std::vector<std::string> discoveryFolders;
    {
        const std::lock_guard lock(mutex);
        discoveryFolders = folders;
    }
    if (options.includeDefaults)
        for (auto& folder : defaultVst3Folders())
            discoveryFolders.push_back(std::move(folder));

    // Starts with the VST3 candidates already in the list, so the folder search does not add them
    // again; a module found through two folders is likewise added once.
    std::set<std::string> seen;
    for (const auto& candidate : candidates)
        if (candidate.format == "VST3")
            seen.insert(seenLocation(candidate.location));
    for (auto& module : findVst3Modules(discoveryFolders, isCancelled))
        if (seen.insert(module.location).second)
            candidates.push_back(std::move(module));

    // A cancelled search may have found only some of the modules. Going on would mark the ones it
    // did not reach as missing.
    if (isCancelled()) {
        finishScan(nullptr);
        return;
    }

    {
        const std::lock_guard lock(mutex);
        std::set<std::string> candidateKeys;
        for (const auto& candidate : candidates) {
            const auto key = catalogKey(candidate);
            candidateKeys.insert(key);
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const PluginCatalogEntry& e) { return catalogKey(e) == key; }))
                entries.push_back(candidate);
        }
        // Records of absent modules are marked, not erased, so their favourite mark and last use
        // survive until the module returns.
        for (auto& entry : entries)
            if (candidateKeys.count(catalogKey(entry)) == 0) {
                entry.status = PluginCatalogStatus::missing;
                entry.statusMessage = missingMessage;
            }
        total = candidates.size();
        ++revision;
    }
    saveCatalog();

    for (const auto& candidate : candidates) {
        if (isCancelled())
            break;
        auto copy = candidate;
        // Several records can share one key, one for each class the module holds; the code below
        // replaces them as a group.
        const auto key = catalogKey(candidate);
        const bool builtin = candidate.format == "Velmora";
        // What the path names is read first, without following a link: a module
        // whose status cannot be read, or that is neither a file nor a bundle
        // folder (a pipe, a link that loops), fails alone and is never opened;
        // the scan goes on.
        const auto kind = candidate.format == "VST3" ? moduleKindOf(candidate.location) : ModuleKind::missing;
        copy.fingerprint = builtin ? "builtin-1" : computeModuleFingerprint(candidate.location, &cancelFlag);
        // A cancelled fingerprint comes back empty and must not be compared or stored.
        if (isCancelled())
            break;
        std::string statusFailure;
        if (candidate.format == "VST3") {
            if (kind == ModuleKind::other)
                statusFailure = notModuleMessage;
            else if (kind == ModuleKind::unreadable)
                statusFailure = unreadableMessage;
            else {
                try {
                    copy.architecture = detectBinaryArchitecture(candidate.location);
                } catch (const std::filesystem::filesystem_error&) {
                    statusFailure = unreadableMessage;
                }
            }
        }

        {
            const std::lock_guard lock(mutex);
            const auto first = std::find_if(entries.begin(), entries.end(),
                                            [&](const PluginCatalogEntry& e) { return catalogKey(e) == key; });
            // Only an unchanged module with a settled status is skipped. With equal fingerprints,
            // a ready record is skipped by changes and retryFailed but not by full; a scanFailed
            // record is skipped by changes and inspected by retryFailed. A missing record is
            // always inspected, which is how a returned module loses that status.
            bool mayskip = mode != PluginScanMode::full;
            if (mode == PluginScanMode::retryFailed && first != entries.end()
                && (first->status == PluginCatalogStatus::scanFailed
                    || first->status == PluginCatalogStatus::wrongArchitecture))
                mayskip = false;
            if (mayskip && statusFailure.empty() && first != entries.end() && first->fingerprint == copy.fingerprint
                && first->status != PluginCatalogStatus::notScanned && first->status != PluginCatalogStatus::missing) {
                ++done;
                ++revision;
                continue;
            }
            current = candidate.name;
            ++revision;
        }

        // From here on, an empty class list means failure, and the message says why.
        ScannerRunResult result;
        if (builtin) {
            auto ready = copy;
            ready.status = PluginCatalogStatus::ready;
            result.classes.push_back(std::move(ready));
        } else if (!statusFailure.empty())
            result.message = statusFailure;
        else if (!isRunnableArchitecture(copy.architecture))
            result.message =
                "This binary is " + copy.architecture + ". Install a version matching this Velmora architecture.";
        else
            result = runScannerProcess(copy, options, &cancelFlag);

        // The result of an interrupted run is dropped, and the module keeps the records it had.
        if (result.cancelled || isCancelled())
            break;

        {
            const std::lock_guard lock(mutex);
            std::vector<PluginCatalogEntry> old;
            for (const auto& entry : entries)
                if (catalogKey(entry) == key)
                    old.push_back(entry);
            auto classes = std::move(result.classes);
            if (classes.empty()) {
                // On failure the known classes stay listed: a module with three records ends with
                // three failed ones, not a single blank one. They take the new fingerprint, so a
                // changes scan leaves them alone until the files change.
                classes = old.empty() ? std::vector<PluginCatalogEntry>{copy} : old;
                for (auto& entry : classes) {
                    entry.fingerprint = copy.fingerprint;
                    entry.architecture = copy.architecture;
                    entry.status = isRunnableArchitecture(copy.architecture) ? PluginCatalogStatus::scanFailed
                                                                             : PluginCatalogStatus::wrongArchitecture;
                    entry.statusMessage = result.message;
                }
            } else {
                for (auto& entry : classes) {
                    // A record with an empty class identifier matches any class. A favourite set
                    // on a module before its classes were known therefore passes to each class
                    // found in it.
                    const auto marks = std::find_if(old.begin(), old.end(), [&](const PluginCatalogEntry& e) {
                        return e.classIdentifier == entry.classIdentifier || e.classIdentifier.empty();
                    });
                    if (marks != old.end()) {
                        entry.favorite = marks->favorite;
                        entry.lastUsed = marks->lastUsed;
                    }
                }
            }
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const PluginCatalogEntry& e) { return catalogKey(e) == key; }),
                          entries.end());
            for (auto& entry : classes)
                entries.push_back(std::move(entry));
            ++done;
            ++revision;
        }
        // Saving after each inspected module keeps the completed results if the scan is cut short.
        saveCatalog();
    }
    finishScan(nullptr);
}

PluginCatalog::PluginCatalog(PluginFormatHost&, PluginCatalogOptions options)
    : impl(std::make_unique<Impl>(std::move(options)))
{
    impl->load();
}

// The flag is set before the join so the scan stops at its next check. The join must come before
// Impl is destroyed, because the thread uses its members.
PluginCatalog::~PluginCatalog()
{
    impl->cancelFlag.exchange(true);
    if (impl->scanThread.joinable())
        impl->scanThread.join();
}

bool PluginCatalog::startScan(PluginScanMode mode)
{
    return impl->startScan(mode);
}

bool PluginCatalog::cancelScan()
{
    // The exchange returns the previous value: false for the first request, true for a repeated
    // one.
    return impl->cancelFlag.exchange(true);
}

PluginScanStatus PluginCatalog::scanStatus() const
{
    const std::lock_guard lock(impl->mutex);
    // These values are matched to the fields by position, so the order must follow the declaration
    // of PluginScanStatus. One lock covers them all, so the counts, message and revision belong
    // together.
    PluginScanStatus status{impl->scanning, impl->cancelled, impl->done,    impl->total,
                            impl->current,  impl->message,   impl->revision};
    status.entryCount = impl->entries.size();
    status.scansEnded = impl->scansEnded;
    return status;
}

std::vector<PluginCatalogEntry> PluginCatalog::entries() const
{
    std::vector<PluginCatalogEntry> copy;
    {
        const std::lock_guard lock(impl->mutex);
        copy = impl->entries;
    }
    // Sorting works on the copy after the lock is released, so a large catalogue does not hold up
    // the scan.
    std::stable_sort(copy.begin(), copy.end(), comesBeforeInCatalog);
    return copy;
}

std::vector<std::string> PluginCatalog::folders() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->folders;
}

// Makes each path absolute against the working directory and keeps the first of equal results in
// the given order. With /home/a as working directory, "vst" and "/home/a/vst" become one folder.
// The new list replaces the old one whole and takes effect at the next scan.
void PluginCatalog::setFolders(const std::vector<std::string>& given)
{
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->scanning)
            throw std::runtime_error("Cancel the active scan before changing folders.");
        std::vector<std::string> result;
        for (const auto& text : given) {
            const auto absolute = juce::File::getCurrentWorkingDirectory()
                                      .getChildFile(juce::String::fromUTF8(text.c_str()))
                                      .getFullPathName()
                                      .toStdString();
            if (std::find(result.begin(), result.end(), absolute) == result.end())
                result.push_back(absolute);
        }
        impl->folders = std::move(result);
        ++impl->revision;
    }
    impl->saveCatalog();
}

void PluginCatalog::keepFileUnchanged()
{
    const std::lock_guard lock(impl->mutex);
    impl->saveAllowed = false;
}

} // namespace velmora
