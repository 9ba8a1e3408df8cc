#pragma once

// A retained MIDI package: the song a MIDI take was recorded against, frozen as
// a small project package in private storage. Immutable once made and handled
// only through std::shared_ptr<const RecordingMidiCapsule>, so document
// snapshots, the undo history and the save worker share it across threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora
{
struct Song;
class DirectoryLease;
struct RecordingStorageOptions;

class RecordingMidiCapsule
{
public:
    // The lease keeps the private folder alive (it may be null for a capsule
    // whose folder is owned elsewhere); packagePath is the lease folder joined
    // with "Original.vlmp"; projectSha256 digests its "Project.vlm"; song is the
    // song read back from the package.
    RecordingMidiCapsule(std::shared_ptr<DirectoryLease> lease, std::filesystem::path packagePath,
                         std::string projectSha256, std::shared_ptr<const Song> song);
    ~RecordingMidiCapsule();
    RecordingMidiCapsule(const RecordingMidiCapsule&) = delete;
    RecordingMidiCapsule& operator=(const RecordingMidiCapsule&) = delete;

    const std::shared_ptr<const Song>& song() const noexcept;
    const std::string& projectSha256() const noexcept;
    const std::filesystem::path& packagePath() const noexcept;
    // 208 plus twice the UTF-16 lengths of the lease folder and package paths,
    // plus the digest text's capacity.
    std::uint64_t approximateBytes() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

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
