#pragma once

// A session with takes for the recording project save and load tests: one
// audio take of resident 16-bit PCM with a comp, one MIDI take of a capsule
// made in private storage, and optionally the audio group kept apart as a
// retained (detached) group.

#include "document/recording_session_state.h"
#include "recording_project/recording_midi_capsule_storage.h"
#include "recording_project/recording_project_load.h"
#include "recording_project/recording_project_save.h"
#include "tests/recording_project/recording_folder_fixture.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace velmora::fixtures {
inline const std::string takeComp = recordingUuid(250);
inline const std::string takeCompSegment = recordingUuid(251);

struct TakeSession {
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session;
    std::string pcm;
};

inline std::shared_ptr<const AudioAsset> residentTakeAsset(const std::string& pcm)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset-take";
    asset->name = "Vocal take";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->pcm16.resize(pcm.size() / 2);
    std::memcpy(asset->pcm16.data(), pcm.data(), pcm.size());
    asset->sha256 = sha256Hex(pcm);
    return asset;
}

// The storage state with a comp over the whole audio take.
inline RecordingState takeState(const std::string& pcm, const std::string& capsuleSha256)
{
    auto state = storageState(recordingDigest(1), pcm, capsuleSha256, 1);
    state.groups[0].compIds = {takeComp};
    RecordingComp comp;
    comp.id = takeComp;
    comp.groupId = ids::audioGroup;
    comp.name = "Best";
    comp.segments.push_back({takeCompSegment, 0, pcm.size() / 2, ids::passOne, 0});
    state.comps.push_back(comp);
    return state;
}

inline TakeSession takeSession(const std::filesystem::path& storage, bool retainedGroup = false,
                               std::uint64_t samples = 4'800, const std::string& title = "Takes")
{
    TakeSession made;
    made.pcm = pcm16Bytes(samples, 7);
    const auto capsule = createRecordingMidiCapsule(capsuleSong(), storage, {});
    auto resources = std::make_shared<RecordingSessionResources>();
    resources->audioOriginals.emplace(ids::sourceOne, residentTakeAsset(made.pcm));
    resources->midiOriginals.emplace(ids::midiSource, capsule->song());
    resources->midiPackages.emplace(ids::midiSource, capsule);
    made.song = std::make_shared<const Song>(storageSong(title));

    auto session = std::make_shared<RecordingSessionState>();
    const auto state = takeState(made.pcm, capsule->projectSha256());
    std::shared_ptr<const RecordingSessionResources> shared = resources;
    if (retainedGroup) {
        // The MIDI group stays with the song; the audio group is kept apart.
        auto kept = restrictRecordingState(state, {ids::midiGroup});
        session->state = kept;
        session->resources = recordingResourcesFor(kept, shared);
        auto detached = restrictRecordingState(state, {ids::audioGroup});
        session->retainedGroups.push_back(
            {detached, made.song, recordingResourcesFor(detached, shared), "The vocal track was removed."});
    } else {
        session->state = state;
        session->resources = shared;
    }
    made.session = session;
    return made;
}

inline RecordingProjectTarget newTarget(const std::filesystem::path& path)
{
    RecordingProjectTarget target;
    target.path = path;
    target.generationId = recordingUuid(700);
    target.previousGenerationId = recordingUuid(701);
    return target;
}

// The target of the version a load just read, as the next save would fill it.
inline RecordingProjectTarget targetAfterLoad(const std::filesystem::path& path,
                                              const RecordingProjectLoadResult& loaded, std::uint64_t number)
{
    RecordingProjectTarget target;
    target.path = path;
    target.savedProjectSha256 = loaded.projectSha256;
    target.savedIndexSha256 = loaded.indexSha256;
    target.savedWindowsStateSha256 = loaded.windowsStateSha256;
    target.savedFoldersSha256 = loaded.folders.companionDigest;
    target.generationId = recordingUuid(800 + 2 * number);
    target.previousGenerationId = recordingUuid(801 + 2 * number);
    return target;
}

inline RecordingProjectSaveRequest saveRequest(const TakeSession& made, RecordingProjectTarget target)
{
    RecordingProjectSaveRequest request;
    request.song = made.song;
    request.session = made.session;
    request.target = std::move(target);
    return request;
}
} // namespace velmora::fixtures
