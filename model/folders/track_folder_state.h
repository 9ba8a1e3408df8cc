#pragma once

// The folder organisation of the track list: a value kept beside the Song,
// never inside it. It changes what the track list shows, never what plays.
// Plain value; held by the session as std::shared_ptr<const TrackFolderState>.

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Song;

// The failure of every track-folder operation; the message is the user's sentence.
class TrackFolderError : public std::runtime_error {
public:
    explicit TrackFolderError(const std::string& message) : std::runtime_error(message) {}
    explicit TrackFolderError(const char* message) : std::runtime_error(message) {}
};

struct TrackFolderChild {
    enum class Kind : std::int32_t { track = 0, folder = 1 };

    Kind kind = Kind::track;
    std::string id; // track identity or folder identity

    bool operator==(const TrackFolderChild&) const = default;
};

struct TrackFolder {
    std::string id; // lowercase UUID
    std::string name; // 1 to 1024 bytes of UTF-8 without NUL
    std::vector<TrackFolderChild> children;

    bool operator==(const TrackFolder&) const = default;
};

struct TrackFolderState {
    std::vector<TrackFolderChild> roots;
    std::vector<TrackFolder> folders; // in the order they were added, not display order
    std::set<std::string> collapsed; // byte-wise order

    bool operator==(const TrackFolderState&) const = default;

    // The folder with the identity, or null (linear search).
    const TrackFolder* findFolder(std::string_view id) const;
    TrackFolder* findFolder(std::string_view id);
};

struct TrackFolderRow {
    TrackFolderChild::Kind kind = TrackFolderChild::Kind::track;
    std::string id;
    std::uint32_t depth = 0;
    std::int32_t trackIndex = -1; // -1 for a folder row

    bool operator==(const TrackFolderRow&) const = default;
};

inline constexpr std::size_t maxTrackFolders = 128;
inline constexpr std::size_t maxTrackFolderEntries = 256;
inline constexpr std::size_t maxTrackFolderNameBytes = 1024;
inline constexpr std::size_t maxTrackFolderChildIdBytes = 4096;
inline constexpr std::uint32_t maxTrackFolderDepth = 8; // a folder entry stands at depth 0 to 7
inline constexpr std::size_t maxTrackFolderTracks = 64;

// One root entry per track in song order; no folders, nothing collapsed.
TrackFolderState makeTrackFolderState(const Song& song);

// The state against the song; throws TrackFolderError with the first broken rule.
void validateTrackFolderState(const TrackFolderState& state, const Song& song);

// The structural check; with a null song the state is checked alone.
void validateStructure(const TrackFolderState& state, const Song* song);

// The flattened rows in pre-order; a collapsed folder hides its descendants
// unless includeCollapsed. Validates first; throws TrackFolderError.
std::vector<TrackFolderRow> trackFolderRows(const TrackFolderState& state, const Song& song, bool includeCollapsed);

// "Folder identity must be a lowercase UUID.", "Invalid folder UUID.", "Folder UUID cannot be zero.".
void validateFolderIdentity(std::string_view id);
// 1 to maxBytes bytes of well-formed UTF-8 without NUL, else "Invalid folder identity or name.".
void validateFolderName(std::string_view text, std::size_t maxBytes);

} // namespace velmora
