#pragma once

// What a MIDI source capsule folder may hold, the reduced song kept in memory
// to validate MIDI takes, and how a capsule folder is matched to its source.
// A capsule is a small project package named "<projectSha256>.vlmp" that holds
// only "Project.vlm" and "Media".

#include <filesystem>
#include <vector>

namespace velmora {
struct RecordingMidiSource;
struct Song;

// Refuses a capsule folder that is not a real directory or holds anything but
// the file "Project.vlm" and the folder "Media" (names compared byte for byte):
// "A MIDI source capsule contains unsupported supplemental files.", "MIDI source
// manifest is missing.", "Recording data must be a regular file.", "Recording
// data directory is missing or invalid." and the refusals of resolveRecordingPath.
void checkMidiCapsuleEntries(const std::filesystem::path& folder);

// A default song with the source's effective length as its explicit length and
// one default track per source track carrying only identity, kind, the
// shared-kit owner flag, the shared-kit link and the input-barring role flag.
Song makeSongOutline(const Song& song);

// The first source whose "<projectSha256>.vlmp" is the folder's name, or end.
std::vector<RecordingMidiSource>::const_iterator findStagedMidiSource(const std::vector<RecordingMidiSource>& sources,
                                                                      const std::filesystem::path& folder);
} // namespace velmora
