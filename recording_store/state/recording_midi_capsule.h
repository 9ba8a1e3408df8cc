#pragma once

// A retained MIDI package: the song a MIDI take was recorded against, frozen as
// a small project package in private storage. Immutable once made and handled
// only through std::shared_ptr<const RecordingMidiCapsule>, so document
// snapshots, the undo history and the save worker share it across threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora {
struct Song;
class DirectoryLease;

class RecordingMidiCapsule {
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

} // namespace velmora
