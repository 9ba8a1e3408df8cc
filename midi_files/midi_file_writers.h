#pragma once

// The MIDI export on disk: one MIDI file with its companion manifest, a stems
// folder with one file and manifest per MIDI track plus "arrangement.json", and a
// lone whole-song manifest. Every output is checked and built whole in memory
// first, limited to 64 MiB and stored atomically; nothing is written in place.
// No state; any thread. Refusals are std::runtime_error with the sentence.

#include <cstddef>
#include <filesystem>
#include <string>

#include "midi_files/standard_midi_file_writer.h"

namespace velmora {

// The manifest goes beside the MIDI file, at midiManifestPath.
void writeMidiWithManifest(const Song& song, const std::filesystem::path& midiPath, MidiExportRange range);
// The MIDI file's path with the extension ".json".
std::filesystem::path midiManifestPath(const std::filesystem::path& midiPath);
// The folder must be new or empty; it is created with its parents.
void writeMidiStems(const Song& song, const std::filesystem::path& folder);
void writeMidiManifestFile(const Song& song, const std::filesystem::path& path);
// "02_Lead_Synth.mid": the 1-based song track index, at least two digits.
std::string midiStemFileName(std::size_t trackIndex, const std::string& trackName);

} // namespace velmora
