#pragma once

// Projects with a Recording State on disk for the storage tests: a package or
// single-file project, PCM files and MIDI capsules made from real bytes, and a
// small valid state (one audio take, one MIDI take) bound to a musical document.

#include "model/song.h"
#include "platform/text/sha256.h"
#include "project_format/project_package_save.h"
#include "recording_project/state_folder/prepared_recording_state.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_project/state_folder/recording_state_publication.h"
#include "recording_store/state/recording_state.h"
#include "storage/media/audio_asset.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::fixtures {
inline void writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Deterministic 16-bit PCM bytes (a seeded ramp), two bytes per sample.
inline std::string pcm16Bytes(std::uint64_t samples, std::uint32_t seed)
{
    std::string bytes(samples * 2, '\0');
    std::uint32_t value = seed * 2'654'435'761u + 1;
    for (std::uint64_t i = 0; i < samples; ++i) {
        value = value * 1'664'525u + 1'013'904'223u;
        bytes[2 * i] = static_cast<char>(value >> 8);
        bytes[2 * i + 1] = static_cast<char>(value >> 16);
    }
    return bytes;
}

// Little-endian float samples.
inline std::string f32Bytes(std::initializer_list<float> samples)
{
    std::string bytes;
    for (const float sample : samples) {
        char raw[4];
        std::memcpy(raw, &sample, 4);
        bytes.append(raw, 4);
    }
    return bytes;
}

inline Song storageSong(const std::string& title)
{
    Song song;
    song.title = title;
    song.arrangementBars = 16;
    song.tempos.push_back(TempoPoint{});
    Track audio;
    audio.id = "track-a";
    audio.name = "Vocal";
    audio.kind = 1;
    Track keys;
    keys.id = "track-m";
    keys.name = "Keys";
    keys.kind = 0;
    song.tracks = {audio, keys};
    return song;
}

// The captured song of a MIDI source; withMedia adds an audio track whose clip
// plays a small 16-bit asset, so the capsule carries Media/<sha256>.pcm.
inline Song capsuleSong(bool withMedia = false)
{
    Song song;
    song.title = "Capture";
    song.arrangementBars = 4;
    song.tempos.push_back(TempoPoint{});
    Track track;
    track.id = "capsule-track";
    track.name = "Capture";
    song.tracks.push_back(track);
    if (withMedia) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "capsule-asset";
        asset->name = "Loop";
        asset->sampleRate = 48'000;
        asset->channels = 1;
        const auto pcm = pcm16Bytes(960, 5);
        asset->pcm16.resize(960);
        std::memcpy(asset->pcm16.data(), pcm.data(), pcm.size());
        Track audio;
        audio.id = "capsule-audio";
        audio.name = "Loop";
        audio.kind = 1;
        AudioClip clip;
        clip.id = "capsule-clip";
        clip.name = "Loop";
        clip.frameCount = 960;
        clip.asset = asset;
        audio.audioClips.push_back(clip);
        song.tracks.push_back(audio);
    }
    return song;
}

// A capsule "<sha>.vlmp" in the folder: the package writer's Project.vlm and
// Media, without its window state. Returns the digest of Project.vlm.
inline std::string writeCapsule(const std::filesystem::path& folder, const Song& song)
{
    const auto package = folder / "capsule-in-progress.vlmp";
    writeProjectPackage(song, package);
    std::filesystem::remove_all(package / "WindowsState");
    std::filesystem::create_directories(package / "Media");
    const auto digest = sha256Hex(readBytes(package / "Project.vlm"));
    std::filesystem::rename(package, folder / (digest + ".vlmp"));
    return digest;
}

