#include "recording_project/state_folder/recording_capsule_checks.h"

#include "model/song.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora {
void checkMidiCapsuleEntries(const std::filesystem::path& folder)
{
    const auto resolved = resolveRecordingPath(folder);
    requireRecordingDirectory(resolved);
    for (const auto& entry : std::filesystem::directory_iterator(resolved)) {
        const auto entryPath = resolveRecordingPath(entry.path());
        const auto name = entry.path().filename().string();
        if (name == "Project.vlm") {
            if (!inspectRecordingFile(entryPath))
                throw RecordingStateError("MIDI source manifest is missing.");
        } else if (name == "Media")
            requireRecordingDirectory(entryPath);
        else
            throw RecordingStateError("A MIDI source capsule contains unsupported supplemental files.");
    }
}

Song makeSongOutline(const Song& song)
{
    Song outline;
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
