/*
 * Judges which entries a MIDI source capsule folder may hold, reduces a song to its outline and
 * matches a capsule folder to its source. The three functions are independent and share no state.
 * The folder check reads the disk through the path gate, while the other two work only on the
 * objects passed in.
 */
#include "recording_project/state_folder/recording_capsule_checks.h"

#include "model/song.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"

#include <system_error>

namespace velmora {
void checkMidiCapsuleEntries(const std::filesystem::path& folder)
{
    const auto resolved = resolveRecordingPath(folder);
    // Runs before the listing so that a missing folder or a plain file gets the recording error,
    // not the iterator's file-system error.
    requireRecordingDirectory(resolved);
    // The listing's failures carry the names of the iterator's own operations.
    std::error_code error;
    std::filesystem::directory_iterator entries(resolved, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", resolved, error);
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished; the test after it tells the two apart.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        const auto entryPath = resolveRecordingPath(entry.path());
        const auto name = entry.path().filename().string();
        if (name == "Project.vlm") {
            // The listing has just named this entry, so an absent result means it vanished in
            // between.
            if (!inspectRecordingFile(entryPath))
                throw RecordingStateError("MIDI source manifest is missing.");
        } else if (name == "Media")
            requireRecordingDirectory(entryPath);
        else
            throw RecordingStateError("A MIDI source capsule contains unsupported supplemental files.");
    }
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", resolved, error);
}

Song makeSongOutline(const Song& song)
{
    Song outline;
    // The reduced tracks carry no content from which a length could follow, so the computed one is
    // stored explicitly.
    outline.explicitLengthTicks = song.lengthTicks();
    for (const auto& track : song.tracks) {
        Track reduced;
        reduced.id = track.id;
        reduced.kind = track.kind;
        reduced.sharedKit = track.sharedKit;
        reduced.sharedKitOwnerId = track.sharedKitOwnerId;
        reduced.padOutputTrack = track.padOutputTrack; // the role that bars a track from recording
        outline.tracks.push_back(std::move(reduced));
    }
    return outline;
}

// The result points into the caller's vector and holds only until that vector changes. A folder
// ".../ab12.vlmp" matches the source whose projectSha256 is "ab12"; the directories above it play
// no part.
std::vector<RecordingMidiSource>::const_iterator findStagedMidiSource(const std::vector<RecordingMidiSource>& sources,
                                                                      const std::filesystem::path& folder)
{
    const auto name = folder.filename();
    for (auto source = sources.begin(); source != sources.end(); ++source)
        if (std::filesystem::path(source->projectSha256 + ".vlmp") == name)
            return source;
    return sources.end();
}
} // namespace velmora
