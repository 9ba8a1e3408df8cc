/*
 * Copies ALSA's PCM device hints into plain strings, so that callers hold nothing that belongs to
 * the library once its list is freed.
 */
#include "platform/audio/alsa_pcm_hints.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace velmora {
namespace {

std::string hintText(const void* hint, const char* field)
{
    char* text = snd_device_name_get_hint(hint, field);
    std::string result = text == nullptr ? std::string{} : std::string(text);
    // The library hands over each text as malloc memory, freed here once copied.
    std::free(text);
    return result;
}

} // namespace

std::vector<AlsaPcmHint> alsaPcmHints() noexcept
{
    std::vector<AlsaPcmHint> hints;
    void** list = nullptr;
    if (snd_device_name_hint(-1, "pcm", &list) != 0 || list == nullptr)
        return hints;
    // Catching here lets the list be freed below and keeps the noexcept promise.
    try {
        for (void** hint = list; *hint != nullptr; ++hint)
            hints.push_back({hintText(*hint, "NAME"), hintText(*hint, "DESC"), hintText(*hint, "IOID")});
    } catch (...) {
        hints.clear(); // out of memory: as if the library could list nothing
    }
    snd_device_name_free_hint(list);
    return hints;
}

} // namespace velmora
