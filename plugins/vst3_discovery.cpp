/*
 * Lists plug-in modules by the extension of folder entries, and decides whether a reported path
 * belongs to a requested module. The listing gives each module its canonical path as key, which
 * serves both to drop repeats and as the candidate's identifier and location. The comparison tries
 * the textual matches first and looks at the disk only for a module file inside a bundle.
 */
#include "plugins/vst3_discovery.h"

#include "plugins/vst3_path.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace velmora {

namespace {

std::string lowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Links are resolved where the path exists, so two links to one bundle share a key; on failure the
// path's own text is the key.
std::string moduleKey(const std::filesystem::path& path)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.string() : canonical.string();
}

PluginCandidate candidateFor(const std::filesystem::path& path, const std::string& key)
{
    PluginCandidate candidate;
    candidate.name = path.stem().string();
    candidate.format = "VST3";
    candidate.identifier = key;
    candidate.bundled = false;
    candidate.kind = PluginCatalogKind::unknown;
    candidate.location = key;
    candidate.status = PluginCatalogStatus::notScanned;
    return candidate;
}

// What a validated path names, without following a final symbolic link.
enum class Found { nothing, file, folder };

Found whatIsAt(const juce::String& path)
{
    // The path check throws on a relative path or a "..", and such a path counts as naming
    // nothing.
    try {
        const auto checked = normalisePosixVst3Path(path.toStdString(), {});
        struct stat info {};
        if (::lstat(checked.c_str(), &info) != 0)
            return Found::nothing;
        if (S_ISDIR(info.st_mode))
            return Found::folder;
        if (S_ISREG(info.st_mode))
            return Found::file;
        return Found::nothing;
    } catch (const std::invalid_argument&) {
        return Found::nothing;
    }
}

} // namespace

std::vector<std::string> defaultVst3Folders()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return {home.getChildFile(".vst3").getFullPathName().toStdString(), "/usr/lib/vst3", "/usr/local/lib/vst3"};
}

const std::vector<std::string>& vst3ArchitectureFolders()
{
    static const std::vector<std::string> folders{"x86_64-linux", "i386-linux", "aarch64-linux"};
    return folders;
}

std::vector<PluginCandidate> findVst3Modules(const std::vector<std::string>& folders,
                                             const std::function<bool()>& cancelled)
{
    std::vector<PluginCandidate> result;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, std::filesystem::directory_options::skip_permission_denied,
                                                    error);
        if (error)
            continue;
        for (const std::filesystem::directory_iterator end; entries != end;) {
            if (cancelled && cancelled())
                return result;
            const auto path = entries->path();
            if (lowerAscii(path.extension().string()) == ".vst3") {
                const auto key = moduleKey(path);
                if (seen.insert(key).second)
                    result.push_back(candidateFor(path, key));
            }
            // A listing that fails part way ends this folder only; its earlier modules are kept
            // and the next folder follows.
            entries.increment(error);
            if (error)
                break;
        }
    }
    return result;
}

bool isSameVst3Module(const std::string& format, const juce::String& reported, const juce::String& requested)
{
    if (reported == requested)
        return true;
    if (format != "VST3")
        return false;
    // JUCE takes a leading "~" as absolute and expands it to a home folder, so it is ruled out
    // before either text becomes a File.
    if (!juce::File::isAbsolutePath(reported) || !juce::File::isAbsolutePath(requested) || reported.startsWithChar('~')
        || requested.startsWithChar('~'))
        return false;
    const juce::File reportedFile(reported);
    const juce::File requestedFile(requested);
    if (reportedFile == requestedFile)
        return true;
    if (!requestedFile.hasFileExtension("vst3"))
        return false;

    // For /p/Synth.vst3 the first path tried is /p/Synth.vst3/Contents/x86_64-linux/Synth.so.
    for (const auto& architecture : vst3ArchitectureFolders()) {
        const auto inner = requestedFile.getChildFile("Contents")
                               .getChildFile(juce::String(architecture))
                               .getChildFile(requestedFile.getFileNameWithoutExtension() + ".so");
        if (reportedFile == inner)
            return whatIsAt(requested) == Found::folder && whatIsAt(reported) == Found::file;
    }
    return false;
}

} // namespace velmora
