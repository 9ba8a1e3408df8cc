#pragma once

// The companion JSON manifest of a MIDI export: what the file was made from, written
// by hand in a fixed key order and layout so that the same song and range always give
// the same bytes. The program never reads it back. Pure; any thread.

#include <ostream>
#include <string>

#include "midi_files/standard_midi_file_writer.h"

namespace velmora {

struct PluginState;

// Validates the range (stored back resolved) and plans the channels first; their
// refusals pass through unchanged.
std::string writeMidiManifest(const Song& song, MidiExportRange& range);

// A quoted JSON string: quote and backslash escaped, bytes below 0x20 as \u00xx,
// every other byte unchanged.
std::string escapeJsonString(const std::string& text);

void writePluginStateJson(std::ostream& out, const PluginState& plugin);

} // namespace velmora
