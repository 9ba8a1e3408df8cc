#pragma once

// What an export shows and how its outputs are named: format extensions and names,
// durations, the length summary and size estimate of a plan, the end of the music
// and the default name of a new stems folder. Message thread; pure except that
// defaultStemsFolderName looks at which names exist.

#include <cstdint>

#include <juce_core/juce_core.h>

namespace velmora {

struct Song;
struct MidiBouncePlan;

juce::File deliveryFileExtension(const juce::File& file, std::int32_t format);
const char* formatDisplayName(std::int32_t format);
// 0:08.0 below one hour, 1:02:05.0 from one hour; negative times read 0:00.0.
juce::String durationText(double seconds);
juce::String lengthSummaryText(const MidiBouncePlan& plan);
juce::String estimatedSizeText(const MidiBouncePlan& plan);
// The largest end tick of the music rounded up to a bar line, within the song.
std::int64_t songContentEndTick(const Song& song);
// "<title> Stems", or with " 2" ... " 9999" when taken; " 9999" when every
// candidate exists.
juce::String defaultStemsFolderName(const juce::File& parent, const juce::String& title);

} // namespace velmora
