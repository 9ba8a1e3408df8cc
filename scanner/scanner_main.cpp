/*
 * Scans one plug-in module and leaves its class records in a result file. scannerMain hands the
 * run to a child process, where scannerMainWithWatchdog checks the arguments, starts the timer
 * thread, has scanPluginClasses load the module through JUCE, and passes the finished text to
 * writeResultFile. Failures inside the scan travel up as exceptions and become a sentence on
 * standard error and exit code 1 there. The result file is touched only once the whole text
 * exists, so a failed scan leaves an earlier result as it was.
 */
#include "scanner/scanner_main.h"

#include "platform/files/files.h"
#include "platform/processes/process_tree.h"
#include "platform/files/temporary_names.h"
#include "plugins/catalog_file.h"
#include "plugins/vst3_path.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

PluginCatalogEntry entryFor(const juce::PluginDescription& description)
{
    PluginCatalogEntry entry;
    entry.name = description.name.toStdString();
    entry.format = description.pluginFormatName.toStdString();
    entry.identifier = description.fileOrIdentifier.toStdString();
    entry.bundled = false;
    entry.kind = description.isInstrument ? PluginCatalogKind::instrument : PluginCatalogKind::effect;
    entry.classIdentifier = description.createIdentifierString().toStdString();
    // createXml returns a pointer that may be null; descriptionXml then keeps its default.
    if (const auto xml = description.createXml())
        entry.descriptionXml = xml->toString().toStdString();
    entry.manufacturer = description.manufacturerName.toStdString();
    entry.version = description.version.toStdString();
    entry.architecture = "x86_64";
    entry.location = entry.identifier;
    entry.status = PluginCatalogStatus::ready;
    return entry;
}

// Replaces the result file through a private sibling: a failed write never
// leaves a partial file under the result's name.
void writeResultFile(const std::string& path, const std::string& text)
{
    const char* const message = "Cannot write plug-in scan result.";
    const std::filesystem::path target(path);
    if (!target.has_filename())
        refuse(message);
    // The temporary file sits in the target's own folder, so the final replacement stays within
    // one file system. For /tmp/scan.txt the pattern is /tmp/.scan.txt.tmp-XXXXXX.
    auto pattern = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int descriptor = makeTemporaryFile(pattern);
    if (descriptor < 0)
        refuse(message);
    bool written = true;
    // A write may take fewer bytes than asked: with 10 bytes and a first count of 4, the next call
    // offers the remaining 6. An interrupted call is repeated with done unchanged, while a count
    // of 0 ends the loop as a failure.
    for (std::size_t done = 0; done < text.size() && written;) {
        const auto count = writeDescriptor(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            done += static_cast<std::size_t>(count);
    }
    written = written && flushDescriptor(descriptor) == 0;
    // The close comes first in the condition, so the descriptor is closed even after a failed
    // write or flush.
    written = closeReportingErrors(descriptor) == 0 && written;
    if (!written || replaceFile(pattern, target) != 0) {
        deleteFile(pattern);
        refuse(message);
    }
}

} // namespace

void scannerWatchdog(std::chrono::milliseconds delay)
{
    const auto deadline = std::chrono::steady_clock::now() + delay;
    // The deadline is fixed once, so an early wake-up sleeps only the remainder.
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
    ::_exit(scannerExitWatchdog);
}

std::string resolveScanModulePath(const std::string& path)
{
    std::error_code error;
    // With the error code, an unreadable current folder does not throw; the path is then
    // normalised with an empty folder name.
    const auto folder = std::filesystem::current_path(error);
    return normalisePosixVst3Path(path, error ? std::string() : folder.string());
}

std::vector<PluginCatalogEntry> scanPluginClasses(const std::string& formatName, const std::string& modulePath)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the new format, and the raw pointer picked below is valid
    // only while the manager lives.
    formats.addFormat(new juce::VST3PluginFormat());
    juce::AudioPluginFormat* format = nullptr;
    for (auto* candidate : formats.getFormats())
        if (candidate->getName().toStdString() == formatName)
            format = candidate;
    if (format == nullptr)
        refuse("Unsupported audio plug-in format.");

    const auto path = formatName == "VST3" ? resolveScanModulePath(modulePath) : modulePath;
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, juce::String::fromUTF8(path.c_str()));
    if (found.isEmpty())
        refuse("No compatible plug-in classes found. Check architecture and installation.");

    std::vector<PluginCatalogEntry> entries;
    for (const auto* description : found)
        entries.push_back(entryFor(*description));
    return entries;
}

int scannerMainWithWatchdog(int count, const char* const* arguments, std::chrono::milliseconds watchdogDelay)
{
    // Five arguments: program name, --scan, format, module path, result path. The count and null
    // tests come first because the comparison reads arguments[1].
    if (count != 5 || arguments == nullptr || std::strcmp(arguments[1], "--scan") != 0)
        return scannerExitUsage;

    // Before anything is loaded: a module that hangs while loading cannot stop it.
    // A watchdog that cannot start ends the run before any module is touched.
    try {
        std::thread(scannerWatchdog, watchdogDelay).detach();
    } catch (...) {
        std::fputs("The scanner watchdog could not start.\n", stderr);
        return 70;
    }

    try {
        // Declared first in the block, so JUCE is running before the formats are created and is
        // shut down before a handler below prints.
        const juce::ScopedJuceInitialiser_GUI framework;
        const auto entries = scanPluginClasses(arguments[2], arguments[3]);
        std::string text;
        try {
            text = scanResultText(entries);
        } catch (const std::exception&) {
            refuse("Cannot write plug-in scan result.");
        }
        writeResultFile(arguments[4], text);
        return 0;
    } catch (const std::exception& failure) {
        std::fputs(failure.what(), stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
        return 1;
    } catch (...) {
        std::fputs("The plug-in failed while it was inspected.\n", stderr);
        std::fflush(stderr);
        return 1;
    }
}

int scannerMain(int count, const char* const* arguments)
{
    // This process loads nothing: the run happens in a child, and whatever the
    // module left behind ends with the run, however it ended (even by _exit()
    // or a crash that left no room for the run's own clean-up).
    return runInReapedChild([&] { return scannerMainWithWatchdog(count, arguments, scannerWatchdogDelay); });
}

} // namespace velmora