// One audio take of a 1-channel 16-bit source and one MIDI take of a capsule.
inline RecordingState storageState(const std::string& baseSha256, const std::string& pcm,
                                   const std::string& capsuleSha256, std::uint64_t serial)
{
    RecordingState state;
    state.documentId = ids::document;
    state.generationId = recordingUuid(10'000 + serial);
    state.baseSha256 = baseSha256;
    state.serial = serial;
    const std::uint64_t frames = pcm.size() / 2;
    state.audioSources.push_back({ids::sourceOne, "asset-take", "Vocal take", sha256Hex(pcm),
                                  RecordingSampleFormat::s16le, 48'000, 1, frames, pcm.size()});
    state.midiSources.push_back({ids::midiSource, "Keys", capsuleSha256});

    RecordingGroup audio;
    audio.id = ids::audioGroup;
    audio.name = "Vocals";
    audio.kind = RecordingGroupKind::audio;
    audio.destinationTrackIds = {"track-a"};
    audio.unit = RecordingUnit::frames;
    audio.sampleRate = 48'000;
    audio.length = frames;
    audio.passes = {{ids::passOne, "Pass 1", ids::captureOne}};
    audio.laneIds = {ids::laneOneA};
    state.groups.push_back(audio);

    RecordingGroup midi;
    midi.id = ids::midiGroup;
    midi.name = "Keys";
    midi.kind = RecordingGroupKind::midi;
    midi.destinationTrackIds = {"track-m"};
    midi.unit = RecordingUnit::ticks;
    midi.length = 3'840;
    midi.passes = {{ids::midiPass, "", ids::midiCapture}};
    midi.laneIds = {ids::midiLane};
    state.groups.push_back(midi);

    state.takes.push_back(RecordingAudioTake{ids::takeOneA, ids::sourceOne, 0, frames});
    state.takes.push_back(RecordingMidiTake{ids::midiTake, ids::midiSource, "capsule-track", 0, 3'840});
    state.lanes.push_back({ids::laneOneA, ids::audioGroup, ids::passOne, "track-a", ids::takeOneA, "", false});
    state.lanes.push_back({ids::midiLane, ids::midiGroup, ids::midiPass, "track-m", ids::midiTake, "", false});
    return state;
}

// The small state with one audio source per digest (all of `bytes` bytes), one
// pass and lane each; the takes play the first second of their source.
inline RecordingState storageStateWithSources(const std::string& baseSha256, const std::vector<std::string>& digests,
                                              std::uint64_t bytes, const std::string& capsuleSha256,
                                              std::uint64_t serial)
{
    auto state = storageState(baseSha256, std::string(2, '\0'), capsuleSha256, serial);
    const std::uint64_t frames = bytes / 2;
    const std::uint64_t window = std::min<std::uint64_t>(frames, 48'000); // takes play the first second
    state.audioSources.clear();
    state.groups[0].passes.clear();
    state.groups[0].laneIds.clear();
    state.groups[0].length = window;
    std::erase_if(state.takes, [](const RecordingTake& take) { return take.index() == 0; });
    std::erase_if(state.lanes, [](const RecordingLane& lane) { return lane.groupId == ids::audioGroup; });
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const auto n = 50'000 + 10 * i;
        const auto source = recordingUuid(n), pass = recordingUuid(n + 1), take = recordingUuid(n + 2),
                   lane = recordingUuid(n + 3), capture = recordingUuid(n + 4);
        state.audioSources.push_back({source, "asset-" + std::to_string(i), "Take", digests[i],
                                      RecordingSampleFormat::s16le, 48'000, 1, frames, bytes});
        state.groups[0].passes.push_back({pass, "Pass", capture});
        state.groups[0].laneIds.push_back(lane);
        state.takes.push_back(RecordingAudioTake{take, source, 0, window});
        state.lanes.push_back({lane, ids::audioGroup, pass, "track-a", take, "", false});
    }
    return state;
}

// A package project "Song.vlmp" in a folder, with a sources folder holding one
// PCM take and one capsule, and a helper that runs a whole save the way the
// project save does: prepare, publish, check, commit the candidate, confirm.
struct StorageProject {
    explicit StorageProject(const std::filesystem::path& root, std::uint64_t pcmSamples = 4'800,
                            const std::string& projectName = "Song.vlmp", bool capsuleMedia = false)
        : root(root), project(root / projectName), sources(root / "sources"), candidates(root / "candidates")
    {
        std::filesystem::create_directories(sources);
        std::filesystem::create_directories(candidates);
        writeProjectPackage(storageSong("Song 0"), project);
        pcm = pcm16Bytes(pcmSamples, 1);
        pcmFile = sources / "take.pcm";
        writeBytes(pcmFile, pcm);
        capsuleSha256 = writeCapsule(sources, capsuleSong(capsuleMedia));
        capsuleFolder = sources / (capsuleSha256 + ".vlmp");
    }

    std::filesystem::path musicalDocument() const { return musicalDocumentPath(project); }
    std::string musicalSha256() const
    {
        return recordingFileDigest(musicalDocument(), recordingMusicalDocumentByteLimit);
    }

    // A candidate package holding the song with this title; its musical digest.
    std::filesystem::path writeCandidate(const std::string& title, std::string& digest) const
    {
        const auto path = candidates / (title + ".vlmp");
        std::filesystem::remove_all(path);
        writeProjectPackage(storageSong(title), path);
        digest = recordingFileDigest(musicalDocumentPath(path), recordingMusicalDocumentByteLimit);
        return path;
    }

    // The request for generation `serial` bound to the candidate, as the caller
    // sees the disk now.
    RecordingStateSaveRequest request(const std::filesystem::path& candidate, const std::string& candidateSha256,
                                      std::uint64_t serial) const
    {
        RecordingStateSaveRequest request;
        request.projectPath = project;
        request.candidatePath = candidate;
        request.state = storageState(candidateSha256, pcm, capsuleSha256, serial);
        request.previousBaseSha256 = musicalSha256();
        request.expectedIndexSha256 =
            optionalRecordingFileDigest(recordingStateFolder(project) / "manifest.json", recordingIndexByteLimit);
        if (!request.expectedIndexSha256)
            request.previousGenerationId = recordingUuid(20'000 + serial);
        request.audioSourceFiles[ids::sourceOne] = pcmFile;
        request.midiSourceFiles[ids::midiSource] = capsuleFolder;
        return request;
    }

    // Replaces the project's musical document by the candidate's in one rename.
    void commitCandidate(const std::filesystem::path& candidate) const
    {
        const auto staged = project / "Project.vlm.commit";
        std::filesystem::copy_file(musicalDocumentPath(candidate), staged,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(staged, musicalDocument());
    }

    // The whole save of generation `serial` with a candidate titled after it.
    void save(std::uint64_t serial, const RecordingStorageOptions& options = {}) const
    {
        std::string digest;
        const auto candidate = writeCandidate("Song " + std::to_string(serial), digest);
        auto prepared = prepareRecordingState(request(candidate, digest, serial), options);
        publishRecordingState(*prepared);
        checkRecordingStateBeforeBaseCommit(*prepared);
        commitCandidate(candidate);
        confirmIntendedPair(*prepared);
    }

    std::filesystem::path root;
    std::filesystem::path project;
    std::filesystem::path sources;
    std::filesystem::path candidates;
    std::string pcm;
    std::filesystem::path pcmFile;
    std::string capsuleSha256;
    std::filesystem::path capsuleFolder;
};
} // namespace velmora::fixtures
