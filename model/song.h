#pragma once

// The whole project as one plain value. Every edit copies it, changes the copy
// and commits it; audio is shared between copies, never duplicated.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/arrangement.h"
#include "model/automation/automation.h"
#include "model/audio/frozen_track.h"
#include "model/midi_pattern.h"
#include "model/routing/plugin_state.h"
#include "model/routing/routing.h"
#include "model/track.h"

namespace velmora {

class MeterMap;
class TempoTimeline;

struct Song {
    std::string title = "Neon afterglow";
    std::string engineVersion = "1.4.0";
    SongSettings settings;
    std::vector<Section> sections;
    std::vector<Track> tracks;
    std::vector<Chord> chords; // one per bar
    std::vector<TempoPoint> tempos;
    std::uint32_t tempoMode = 1; // 0 = Fixed (base tempo only), 1 = Tempo Map
    std::vector<MeterPoint> meters; // empty = 4/4 throughout
    std::int64_t explicitLengthTicks = 0; // > 0: the length; otherwise it follows the bars
    std::vector<GenerationRecord> generationHistory; // oldest first
    bool harmonyLocked = false;
    std::vector<Marker> markers;
    std::optional<TimelineLoopRange> loopRange;
    std::int32_t arrangementBars = 0; // 0 = none
    std::vector<MidiPattern> patterns;
    std::vector<RoutingNode> routingNodes;
    std::vector<AutomationLane> automationLanes;
    std::vector<FrozenTrackPair> frozenTracks;

    // The master channel's mix and effects.
    float masterGain = 1.0f;
    float masterPan = 0.0f;
    bool masterMuted = false;
    std::vector<PluginState> masterEffects;

    std::uint64_t masterRevision = 0;

    // Engine-only: empty in every song the user edits, commits or saves.
    std::string engineMasterId;
    std::map<std::string, std::string> kitMixBuses;

    bool operator==(const Song&) const = default;

    // Time base (model/song_timing.cpp). Conversions go through the calling thread's
    // cached MeterMap and TempoTimeline, so any thread may ask any song without locks.
    // A returned map stays valid until the same thread asks about a song of other timing.
    std::int64_t lengthTicks() const;
    std::int32_t barCount() const;
    std::int32_t barAtTick(std::int64_t tick) const;
    std::int64_t tickAtBar(std::int32_t bar) const;
    std::int64_t chordStartTick(const Chord& chord) const;
    double tempoAtTick(std::int64_t tick) const;
    double secondsAtTick(std::int64_t tick) const;
    std::int64_t tickAtSeconds(double seconds) const;
    const MeterMap& meterMap() const;
    const TempoTimeline& tempoTimeline() const;

    // Length extension and section ticks (model/song_length.cpp).
    void extendToTick(std::int64_t tick);
    void extendLengthTo(std::int64_t tick);
    std::int64_t sectionBeginTick(const Section& section) const;
    std::int64_t sectionEndTick(const Section& section) const;

    // Tempo and meter edits (model/tempo_edits.cpp): each validates the whole new list
    // and throws std::invalid_argument before it stores anything.
    void resolveTimelineAnchors();
    void refreshBarsFromAnchors();
    void scaleTempo(double factor);
    void setTempo(std::int64_t startTick, std::int64_t endTick, double bpm);
    void setTempoRange(const std::vector<TempoPoint>& source, std::int64_t startTick, std::int64_t lengthTicks);
    void setTempoPoint(std::int64_t tick, double bpm, TempoCurve curve);
    void addMeterPoint(MeterPoint point, bool snapToBar);
    void setMeterRange(const std::vector<MeterPoint>& source, std::int64_t startTick, std::int64_t lengthTicks);
    // After a tempo change: clips that keep their original speed and carry a saved start
    // time move to that time's tick, and the song grows to hold them
    // (model/audio_clip_refit.cpp). Refuses with std::runtime_error.
    void refitAudioClipTimes();

    // Whether frames x channels of new float audio fit beside the audio the
    // song's clips, tempo originals and processing histories retain
    // (model/processed_audio_budget.cpp). Throws std::invalid_argument.
    void checkProcessedAudioBudget(std::uint64_t frames, std::uint64_t channels) const;

