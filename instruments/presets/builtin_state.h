#pragma once

// The state blob of the built-in instruments and stock effects: what a song
// stores (Base64) as a built-in slot's saved state, what the engine restores
// into a fresh processor, and byte for byte the content of a ".vlmpreset" file.
//
// Version 2, the only form written: int32 2, the kind text, int32 count, then
// count entries of (parameter id text, float32 normalised value). Version 1,
// read for the stock effects only: int32 1, the kind text, int32 count, then
// count float32 normalised values by position. Integers and floats are
// little-endian; texts are UTF-8 followed by one zero byte. 10 bytes to 1 MiB.
//
// Runs on the thread that owns the processor's non-audio work.

#include <cstddef>
#include <string>
#include <vector>

namespace juce {
class AudioParameterFloat;
class MemoryBlock;
} // namespace juce

namespace velmora {

inline constexpr std::size_t builtinStateMinimumBytes = 10;
inline constexpr std::size_t builtinStateMaximumBytes = 1048576;
inline constexpr int builtinStateMaximumEntries = 4096;

// The normalised value a blob last gave each parameter, beside the plain value it
// became. A float taken to the parameter's range and back is not always the float
// that was read, so saving it again would move every value a little on each save
// and load; a parameter that still holds the plain value a blob gave it is saved
// with the very bits that were read. Each processor keeps one.
class LoadedStateValues {
public:
    // What the blob's value is saved as while the parameter keeps the plain value it gave.
    void remember(const juce::AudioParameterFloat& parameter, float normalised);
    // The normalised value to save: the remembered one while the parameter still holds
    // the plain value it gave, otherwise the parameter's own conversion.
    float normalisedToSave(const juce::AudioParameterFloat& parameter) const;

private:
    struct Entry {
        const juce::AudioParameterFloat* parameter = nullptr;
        float plain = 0.0f;
        float normalised = 0.0f;
    };
    std::vector<Entry> entries;
};

// Replaces the block's content with a version-2 blob of every parameter in order;
// with `loaded`, unchanged parameters keep the bits their blob was read with.
void writeBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                       juce::MemoryBlock& destination, const LoadedStateValues* loaded = nullptr);

// Validates the whole blob, then returns every parameter to its default
// ("character" to 0, the classic engine) and sets the blob's values. Throws
// std::invalid_argument with the sentence of the first fault and changes
// nothing then. acceptFirstGeneration admits version-1 blobs (stock effects).
// `loaded`, when given, remembers every value set (the defaults too).
void readBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                      const void* data, std::size_t size, bool acceptFirstGeneration,
                      LoadedStateValues* loaded = nullptr);

// The parameter count of a stock effect's first-generation blobs; 0 for a kind
// without one.
int firstGenerationParameterCount(const std::string& kind);

} // namespace velmora
