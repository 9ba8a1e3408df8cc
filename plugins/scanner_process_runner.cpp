/*
 * Runs the scanner program on one plug-in module and turns its result file into checked catalogue
 * entries. A run clears leftover folders, makes and locks its own, starts the child and polls it
 * until it exits, is lost, is cancelled, runs out of time or writes too much. The child's process
 * group is killed before the result file is read. Exit code 0 leads to the class checks; another
 * code leads to the crash sentence with the child's cleaned output. An empty message in the result
 * is the sign of success.
 */
#include "plugins/scanner_process_runner.h"

#include "model/utf8.h"
#include "platform/processes/contained_process.h"
#include "platform/files/temporary_names.h"
#include "plugins/catalog_file.h"
#include "plugins/vst3_discovery.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Bounds one drain to 64 KiB, so a child that keeps writing cannot hold the poll loop back from
// its cancel and time-out checks.
constexpr int drainReads = 16;
constexpr std::size_t drainPiece = 4096;
const char* const crashMessage = "The scanner crashed or could not inspect this plug-in.";
const char* const scanFolderPrefix = "velmora-plugin-scan-";

// "velmora-plugin-scan-" and the 32 hexadecimal digits of a random (version 4) UUID.
std::string scanFolderName()
{
    unsigned char bytes[16]{};
    if (!fillRandomBytes(bytes, sizeof bytes))
        return {};
    // The masks set the version and variant bits: a random 0xAB in byte 6 becomes 0x4B, and 0xFF
    // in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string name = scanFolderPrefix;
    for (const auto byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 0x0F];
    }
    return name;
}

