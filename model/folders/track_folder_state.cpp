/*
 * Checks a folder organisation against its limits and the song's tracks, and flattens it into rows
 * for the track list. validateStructure builds lookup tables of folders and tracks, lets Walk
 * descend from the roots, then compares what the walk gathered with those tables. trackFolderRows
 * runs that check before emitRows, which depends on it. The lookup keys are views into the state
 * and the song, so neither may change while a call runs.
 */
#include "model/folders/track_folder_state.h"

#include <map>
#include <unordered_map>

#include "model/song.h"
#include "model/utf8.h"

namespace velmora {

namespace {

// One depth-first pass over the tree that records the tracks and folders it meets. It refers to
// the caller's folder map and must not outlive it; a null songTracks skips the comparison with the
// song.
struct Walk {
    const std::map<std::string_view, const TrackFolder*>& folders;
    const std::set<std::string_view>* songTracks;
    std::set<std::string_view> seenTracks;
    std::set<std::string_view> reachedFolders;

    void entries(const std::vector<TrackFolderChild>& list, std::uint32_t depth)
    {
        for (const auto& child : list) {
            // Track ids share this path, so only the looser text check applies; a folder id must
            // also match a listed folder, whose id has passed the UUID check.
            validateFolderName(child.id, maxTrackFolderChildIdBytes);
            if (child.kind == TrackFolderChild::Kind::track) {
                if (!seenTracks.insert(child.id).second)
                    throw TrackFolderError("A track belongs to more than one folder.");
                if (songTracks != nullptr && songTracks->count(child.id) == 0)
                    throw TrackFolderError("Folder references a missing musical track.");
            } else if (child.kind == TrackFolderChild::Kind::folder) {
                // This also bounds the recursion. A folder among the roots has depth 0, so the
                // eighth nested one has depth 7, and its children, at depth 8, can only be tracks.
                if (depth >= maxTrackFolderDepth)
                    throw TrackFolderError("Track folders exceed eight nested levels.");
                const auto found = folders.find(child.id);
                if (found == folders.end())
                    throw TrackFolderError("Folder references a missing folder.");
                // Recording the folder before descending stops cycles: if root folder A holds B
                // and B holds A, the second meeting with A fails here instead of recursing.
                if (!reachedFolders.insert(child.id).second)
                    throw TrackFolderError("Folder membership is duplicated or cyclic.");
                entries(found->second->children, depth + 1);
            } else {
                throw TrackFolderError("Unknown folder child kind.");
            }
        }
    }
};

// Appends one row per child, with a folder's subtree directly after its own row. Needs a validated
// state: at throws for a track outside the song, and findFolder must find each folder.
void emitRows(const TrackFolderState& state, const std::vector<TrackFolderChild>& list, std::uint32_t depth,
              const std::unordered_map<std::string_view, std::int32_t>& trackIndexes, bool includeCollapsed,
              std::vector<TrackFolderRow>& rows)
{
    for (const auto& child : list) {
        TrackFolderRow row;
        row.kind = child.kind;
        row.id = child.id;
        row.depth = depth;
        if (child.kind == TrackFolderChild::Kind::track) {
            row.trackIndex = trackIndexes.at(child.id);
            rows.push_back(std::move(row));
            continue;
        }
        rows.push_back(std::move(row));
        if (!includeCollapsed && state.collapsed.count(child.id) != 0)
            continue;
        emitRows(state, state.findFolder(child.id)->children, depth + 1, trackIndexes, includeCollapsed, rows);
    }
}

} // namespace

const TrackFolder* TrackFolderState::findFolder(std::string_view id) const
{
    for (const auto& folder : folders)
        if (folder.id == id)
            return &folder;
    return nullptr;
}

TrackFolder* TrackFolderState::findFolder(std::string_view id)
{
    for (auto& folder : folders)
        if (folder.id == id)
            return &folder;
    return nullptr;
}

TrackFolderState makeTrackFolderState(const Song& song)
{
    TrackFolderState state;
    state.roots.reserve(song.tracks.size());
    for (const auto& track : song.tracks)
        state.roots.push_back({TrackFolderChild::Kind::track, track.id});
    return state;
}

void validateFolderIdentity(std::string_view id)
{
    if (id.size() != 36)
        throw TrackFolderError("Folder identity must be a lowercase UUID.");
    bool nonZero = false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // The hyphens split the 32 digits into groups of 8, 4, 4, 4 and 12. Version and variant
        // digits are not examined.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                throw TrackFolderError("Invalid folder UUID.");
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!hex)
            throw TrackFolderError("Invalid folder UUID.");
        nonZero = nonZero || c != '0';
    }
    if (!nonZero)
        throw TrackFolderError("Folder UUID cannot be zero.");
}

void validateFolderName(std::string_view text, std::size_t maxBytes)
{
    if (text.empty() || text.size() > maxBytes || text.find('\0') != std::string_view::npos || !isWellFormedUtf8(text))
        throw TrackFolderError("Invalid folder identity or name.");
}

void validateStructure(const TrackFolderState& state, const Song* song)
{
    if (state.folders.size() > maxTrackFolders || state.roots.size() > maxTrackFolderEntries)
        throw TrackFolderError("Too many track folders.");

    std::map<std::string_view, const TrackFolder*> folders;
    for (const auto& folder : state.folders) {
        validateFolderIdentity(folder.id);
        validateFolderName(folder.name, maxTrackFolderNameBytes);
        if (folder.children.size() > maxTrackFolderEntries)
            throw TrackFolderError("Too many folder children.");
        if (!folders.emplace(folder.id, &folder).second)
            throw TrackFolderError("Duplicate folder identity.");
    }

    std::set<std::string_view> songTracks;
    if (song != nullptr)
        for (const auto& track : song->tracks)
            if (!songTracks.insert(track.id).second)
                throw TrackFolderError("Duplicate musical track identity.");

    Walk walk{folders, song != nullptr ? &songTracks : nullptr, {}, {}};
    walk.entries(state.roots, 0);

    // Each reached folder exists and was counted once, so equal sizes mean that none was left out.
    // Two folders that hold only each other are caught here, since no path from the roots leads to
    // them.
    if (walk.reachedFolders.size() != state.folders.size())
        throw TrackFolderError("Folder contains unreachable or cyclic children.");
    if (walk.seenTracks.size() > maxTrackFolderTracks)
        throw TrackFolderError("Folder track count exceeds the project limit.");
    // The walk has already refused tracks the song lacks, so a difference here means a song track
    // without an entry.
    if (song != nullptr && walk.seenTracks != songTracks)
        throw TrackFolderError("Folder organization does not cover every musical track.");
    for (const auto& id : state.collapsed)
        if (folders.count(id) == 0)
            throw TrackFolderError("Collapsed folder no longer exists.");
}

void validateTrackFolderState(const TrackFolderState& state, const Song& song)
{
    validateStructure(state, &song);
}

std::vector<TrackFolderRow> trackFolderRows(const TrackFolderState& state, const Song& song, bool includeCollapsed)
{
    validateStructure(state, &song);
    std::unordered_map<std::string_view, std::int32_t> trackIndexes;
    // Validation has ruled out duplicate track ids, so each emplace succeeds and stores the
    // track's position in the song.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        trackIndexes.emplace(song.tracks[i].id, static_cast<std::int32_t>(i));
    std::vector<TrackFolderRow> rows;
    emitRows(state, state.roots, 0, trackIndexes, includeCollapsed, rows);
    return rows;
}

} // namespace velmora
