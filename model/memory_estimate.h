#pragma once

// An upper-bound count of the bytes a song and its parts hold, so that budgets
// (the undo history, retrospective MIDI) can be kept without serialising anything.
// Counting rules: a text counts its capacity plus 1 (short texts their inline
// capacity); a list its capacity times the element size plus what each element
// in use owns; a map its entries times one node plus what each entry owns; a
// record held by value counts nothing of its own. Every addition saturates at
// the unsigned 64-bit maximum. Pure; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/copy_on_write_list.h"

namespace velmora {

struct Song;
struct Track;
struct Note;
struct ControllerEvent;
struct MeterPoint;
struct PluginState;
struct MidiClip;
struct Send;
struct AutomationLane;
struct AudioClip;
struct ProcessingStep;
struct TempoFollowState;
struct FrozenTrackPair;
struct SamplerSettings;

struct MemoryEstimate {
    std::uint64_t bytes = 0;

    MemoryEstimate() = default;
    explicit MemoryEstimate(std::uint64_t start) noexcept : bytes(start) {}

    void add(std::uint64_t count) noexcept;
    // count × size, saturating when the product overflows.
    void addProduct(std::uint64_t count, std::uint64_t size) noexcept;
    void addText(const std::string& text) noexcept;
    template <class T>
    void addListStorage(const std::vector<T>& list) noexcept
    {
        addProduct(list.capacity(), sizeof(T));
    }
    void addTexts(const std::vector<std::string>& texts) noexcept;

    void addSong(const Song& song) noexcept;
    void addTrack(const Track& track) noexcept;
    // A shared list keeps its estimate (its derived slot 3), so each commit's
    // history estimate walks only the lists the edit changed.
    void addNotes(const CopyOnWriteList<Note>& notes) noexcept;
    void addControllerEvents(const CopyOnWriteList<ControllerEvent>& events) noexcept;
    void addMeterPoints(const std::vector<MeterPoint>& points) noexcept;
    void addPluginStates(const std::vector<PluginState>& states) noexcept;
    void addPluginStateTexts(const PluginState& state) noexcept;
    void addMidiClips(const std::vector<MidiClip>& clips) noexcept;
    void addSends(const std::vector<Send>& sends) noexcept;
    void addAutomationLanes(const std::vector<AutomationLane>& lanes) noexcept;
    void addAudioClips(const std::vector<AudioClip>& clips) noexcept;
    // An audio clip's source history: per step its label and its source clips.
    void addSourceHistory(const std::vector<ProcessingStep>& history) noexcept;
    // An optional analysis record of an audio clip or source clip: its points and two
    // lists of named records.
    void addClipAnalysis(const std::optional<TempoFollowState>& state) noexcept;
    // A list of records that each own one text, `id`.
    template <class T>
    void addNamedRecords(const std::vector<T>& records) noexcept
    {
        addListStorage(records);
        for (const auto& record : records)
            addText(record.id);
    }
    void addFrozenTrackLink(const FrozenTrackPair& pair) noexcept;
    void addSamplerSettings(const SamplerSettings& settings) noexcept;
};

// The bytes of a whole song: the song record itself plus addSong.
std::uint64_t estimateSongBytes(const Song& song) noexcept;

// A long list that versions of a song share until an edit changes it
// (model/copy_on_write_list.h): the identity of its items and its estimate, as
// addSong counts it.
struct SharedListEstimate {
    const void* items = nullptr;
    std::uint64_t bytes = 0;
};

// The note and controller lists of the song's tracks and patterns that hold anything.
std::vector<SharedListEstimate> sharedListEstimates(const Song& song);

} // namespace velmora