// Matches just what scanFolderName makes: the 20 characters of the prefix and 32 lowercase
// hexadecimal digits, 52 in all. A looser test would let the clean-up delete folders that merely
// look alike.
bool isScanFolderName(const std::string& name)
{
    const std::string_view prefix(scanFolderPrefix);
    if (name.size() != prefix.size() + 32 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The scan folder and everything in it go on every path (links are removed,
// never followed). The run holds a lock on the folder for as long as it
// exists, which tells a live run's folder from one a killed program left.
struct ScanFolder {
    std::filesystem::path path;
    int lock = -1;
    ~ScanFolder()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        // Removal comes before the unlock, so another run's clean-up cannot lock the folder while
        // this one is still deleting it.
        std::filesystem::remove_all(path, ignored);
        if (lock >= 0)
            ::close(lock);
    }
};

// Removes the scan folders of runs that were killed with their program: ours
// by name and owner, real folders, and unlocked. Best effort.
void removeAbandonedScanFolders(const std::filesystem::path& temporary)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(temporary, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        const auto path = entries->path();
        if (!isScanFolderName(path.filename().string()))
            continue;
        // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a plain file, and such an
        // entry is skipped.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // The lock attempt fails at once while a live run holds its folder. Comparing device and
        // inode afterwards confirms that the name still leads to the folder that was locked, not
        // to one put there since the open.
        if (::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        ::close(fd);
    }
}

// Creates the folder and takes its lock. False when the name was taken (errno
// EEXIST) or another program's clean-up took the new folder before the lock
// (try another name), or with the errno of a failure no other name would mend.
bool createScanFolder(const std::filesystem::path& path, ScanFolder& folder)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    struct stat named {};
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
        && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        // From here on the destructor of ScanFolder takes care of both the removal and the
        // descriptor; closing it sooner would drop the lock.
        folder.path = path;
        folder.lock = fd;
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    ::rmdir(path.c_str());
    // The calls above may have changed errno, and the caller tries another name only on EEXIST.
    errno = EEXIST;
    return false;
}

// Size of the result file as it stands, without following a link; -1 when absent.
std::int64_t resultSize(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The checks of step "read the result": throws the first failure's sentence.
std::vector<PluginCatalogEntry> checkedClasses(const std::filesystem::path& resultPath,
                                               const PluginCandidate& candidate, const std::string& modulePath)
{
    const auto size = resultSize(resultPath);
    // errno still holds lstat's failure here, so no other call may come between the size query and
    // this test.
    if (size < 0 && errno == ENOENT)
        refuse("The scanner ended without a result.");
    // The limit is checked again because the file may have grown between the last poll and the
    // child's exit.
    if (size > scannerResultByteLimit)
        refuse("Scanner returned no valid result.");
    auto classes = readCatalogRoot(readCatalogFile(resultPath));
    if (classes.empty())
        refuse("No compatible classes were returned.");

    const auto requested = juce::String::fromUTF8(modulePath.c_str());
    std::set<std::string> seen;
    for (auto& entry : classes) {
        juce::PluginDescription description;
        const auto xml = juce::parseXML(juce::String::fromUTF8(entry.descriptionXml.c_str()));
        if (xml == nullptr || !description.loadFromXml(*xml))
            refuse("Scanner returned an invalid class description.");
        if (entry.format != candidate.format || description.pluginFormatName.toStdString() != candidate.format)
            refuse("Scanner returned a class with the wrong plug-in format.");
        // Both the entry's own identifier and the path inside its description must lead to the
        // module asked for; either may name the inner module file instead of the bundle folder.
        if (!isSameVst3Module(candidate.format, juce::String::fromUTF8(entry.identifier.c_str()), requested)
            || !isSameVst3Module(candidate.format, description.fileOrIdentifier, requested))
            refuse("Scanner returned a class outside the requested plug-in module.");
        const auto expectedKind = description.isInstrument ? PluginCatalogKind::instrument : PluginCatalogKind::effect;
        // Identity and kind are worked out anew from the parsed description, so an entry cannot
        // contradict the XML it carries.
        if (entry.classIdentifier != description.createIdentifierString().toStdString() || entry.kind != expectedKind)
            refuse("Scanner returned inconsistent class identity or instrument/effect metadata.");
        if (!seen.insert(entry.classIdentifier).second)
            refuse("Scanner returned a duplicate class identity.");

        // The candidate's identity replaces the reported one: a class reported under the .so
        // inside a bundle is listed under the bundle. The reported architecture stays when the
        // candidate names none.
        entry.identifier = candidate.identifier;
        entry.location = modulePath;
        entry.bundled = candidate.bundled;
        entry.fingerprint = candidate.fingerprint;
        entry.status = PluginCatalogStatus::ready;
        if (!candidate.architecture.empty())
            entry.architecture = candidate.architecture;
    }
    return classes;
}

} // namespace

// Reading goes on after the text is full, with the surplus dropped, so that the child is not left
// blocked on a full pipe. With 1,000 bytes captured, a piece of 100 adds 24 and the next adds
// none.
bool readScannerDiagnostics(ContainedProcess& process, std::string& captured)
{
    bool readSomething = false;
    char piece[drainPiece];
    for (int i = 0; i < drainReads; ++i) {
        const auto count = process.readOutput(piece, sizeof piece);
        if (count <= 0)
            break;
        readSomething = true;
        const auto room = scannerDiagnosticLimit - std::min(captured.size(), scannerDiagnosticLimit);
        captured.append(piece, std::min(room, static_cast<std::size_t>(count)));
    }
    return readSomething;
}

// Replacement comes before trimming, so a carriage return near the end turns into "?" and stays:
// "bad\r\n" gives "bad?".
std::string cleanScannerDiagnostics(const std::string& captured)
{
    // Bytes that are not well-formed UTF-8 (a text cut at 1,024 bytes may end
    // inside a character) become "?" too: the sentence is stored in the catalogue.
    std::string text;
    for (std::size_t i = 0; i < captured.size();) {
        const auto c = static_cast<unsigned char>(captured[i]);
        if (c < 0x20 && c != '\t' && c != '\n') {
            text += '?';
            ++i;
            continue;
        }
        const auto length = utf8SequenceLength(captured, i);
        if (length == 0) {
            text += '?';
            // Moving on by a single byte lets the next well-formed character be found again.
            ++i;
            continue;
        }
        text.append(captured, i, length);
        i += length;
    }
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t first = 0;
    while (first < text.size() && isSpace(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

ScannerRunResult runScannerProcess(const PluginCandidate& candidate, const PluginCatalogOptions& options,
                                   const std::atomic<bool>* cancel)
{
    ScannerRunResult result;
    const auto failWith = [&result](const char* message) {
        result.message = message;
        return result;
    };

    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return failWith("Cannot locate the temporary scan folder.");

    removeAbandonedScanFolders(temporary);
    // Declared before the process, so it is destroyed after it on every return, and the folder
    // outlives the object that ran the child in it.
    ScanFolder folder;
    for (int attempt = 0; attempt < 16 && folder.path.empty(); ++attempt) {
        const auto name = scanFolderName();
        if (name.empty())
            break;
        // Only a taken name is worth another of the 16 tries; a different errno, such as a lack of
        // permission, ends the loop.
        if (!createScanFolder(temporary / name, folder) && errno != EEXIST)
            break;
    }
    if (folder.path.empty())
        return failWith("Cannot create a temporary plug-in scan directory.");
    const auto resultPath = folder.path / "result.json";

    const auto modulePath = candidate.location.empty() ? candidate.identifier : candidate.location;
    const auto scanner = options.scannerPath.empty() ? findScannerProgram() : options.scannerPath;
    ContainedProcess process({scanner, "--scan", candidate.format, modulePath, resultPath.string()});
    switch (process.failedStep()) {
    case ContainedProcessStep::none:
        break;
    case ContainedProcessStep::outputPipe:
        return failWith("Cannot create the private scanner diagnostic pipe.");
    case ContainedProcessStep::nullInput:
        return failWith("Cannot prepare the private scanner input.");
    case ContainedProcessStep::container:
        return failWith("Cannot contain the scanner process.");
    case ContainedProcessStep::launch:
        return failWith("Cannot launch the plug-in scanner.");
    }

    std::string captured;
    captured.reserve(scannerDiagnosticLimit);
    // A time-out of 0 or below is raised to 10 ms. The steady clock below keeps a change of the
    // system time from moving the deadline.
    const auto timeout = std::max(options.scanTimeoutMs, static_cast<std::int32_t>(scannerMinimumTimeoutMs));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::optional<int> exitCode;

    bool readSomething = readScannerDiagnostics(process, captured);
    for (;;) {
        if ((exitCode = process.exitCode())) {
            // The whole group goes, anything the scanner started included.
            process.killGroup();
            // Output written just before the exit may still be in the pipe, so one more drain
            // follows.
            readScannerDiagnostics(process, captured);
            break;
        }
        if (process.lost()) {
            result.message = "Plug-in scanner process became unavailable.";
            break;
        }
        // Cancellation is looked at together with the deadline and wins when both hold.
        const bool cancelled = cancel != nullptr && cancel->load(std::memory_order_acquire);
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            result.cancelled = cancelled;
            result.message = cancelled ? "Scan cancelled." : "Plug-in scan timed out.";
            break;
        }
        if (resultSize(resultPath) > scannerResultByteLimit) {
            result.message = "Scanner result exceeded 16 MiB.";
            break;
        }
        // The loop waits only when the last drain was empty; after output it polls again at once,
        // to keep the pipe from filling.
        if (!readSomething)
            process.waitForExit(scannerPollMs);
        readSomething = readScannerDiagnostics(process, captured);
    }
    // Covers the ways out of the loop that may leave the child running; after a normal exit the
    // group has been killed already.
    process.killGroup();

    if (result.cancelled || !result.message.empty())
        return result;

    if (exitCode == 0) {
        try {
            result.classes = checkedClasses(resultPath, candidate, modulePath);
        } catch (const std::exception& failure) {
            result.classes.clear();
            result.message = failure.what();
        }
        return result;
    }

    result.message = crashMessage;
    if (const auto text = cleanScannerDiagnostics(captured); !text.empty())
        result.message += " " + text;
    return result;
}

std::vector<PluginCatalogEntry> scanPluginModule(const PluginCandidate& candidate)
{
    PluginCatalogOptions options;
    options.scannerPath = findScannerProgram();
    options.scanTimeoutMs = 30000;
    options.includeDefaults = true;
    const std::atomic<bool> neverCancelled{false};
    auto result = runScannerProcess(candidate, options, &neverCancelled);
    // The message alone decides: an empty class list comes with a message too, so a normal return
    // holds at least one class.
    if (!result.message.empty())
        throw std::runtime_error(result.message);
    return std::move(result.classes);
}

} // namespace velmora
