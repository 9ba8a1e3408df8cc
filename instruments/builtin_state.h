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

// Replaces the block's content with a version-2 blob of every parameter in order.
void writeBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                       juce::MemoryBlock& destination);

// Validates the whole blob, then returns every parameter to its default
// ("character" to 0, the classic engine) and sets the blob's values. Throws
// std::invalid_argument with the sentence of the first fault and changes
// nothing then. acceptFirstGeneration admits version-1 blobs (stock effects).
void readBuiltinState(const std::string& kind, const std::vector<juce::AudioParameterFloat*>& parameters,
                      const void* data, std::size_t size, bool acceptFirstGeneration);

// The parameter count of a stock effect's first-generation blobs; 0 for a kind
// without one.
int firstGenerationParameterCount(const std::string& kind);

} // namespace velmora
