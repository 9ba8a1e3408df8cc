#pragma once

// Reads one Standard MIDI File (format 0 or 1, ticks per quarter note) into a
// MidiFileImport. Strict and bounded: every length is checked against its chunk
// and the file, and damaged or unsupported files are refused with one sentence
// (std::runtime_error) without returning anything partial. Keeps no state
// between calls; any thread.

#include <filesystem>
#include <string_view>

#include "midi_files/midi_file_import.h"

namespace velmora {

// At most 64 MiB are read; the file is never changed.
MidiFileImport readStandardMidiFile(const std::filesystem::path& path);

// The same reading over bytes already in memory.
MidiFileImport readStandardMidiBytes(std::string_view bytes);

} // namespace velmora
