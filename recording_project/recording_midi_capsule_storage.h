#pragma once

// Making, retaining, checking and copying MIDI capsules on disk: the storage
// half of the capsule, above the project format and the Recording State folder
// (the capsule value itself stays with the take model, where the document uses it).

#include "recording_store/state/recording_midi_capsule.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmora {
struct RecordingStorageOptions;

// The song of a MIDI capture frozen as "Original.vlmp" (only "Project.vlm" and
// "Media") in a new private folder inside the storage folder; the capsule's
// song is the one read back. Stages "before-capsule-serialization",
// "after-capsule-serialization" and those of the validation.
std::shared_ptr<const RecordingMidiCapsule> createRecordingMidiCapsule(const Song& song,
                                                                       const std::filesystem::path& storage,
                                                                       const RecordingStorageOptions& options);

// A private copy of an existing capsule folder (a project's "Midi/<sha>.vlmp"),
// checked before and after copying as strictly as a new one.
std::shared_ptr<const RecordingMidiCapsule> retainRecordingMidiCapsule(const std::filesystem::path& source,
                                                                       const std::string& expectedSha256,
                                                                       const std::filesystem::path& storage,
                                                                       const RecordingStorageOptions& options);

// The capsule check, returning its song: "MIDI capsule has unsupported
// supplemental files.", "MIDI source manifest checksum changed.", "MIDI capsule
// requires genuine schema 13.", "MIDI capsule must use portable external
// media.", "MIDI capsule contains unreferenced media.", "MIDI source changed
// during validation.". Stages "before-capsule-validation", "after-capsule-validation".
std::shared_ptr<const Song> validateRecordingMidiCapsule(const std::filesystem::path& folder,
                                                         const std::string& expectedSha256,
                                                         const RecordingStorageOptions& options);

// Copies "Project.vlm" and every media file the song names (once per name) into a new folder.
void copyRecordingMidiCapsule(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& expectedSha256, const Song& song,
                              const RecordingStorageOptions& options);
} // namespace velmora
