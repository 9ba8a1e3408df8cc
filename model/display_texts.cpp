/*
 * Builds the labels the interface shows for instruments, projects and tracks. Each function works
 * from the objects it is given and supplies a fallback text where a name is missing, except that
 * an instrument slot's empty name is passed on as it is. A track label takes its instrument text
 * from the same function that replaces the old synth names, so both places show the same name.
 * Text for the project label goes through one NFC step, whether it comes from the file name or the
 * song title.
 */
#include "model/display_texts.h"

#include <cstdlib>
#include <memory>

#include <juce_core/juce_core.h>
#include <utf8proc.h>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

constexpr std::string_view oldSynthName = "Velmora AI Synth";
constexpr std::string_view oldSynthPrefix = "Velmora AI Synth \u2014 ";
constexpr std::string_view newSynthPrefix = "Velmora Sound Lab \u2014 ";
constexpr std::string_view oldPresetPrefix = "AI Synth \u00b7 ";
constexpr std::string_view newPresetPrefix = "Sound Lab \u00b7 ";

// The file name without its extension. A name of one character, "..", and a
// name whose only dot is its first character have no extension; a name that
// ends in a dot loses only that dot.
std::string fileStem(const std::string& name)
{
    if (name.size() <= 1 || name == "..")
        return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    // Cuts at the last dot only, so "take.v2.song" becomes "take.v2".
    return name.substr(0, dot);
}

} // namespace

std::string normalizeNfcUtf8(std::string_view text)
{
    // utf8proc_NFC's flags, with an explicit length instead of a terminator.
    utf8proc_uint8_t* mapped = nullptr;
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0 || mapped == nullptr)
        return std::string(text);
    // utf8proc allocates the result with malloc. Taking ownership before the string is built
    // releases the buffer even if that construction throws.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

juce::String normalizeNfc(const juce::String& text)
{
    // The raw pointer becomes a view that ends at the first zero byte.
    const auto normalised = normalizeNfcUtf8(text.toRawUTF8());
    return juce::String::fromUTF8(normalised.data(), static_cast<int>(normalised.size()));
}

std::string instrumentDisplayName(const PluginState& slot)
{
    // All three conditions must hold, so another plug-in that happens to use the old name keeps
    // it.
    if (slot.format != "Velmora" || !slot.instrument || slot.identifier != "velmora.instrument.aisynth")
        return slot.name;
    const std::string_view name = slot.name;
    if (name == oldSynthName)
        return "Velmora Sound Lab";
    if (name.starts_with(oldSynthPrefix)) {
        std::string_view rest = name.substr(oldSynthPrefix.size());
        std::string result(newSynthPrefix);
        // The preset part has an old prefix of its own. "Velmora AI Synth — AI Synth · Warm"
        // becomes "Velmora Sound Lab — Sound Lab · Warm"; without the inner prefix, the rest is
        // kept as it is.
        if (rest.starts_with(oldPresetPrefix)) {
            result += newPresetPrefix;
            rest.remove_prefix(oldPresetPrefix.size());
        }
        result += rest;
        return result;
    }
    return slot.name;
}

juce::String projectDisplayName(const Song& song, const std::optional<std::filesystem::path>& projectFile)
{
    if (projectFile && !projectFile->empty()) {
        // The last component after the separator; empty when the path ends in
        // a separator or is only a root.
        const std::string stem = fileStem(projectFile->filename().string());
        if (!stem.empty())
            return normalizeNfc(juce::String::fromUTF8(stem.data(), static_cast<int>(stem.size())));
    }
    const auto title =
        normalizeNfc(juce::String::fromUTF8(song.title.data(), static_cast<int>(song.title.size())).trim());
    // Trimming comes first, so a title of spaces alone counts as empty.
    if (title.isNotEmpty())
        return title;
    return "Untitled project";
}

std::string trackKindText(const Song& song, const Track& track)
{
    if (track.kind == 1)
        return "Audio clips";

    const Track* described = &track;
    if (!track.sharedKitOwnerId.empty()) {
        const Track* owner = song.findTrack(track.sharedKitOwnerId);
        // The owner must hold a kit itself and must not point to another owner. The lookup
        // therefore takes one step and cannot loop.
        if (owner == nullptr || !owner->sharedKit || owner->kind != 0 || !owner->sharedKitOwnerId.empty())
            return "MIDI \u00b7 Missing kit";
        described = owner;
    }

    // An instrument is described ahead of a sampler when a track has both.
    if (described->instrument) {
        auto name = instrumentDisplayName(*described->instrument);
        return name.empty() ? std::string("MIDI instrument") : name;
    }
    if (!described->sampler)
        return "MIDI clips";
    const auto& sampler = *described->sampler;
    if (sampler.type == 1)
        return "Drum rack \u00b7 " + std::to_string(sampler.pads.size()) + " pads";
    if (!sampler.source.asset)
        return "Empty sampler";
    if (!sampler.source.asset->name.empty())
        return sampler.source.asset->name;
    return "Sampler";
}

} // namespace velmora
