#include "engine/controls/alsa_capture_names.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

struct Listed {
    std::string name;
    std::string pcm;
};

// Moves the entry whose PCM is `pcm` to the front, as the framework does for the
// default and the sound server's devices.
void moveToFront(std::vector<Listed>& list, const char* pcm)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const Listed& l) { return l.pcm == pcm; });
    if (found != list.end())
        std::rotate(list.begin(), found, std::next(found));
}

// The framework's numbering of repeated names, to the letter: every instance of a
// repeated name, the first included, gets " (k)".
void numberRepeats(std::vector<Listed>& list)
{
    const auto indexOf = [&](const std::string& name, std::size_t from) {
        for (std::size_t i = from; i < list.size(); ++i)
            if (list[i].name == name)
                return static_cast<std::ptrdiff_t>(i);
        return std::ptrdiff_t{-1};
    };
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        std::ptrdiff_t next = indexOf(list[i].name, i + 1);
        if (next < 0)
            continue;
        const std::string original = list[i].name;
        int number = 0;
        list[i].name = original + " (" + std::to_string(++number) + ")";
        while (next >= 0) {
            auto& repeated = list[static_cast<std::size_t>(next)].name;
            repeated += " (" + std::to_string(++number) + ")";
            next = indexOf(original, static_cast<std::size_t>(next) + 1);
        }
    }
}

} // namespace

std::map<std::string, std::string> alsaCapturePcmsByName(const std::vector<AlsaPcmHint>& hints)
{
    std::vector<Listed> inputs;
    bool defaultListed = false, serverListed = false;
    for (const AlsaPcmHint& hint : hints) {
        const std::string& pcm = hint.name;
        // What the framework leaves out: the card-default and plug forms of each card,
        // and the device that records nothing.
        if (pcm.empty() || startsWith(pcm, "default:") || startsWith(pcm, "sysdefault:") || startsWith(pcm, "plughw:")
            || pcm == "null")
            continue;
        const bool output = hint.direction != "Input" && !startsWith(pcm, "dsnoop");
        defaultListed = defaultListed || (output && pcm == "default");
        serverListed = serverListed || (output && pcm == "pulse");
        if (hint.direction == "Output" || startsWith(pcm, "dmix"))
            continue;
        std::string name = hint.description;
        for (std::size_t at = name.find('\n'); at != std::string::npos; at = name.find('\n', at + 2))
            name.replace(at, 1, "; ");
        inputs.push_back({name.empty() ? pcm : name, pcm});
    }
    // Devices the framework tries by name when the hints lack them, under names of its own.
    if (!defaultListed)
        inputs.push_back({"Default ALSA Input", "default"});
    if (!serverListed)
        inputs.push_back({"Pulseaudio input", "pulse"});
    moveToFront(inputs, "pulse");
    moveToFront(inputs, "default");
    numberRepeats(inputs);

    std::map<std::string, std::string> pcms;
    for (Listed& listed : inputs)
        pcms.emplace(std::move(listed.name), std::move(listed.pcm));
    return pcms;
}

} // namespace velmora