    // Pattern and MIDI clip lookups and lock rules (model/song_patterns.cpp). The
    // find forms answer null; the require forms refuse with std::runtime_error.
    const MidiPattern* findPattern(std::string_view patternId) const;
    MidiPattern* findPattern(std::string_view patternId);
    const MidiPattern& requirePattern(std::string_view patternId) const;
    MidiPattern& requirePattern(std::string_view patternId);
    const MidiClip* findMidiClip(const MidiClipRef& ref) const;
    std::int32_t patternTrackIndex(const MidiClipRef& ref) const;
    const Track& requirePatternTrack(std::int32_t trackIndex) const;
    Track& requirePatternTrack(std::int32_t trackIndex);
    MidiClip& requireMidiClip(const MidiClipRef& ref);
    std::uint64_t patternPlacementCount(std::string_view patternId) const;
    void requirePatternUnlocked(const Track& track, std::int64_t firstTick, std::int64_t endTick) const;
    void requirePatternPlacementsEditable(std::string_view patternId) const;

    // Track lookup by identity (model/song_tracks.cpp): the first match, or null.
    const Track* findTrack(std::string_view trackId) const;
    Track* findTrack(std::string_view trackId);
    // The index of the first track with the identity, or -1.
    std::int32_t trackIndex(std::string_view trackId) const;

    // Mixer channels by identity (model/song_channels.cpp). The effect slots of a
    // channel: the master's for the empty identity, else the first track's, else the
    // first bus's or return's; null when nothing matches.
    const std::vector<PluginState>* channelEffects(std::string_view channelId) const;
    std::vector<PluginState>* channelEffects(std::string_view channelId);
    // The first send with the identity among the sends of the first track with its identity.
    const Send* findSend(std::string_view trackId, std::string_view sendId) const;
    // Whether a Read lane with points drives the send's level.
    bool isSendAutomated(std::string_view trackId, std::string_view sendId) const;
    bool hasLockedSection() const;

    // Plug-in slots and channels by identity for the controller links (model/song_plugin_slots.cpp).
    // The slot whose id is slotId on a channel: the master's inserts for an empty owner,
    // else the track's instrument then effects, and the bus's or return's inserts; the
    // last match wins. Null when none matches.
    const PluginState* findPluginSlot(std::string_view ownerId, std::string_view slotId) const;
    PluginState* findPluginSlot(std::string_view ownerId, std::string_view slotId);
    // True for the master (empty identity) and for any track, bus or return.
    bool hasChannel(std::string_view channelId) const;

    // A MIDI instrument track by index, for MIDI regions (model/midi_regions.cpp).
    const Track& requireMidiInstrumentTrack(std::int32_t trackIndex) const;

    // The checks of a part's note edits (model/song_notes.cpp); refusals are
    // std::runtime_error.
    const Track& requireMidiPart(std::int32_t trackIndex) const;
    Track& requireMidiPart(std::int32_t trackIndex);
    void requireNoteInArrangement(const Note& note) const;
    bool noteTouchesLockedSection(const Note& note) const;

    // The index of the one track with the identity (model/song_tracks.cpp);
    // refuses a missing or repeated identity with std::invalid_argument.
    std::int32_t uniqueTrackIndex(std::string_view trackId) const;

    // Whether the channel, send or plug-in slot an automation lane drives still exists
    // (model/automation_rules.cpp); the editor shows a lane without one as unavailable.
    bool hasAutomationTarget(const AutomationLane& lane) const;
};

// Lock rules of one clip: its own lock, then its track and the sections under
// it, then (with checkNotes) the locked notes it produced in the performance
// (model/song_patterns.cpp).
void requireMidiClipEditable(const Song& song, const Track& track, const MidiClip& clip, bool checkNotes);

// Calls `visit` with each of the song's copy-on-write lists: the notes and
// controllers of its tracks, then those of its patterns. `SongType` is Song or
// const Song.
template <class SongType, class Visit>
void forEachSharedList(SongType& song, Visit&& visit)
{
    for (auto& track : song.tracks) {
        visit(track.notes);
        visit(track.controllers);
    }
    for (auto& pattern : song.patterns) {
        visit(pattern.notes);
        visit(pattern.controllers);
    }
}

// Lets copies of the song share every long list again: called when the song
// becomes an immutable version, where no reference an edit took into a list
// remains (model/song_sharing.cpp).
void settleSharedLists(Song& song) noexcept;

} // namespace velmora
