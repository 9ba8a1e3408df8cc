/*
 * Holds one retained MIDI package behind a private Impl: the folder lease, the package path, the
 * digest text and the song. The constructor moves all four in and nothing here changes them later,
 * so the const accessors hand out references without a lock; those references last only as long as
 * the capsule.
 */
#include "recording_store/state/recording_midi_capsule.h"

#include <string_view>

namespace velmora {
namespace {
// UTF-16 code units of a UTF-8 path text: one per character, two above U+FFFF.
std::uint64_t utf16Length(std::string_view text)
{
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing, so a character counts at its lead byte: C3 A9
        // gives 1, F0 9F 98 80 gives 2.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}
} // namespace

struct RecordingMidiCapsule::Impl {
    std::shared_ptr<DirectoryLease> lease;
    std::filesystem::path packagePath;
    std::string projectSha256;
    std::shared_ptr<const Song> song;
};

RecordingMidiCapsule::RecordingMidiCapsule(std::shared_ptr<DirectoryLease> lease, std::filesystem::path packagePath,
                                           std::string projectSha256, std::shared_ptr<const Song> song)
    : impl(std::make_unique<Impl>(
        Impl{std::move(lease), std::move(packagePath), std::move(projectSha256), std::move(song)}))
{}

RecordingMidiCapsule::~RecordingMidiCapsule() = default;

const std::shared_ptr<const Song>& RecordingMidiCapsule::song() const noexcept
{
    return impl->song;
}

const std::string& RecordingMidiCapsule::projectSha256() const noexcept
{
    return impl->projectSha256;
}

const std::filesystem::path& RecordingMidiCapsule::packagePath() const noexcept
{
    return impl->packagePath;
}

std::uint64_t RecordingMidiCapsule::approximateBytes() const noexcept
{
    const std::uint64_t folder = utf16Length(impl->packagePath.parent_path().native());
    const std::uint64_t package = utf16Length(impl->packagePath.native());
    // With folder "/a/b" (4) and package "/a/b/Original.vlmp" (18) this is 208 + 2 * 22 = 252,
    // plus the digest's capacity.
    return 208 + 2 * (folder + package) + impl->projectSha256.capacity();
}
} // namespace velmora
