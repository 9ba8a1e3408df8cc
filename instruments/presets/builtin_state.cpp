/*
 * Converts a processor's parameters to and from the binary state blob. Writing walks the
 * parameters in order and stores each normalised value. Reading first parses the whole blob into a
 * list of targets and values, refusing by exception, and only then touches the parameters.
 * LoadedStateValues links the two directions: reading records what each parameter was given, and
 * writing looks it up so that an unchanged value is saved with the same bits.
 */
#include "instruments/presets/builtin_state.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace velmora {
namespace {

[[noreturn]] void refuse(const std::string& message)
{
    throw std::invalid_argument(message);
}

// A bounds-checked little-endian reader over the blob.
class BlobReader {
public:
    BlobReader(const std::uint8_t* bytes, std::size_t size) : data(bytes), length(size) {}

    // The position never passes the length, so this subtraction cannot wrap.
    std::size_t remaining() const { return length - position; }

    bool readInt(std::int32_t& value)
    {
        std::uint32_t raw = 0;
        if (!readWord(raw))
            return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }

    bool readFloat(float& value)
    {
        std::uint32_t raw = 0;
        if (!readWord(raw))
            return false;
        std::memcpy(&value, &raw, sizeof value);
        return true;
    }

    // The bytes up to the next zero byte, which is consumed; false when the
    // blob ends first.
    bool readText(std::string_view& text)
    {
        // With nothing remaining the search covers zero bytes and finds none. For "eq" and its
        // zero byte at position 4, the view has size 2 and the position becomes 7. The view points
        // into the blob and is valid only as long as the blob is.
        const void* end = std::memchr(data + position, 0, remaining());
        if (end == nullptr)
            return false;
        const auto size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + position));
        text = std::string_view(reinterpret_cast<const char*>(data + position), size);
        position += size + 1;
        return true;
    }

private:
    bool readWord(std::uint32_t& raw)
    {
        if (remaining() < 4)
            return false;
        // Each byte is widened before its shift, so the result does not depend on the machine's
        // byte order or on sign extension.
        raw = static_cast<std::uint32_t>(data[position]) | static_cast<std::uint32_t>(data[position + 1]) << 8
            | static_cast<std::uint32_t>(data[position + 2]) << 16
            | static_cast<std::uint32_t>(data[position + 3]) << 24;
        position += 4;
        return true;
    }

    const std::uint8_t* data;
    std::size_t length;
    std::size_t position = 0;
};

juce::AudioParameterFloat* findParameter(const std::vector<juce::AudioParameterFloat*>& parameters, std::string_view id)
{
    for (auto* parameter : parameters)
        if (parameter->getParameterID().toStdString() == id)
            return parameter;
    return nullptr;
}

} // namespace

int firstGenerationParameterCount(const std::string& kind)
{
    static const std::pair<const char*, int> counts[]{
        {"eq", 4},      {"compressor", 5}, {"saturation", 3}, {"delay", 5},      {"reverb", 4},
        {"limiter", 2}, {"chorus", 3},     {"filter", 4},     {"bitcrusher", 3}, {"gate", 5},
    };
    for (const auto& [name, count] : counts)
        if (kind == name)
            return count;
    return 0;
}

void LoadedStateValues::remember(const juce::AudioParameterFloat& parameter, float normalised)
{
    const auto known =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.parameter == &parameter; });
    // The plain value is read back from the parameter, so this must run after the new value has
    // been set. An entry already held for the parameter is replaced, which keeps one per
    // parameter.
    const Entry entry{&parameter, parameter.get(), normalised};
    if (known != entries.end())
        *known = entry;
    else
        entries.push_back(entry);
}

float LoadedStateValues::normalisedToSave(const juce::AudioParameterFloat& parameter) const
{
    for (const Entry& entry : entries)
        if (entry.parameter == &parameter
            && std::bit_cast<std::uint32_t>(entry.plain) == std::bit_cast<std::uint32_t>(parameter.get()))
            return entry.normalised;
    return parameter.convertTo0to1(parameter.get());
}

void writeBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                       juce::MemoryBlock& destination, const LoadedStateValues* loaded)
{
    // The false makes the stream replace the block's content instead of appending to it.
    juce::MemoryOutputStream stream(destination, false);
    stream.writeInt(2);
    stream.write(kind.data(), kind.size());
    stream.writeByte(0);
    stream.writeInt(static_cast<int>(parameters.size()));
    for (const auto* parameter : parameters) {
        const std::string id = parameter->getParameterID().toStdString();
        stream.write(id.data(), id.size());
        stream.writeByte(0);
        stream.writeFloat(loaded != nullptr ? loaded->normalisedToSave(*parameter)
                                            : parameter->convertTo0to1(parameter->get()));
    }
    stream.flush();
}

void readBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                      const void* data, std::size_t size, bool acceptFirstGeneration, LoadedStateValues* loaded)
{
    // Ten bytes are the smallest header: version 4, a one-letter kind 1, its zero byte 1, count 4.
    if (data == nullptr || size < builtinStateMinimumBytes || size > builtinStateMaximumBytes)
        refuse("Invalid Velmora preset size.");
    BlobReader reader(static_cast<const std::uint8_t*>(data), size);

    std::int32_t version = 0;
    std::string_view blobKind;
    // The result can be ignored because the size check guarantees these four bytes.
    reader.readInt(version);
    const bool versionAccepted = version == 2 || (version == 1 && acceptFirstGeneration);
    if (!versionAccepted || !reader.readText(blobKind) || blobKind != kind)
        refuse("Unresolved Velmora preset version or instrument.");

    std::int32_t count = 0;
    if (!reader.readInt(count))
        refuse("Incomplete Velmora preset.");
    // Checked before the count is cast to an unsigned size for the reserve below, where a negative
    // one would become enormous.
    if (count < 0 || count > builtinStateMaximumEntries)
        refuse("Invalid Velmora parameter count.");
    // A version 1 blob has no ids, so its count must be one whose positions are known: the full
    // current list, the kind's first-generation count, or 3 for a delay. Such a delay blob fills
    // positions 0 to 2, and the rest stay at their defaults.
    if (version == 1 && count != static_cast<std::int32_t>(parameters.size())) {
        const bool shortDelay = kind == "delay" && count == 3;
        if (!shortDelay && firstGenerationParameterCount(kind) != count)
            refuse("Unresolved Velmora legacy preset parameters.");
    }

    // Values are collected here and applied after the last check, so a refusal halfway through
    // leaves the parameters as they were.
    std::vector<std::pair<juce::AudioParameterFloat*, float>> values;
    values.reserve(static_cast<std::size_t>(count));
    std::set<std::string_view> seen;
    for (std::int32_t i = 0; i < count; ++i) {
        juce::AudioParameterFloat* target = nullptr;
        if (version == 1) {
            target =
                static_cast<std::size_t>(i) < parameters.size() ? parameters[static_cast<std::size_t>(i)] : nullptr;
            if (target == nullptr)
                refuse("Unresolved Velmora legacy preset parameters.");
        } else {
            std::string_view id;
            if (!reader.readText(id))
                refuse("Incomplete Velmora preset.");
            // The set holds views into the blob, not copies, so the data must stay in place during
            // the call.
            if (!seen.insert(id).second)
                refuse("Duplicate Velmora preset parameter.");
            target = findParameter(parameters, id);
            if (target == nullptr)
                refuse("Unresolved Velmora preset parameter: " + std::string(id));
        }
        float value = 0.0f;
        if (!reader.readFloat(value))
            refuse("Incomplete Velmora preset.");
        // NaN would pass both range comparisons, hence the separate finite test.
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            refuse("Invalid Velmora preset value.");
        values.emplace_back(target, value);
    }
    if (reader.remaining() != 0)
        refuse("Unexpected Velmora preset data.");

    // Sets first and remembers second, because remember reads back the plain value that the
    // parameter settled on.
    const auto set = [loaded](juce::AudioParameterFloat& parameter, float normalised) {
        parameter.setValueNotifyingHost(normalised);
        if (loaded != nullptr)
            loaded->remember(parameter, normalised);
    };
    // Defaults go in before the blob's values, so a parameter the blob does not name ends at its
    // default rather than at its previous setting. A named one is set twice, and the later value
    // wins.
    for (auto* parameter : parameters) {
        const bool engineSwitch = parameter->getParameterID() == "character";
        // AudioParameterFloat overrides getDefaultValue privately, so the call goes through the
        // base class, where it is public.
        const auto& base = static_cast<const juce::AudioProcessorParameter&>(*parameter);
        set(*parameter, engineSwitch ? parameter->convertTo0to1(0.0f) : base.getDefaultValue());
    }
    for (const auto& [parameter, value] : values)
        set(*parameter, value);
}

} // namespace velmora
