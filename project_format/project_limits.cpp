/*
 * Walks a whole Song and throws std::runtime_error at the first limit it breaks; a normal return
 * means every check passed. One LimitCheck object serves one call and runs its steps in a fixed
 * order. The section step comes early because it settles the song end that meters, notes,
 * controllers, phrases, chords and tempos are measured against. Ids, item counts and payload bytes
 * add up across tracks, so later steps depend on what earlier ones recorded. Event lists that
 * passed keep that result in their derived slots, which lets a later call skip them.
 */
#include "project_format/project_limits.h"

#include "instruments/sampler/sampler_validation.h"
#include "model/audio/audio_clip_rules.h"
#include "model/automation/automation_rules.h"
#include "model/audio/frozen_track_rules.h"
#include "model/timing/markers.h"
#include "model/routing/routing_graph.h"
#include "model/timing/song_timing.h"
#include "patterns/pattern_validation.h"
#include "patterns/shared_kits.h"
#include "patterns/step_rows.h"
#include "project_format/audio_clip_records.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_asset.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace velmora {
namespace {
// Converts bar positions to ticks for sections and chords that carry no anchor, whatever the
// song's meters say: bar 2 starts at tick 7680.
constexpr std::int64_t ticksPerFourFourBar = 3840;
constexpr std::int32_t longestUnanchoredSectionEndBar = 30000;

// Takes fixed text only; the note checks throw directly because their messages include the track
// name.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

void checkText(const std::string& text, std::size_t limit = projectTextFieldLimit)
{
    checkProjectTextField(text, limit);
}

// Both ends count as inside. Arguments widen to 64 bits, so a negative value is compared as
// negative and not wrapped.
bool inRange(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

// Both ends count as inside, while NaN and infinities are refused.
bool isFiniteBetween(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// A span [start, start + length) inside [0, end] with a positive length, without overflow.
bool spanInside(std::int64_t start, std::int64_t length, std::int64_t end)
{
    // The order matters: once start is known to lie in [0, end), end - start is positive and
    // cannot overflow, whereas start + length could. With end 3840 and start 3800, length 40
    // passes and 41 fails. An end of 0 refuses every span.
    return start >= 0 && start < end && length >= 1 && length <= end - start;
}

// A null asset passes, so a sampler source without a recording is accepted here.
void checkAssetTexts(const SharedAudioAsset& asset)
{
    if (!asset)
        return;
    checkText(asset->id);
    checkText(asset->name);
}

// The derived slots of an event list (model/copy_on_write_list.h) that keep a pass.
constexpr std::size_t passedAtSongEndSlot = 4;
// This slot holds a plain flag, while the slot above holds a tick. They must stay distinct: a flag
// of 1 read as a song end would let a list pass unchecked at any end from 1 up.
constexpr std::size_t textsPassedSlot = 5;

// Runs `check` on every event unless the same shared list already passed with a song
// end no later than `songEnd`: every check of an event passes at any later end, so a
// list an edit left alone is not walked again.
template <class Event, class Check>
void checkEventsUpTo(const CopyOnWriteList<Event>& events, std::int64_t songEnd, Check check)
{
    // For example, a list that passed at end 7680 is skipped when the song now ends at 11520, but
    // walked again when it ends at 3840, since its last events may now lie outside.
    std::uint64_t passedAt = 0;
    // The sign test comes first because a negative end cast to unsigned would become huge and
    // match any kept value.
    if (songEnd >= 0 && events.recallDerived(passedAtSongEndSlot, passedAt)
        && static_cast<std::uint64_t>(songEnd) >= passedAt)
        return;
    for (const Event& event : events)
        check(event);
    // Reached only when no event made the check throw, so a refused list never records a pass.
    if (songEnd >= 0)
        events.keepDerived(passedAtSongEndSlot, static_cast<std::uint64_t>(songEnd));
}

// Text limits do not depend on the song end, so one flag is enough for a list whose contents have
// not changed. Pattern lists use this check; track lists have their texts checked together with
// their positions.
template <class Event>
void checkEventTexts(const CopyOnWriteList<Event>& events)
{
    std::uint64_t passed = 0;
    if (events.recallDerived(textsPassedSlot, passed))
        return;
    for (const Event& event : events) {
        checkText(event.regionId);
        checkText(event.id);
    }
    events.keepDerived(textsPassedSlot, 1);
}

// Good for a single run: the id set and the running totals are never reset, so a second run would
// refuse ids it had already inserted. It keeps a reference to the song, which must outlive it.
class LimitCheck {
public:
    // Payload work needs both flags to agree: metadataOnly switches it off even when withPayload
    // is true.
    LimitCheck(const Song& checked, bool metadataOnly, bool withPayload)
        : song(checked), payloadChecks(!metadataOnly && withPayload)
    {}

    void run()
    {
        checkSongTexts();
        checkSettings();
        // Must come before the timing, track and chord steps, because songEnd is still 0 until
        // this returns.
        checkSections();
        checkTiming();
        runModelValidators();
        checkPatternTexts();
        for (const RoutingNode& node : song.routingNodes)
            if (node.kitMix || node.kitMixSoloed)
                refuse("An engine-only kit mix cannot be saved.");
        for (const Track& track : song.tracks)
            checkTrack(track);
        checkMaster();
        // A separate pass over the live clips, after all tracks and the master, so faults found
        // there are reported before incomplete provenance.
        for (const Track& track : song.tracks)
            for (const MidiClip& clip : track.midiClips)
                checkProvenance(clip, "A MIDI placement has incomplete performance provenance.");
        checkRouting();
        checkChordsAndTempos();
        validateAudioClips(song);
        validateMarkerList(song);
        // Runs last because it adds audio to the plug-in bytes already counted for tracks, master
        // and routing nodes. Songs with a nonzero arrangementBars skip this sum.
        if (payloadChecks && song.arrangementBars == 0)
            checkEmbeddedAudio();
    }

private:
    void checkSongTexts()
    {
        if (!song.engineMasterId.empty() || !song.kitMixBuses.empty())
            refuse("An engine-only routing graph cannot be saved as a project.");
        checkText(song.title);
        checkText(song.engineVersion);
        checkText(song.settings.style);
        checkText(song.settings.prompt);
        if (song.generationHistory.size() > maximumGenerationRecords)
            refuse("Generation history may contain at most 32 records.");
        for (const GenerationRecord& record : song.generationHistory) {
            checkText(record.model);
            checkText(record.prompt);
            checkText(record.summary);
        }
    }

    void checkSettings()
    {
        const SongSettings& settings = song.settings;
        if (!isFiniteBetween(settings.baseTempo, 4.0, 1000.0))
            refuse("Tempo must be between 4 and 1000 BPM.");
        // The unsigned cast folds two bounds into one comparison: -1 becomes 4294967295 and fails
        // the same test as 12. Other checks below use the same form.
        if (static_cast<std::uint32_t>(settings.keyPitchClass) > 11)
            refuse("Key must be a pitch class from 0 to 11.");
        for (float control : {settings.energy, settings.density, settings.variation, settings.swing, settings.tightness,
                              settings.melodicComplexity, settings.harmonicComplexity, settings.repetition})
            if (!isUnitInterval(control))
                refuse("Generation controls must be finite values from 0 to 1.");
    }

    // Either field means the song states its own length instead of ending with its last section.
    bool hasExplicitLength() const { return song.arrangementBars > 0 || song.explicitLengthTicks > 0; }

    // Checks the sections in order and leaves songEnd set. Without an explicit length the song
    // ends where the last section ends; with one, the stated length is the end and must cover
    // every section.
    void checkSections()
    {
        // An empty section list is accepted only when the song has an explicit length, as nothing
        // else would give it an end.
        const bool mayBeEmpty = song.arrangementBars >= 1 || song.explicitLengthTicks >= 1;
        if (song.sections.size() > maximumSections || (song.sections.empty() && !mayBeEmpty))
            refuse("Project must contain 1–4096 sections.");
        if (song.tracks.empty() || song.tracks.size() > maximumTracks)
            refuse("Project must contain 1–64 tracks.");
        std::int64_t previousEnd = 0;
        for (const Section& section : song.sections) {
            checkText(section.id);
            checkText(section.name);
            // The same set later receives the track ids, so a track may not reuse a section's id
            // either.
            if (section.id.empty() || !identities.insert(section.id).second)
                refuse("Section IDs must be unique and nonempty.");
            // A negative anchorStartTick means the section is placed by bars. Anchored sections
            // are placed by ticks and escape the bar limit, yet their bar fields must still be at
            // least 0 and 1.
            const bool anchored = section.anchorStartTick >= 0;
            if (section.startBar < 0 || section.barCount < 1
                || (!anchored
                    && static_cast<std::int64_t>(section.startBar) + section.barCount > longestUnanchoredSectionEndBar))
                refuse("Section has an invalid start or length.");
            // Without an anchor, startBar 4 and barCount 8 give start 15360 and length 30720, so
            // the section ends at tick 46080.
            const std::int64_t start = anchored ? section.anchorStartTick : section.startBar * ticksPerFourFourBar;
            const std::int64_t length = anchored ? section.anchorLengthTicks : section.barCount * ticksPerFourFourBar;
            // Gaps between sections are allowed, overlaps are not. The first test also proves
            // start is not negative, so the subtraction is safe from overflow where start + length
            // might not be.
            if (start < previousEnd || length < 1 || length > timelineEndTick - start)
                refuse("Sections must be ordered and inside the timeline.");
            if (static_cast<std::uint32_t>(section.kind) > 6 || !isUnitInterval(section.energy))
                refuse("Section kind or energy is invalid.");
            previousEnd = start + length;
        }
        songEnd = previousEnd;
        if (hasExplicitLength()) {
            // lengthTicks() must reach at least the last section's end, which songEnd holds at
            // this point; only then does it replace songEnd.
            const std::int64_t length = song.lengthTicks();
            if (!inRange(length, 1, timelineEndTick) || length < songEnd)
                refuse("Arrangement bounds are invalid.");
            songEnd = length;
        }
    }

    void checkTiming()
    {
        if (song.tempoMode > 1)
            refuse("Invalid tempo mode.");
        const TempoTimeline timeline = makeTempoTimeline(song);
        const MeterMap meters(song.meters);
        // Written as a negated comparison so that a NaN duration is refused too; a plain "greater
        // than" test would let it through.
        if (!(timeline.secondsAtTick(static_cast<double>(song.lengthTicks())) <= sessionSecondsLimit))
            refuse("The project exceeds the two-hour session limit.");
        // Starting at -1 admits a first meter at tick 0 and refuses negative ticks. Each point
        // must be strictly later than the one before, and one exactly at songEnd is allowed.
        std::int64_t previous = -1;
        for (const MeterPoint& point : song.meters) {
            if (point.tick <= previous || point.tick > songEnd)
                refuse("Meter events must be ordered, unique and inside the arrangement.");
            previous = point.tick;
        }
    }

    // The validators of the pattern, instrument and track-edit code, in order.
    void runModelValidators()
    {
        validatePatterns(song);
        validateSharedKits(song);
        validateStepRowSettings(song);
        validateSamplerTracks(song);
        validateRouting(song);
        validateAutomation(song);
        validateFrozenTracks(song);
    }

    // Every text the reader checks is checked here too, so a song that saves reopens.
    void checkPatternTexts()
    {
        for (const MidiPattern& pattern : song.patterns) {
            checkText(pattern.id);
            checkText(pattern.name);
            checkEventTexts(pattern.notes);
            checkEventTexts(pattern.controllers);
        }
    }

    // The two source ids go together: both empty or both filled passes, only one of them filled is
    // refused with the caller's message.
    static void checkProvenance(const MidiClip& clip, const char* message)
    {
        checkText(clip.sourceTrackId);
        checkText(clip.sourceClipId);
        if (clip.sourceTrackId.empty() != clip.sourceClipId.empty())
            refuse(message);
    }

    // Covers the texts of clips, retained sources, sampler pads and step rows. Live clips get
    // their provenance checked later in run(), but retained sources get it here.
    void checkTrackTexts(const Track& track)
    {
        for (const MidiClip& clip : track.midiClips) {
            checkText(clip.placementName);
            checkText(clip.id);
            checkText(clip.patternId);
        }
        for (const MidiClip& retained : track.kitSourceBackups)
            checkText(retained.placementName);
        checkText(track.id);
        checkText(track.name);
        checkText(track.sharedKitOwnerId);
        for (const MidiClip& retained : track.kitSourceBackups) {
            checkText(retained.id);
            checkText(retained.patternId);
            checkProvenance(retained, "A retained source has incomplete performance provenance.");
        }
        if (track.padOutputTrack || !track.padOutputs.empty())
            refuse("An engine-only drum routing graph cannot be saved.");
        if (track.sampler) {
            checkSamplerTexts(*track.sampler);
            for (const SamplerPad& pad : track.sampler->pads) {
                checkText(pad.name);
                checkText(pad.source.output);
                checkAssetTexts(pad.source.asset);
            }
        }
        // Row names have their own limit instead of the general field limit.
        for (const auto& [pitch, row] : track.stepRows)
            checkText(row.name, stepRowNameLimit);
    }

    void checkTrack(const Track& track)
    {
        // Leaves 24 bits for the color, so 0xFFFFFF is the largest value accepted.
        if (track.color >= 0x1000000u)
            refuse("Track color must be a valid RGB color.");
        checkTrackTexts(track);
        if (track.id.empty() || !identities.insert(track.id).second)
            refuse("Track IDs must be unique and nonempty.");
        if (static_cast<std::uint32_t>(track.role) > 7)
            refuse("Track role is invalid.");
        if (static_cast<std::uint32_t>(track.midiChannel) > 15 || static_cast<std::uint32_t>(track.program) > 127)
            refuse("MIDI channel or program is invalid.");
        if (!isUnitInterval(track.gain) || !isFiniteBetween(track.pan, -1.0, 1.0))
            refuse("Track level or pan is invalid.");
        if (track.effects.size() > maximumEffectSlots)
            refuse("A track may contain at most eight plug-in effects.");
        // A fresh set for each track: its instrument and effects may not share a plug-in id, but
        // two tracks may use the same one. payloadBytes, by contrast, keeps growing over the whole
        // song.
        std::set<std::string> plugins;
        if (track.instrument)
            checkPluginSlot(*track.instrument, true, plugins, payloadBytes, !payloadChecks);
        for (const PluginState& effect : track.effects)
            checkPluginSlot(effect, false, plugins, payloadBytes, !payloadChecks);

        // The count spans all tracks and is tested before this track's lists are walked, so an
        // oversized project is refused without visiting those events.
        performanceItems += track.notes.size() + track.controllers.size() + track.phrases.size();
        if (performanceItems > maximumPerformanceItems)
            refuse("Project exceeds one million performance items.");
        // This check may be skipped for a list that passed before, so it may depend only on the
        // event and songEnd, and must keep passing at any later end. A rule drawing on other track
        // or song data would be missed after an edit to that data. Velocity 0 is refused.
        checkEventsUpTo(track.notes, songEnd, [&](const Note& note) {
            checkText(note.regionId);
            checkText(note.id);
            if (!spanInside(note.startTick, note.lengthTicks, songEnd))
                throw std::runtime_error("Note lies outside the song or has a nonpositive duration: " + track.name);
            if (!inRange(note.pitch, 0, 127) || !inRange(note.velocity, 1, 127))
                throw std::runtime_error("Note pitch or velocity is invalid: " + track.name);
        });
        // The same skipping rule applies. An event may sit exactly at songEnd, whereas a note must
        // start before it.
        checkEventsUpTo(track.controllers, songEnd, [&](const ControllerEvent& event) {
            checkText(event.regionId);
            checkText(event.id);
            if (!inRange(event.tick, 0, songEnd) || static_cast<std::uint32_t>(event.controller) > 127
                || static_cast<std::uint32_t>(event.value) > 127)
                refuse("Controller event is invalid.");
        });
        // Uniqueness holds within one track only, and any number of phrases may have an empty id.
        std::unordered_set<std::string> phraseIdentities;
        for (const Phrase& phrase : track.phrases) {
            checkText(phrase.name);
            checkText(phrase.id);
            if (!phrase.id.empty() && !phraseIdentities.insert(phrase.id).second)
                refuse("MIDI region IDs must be unique within their track.");
            if (!spanInside(phrase.startTick, phrase.lengthTicks, songEnd))
                refuse("Phrase lies outside the song.");
        }
        // One timingTotals object is passed for every clip and every saved history state of the
        // song, so it must not be recreated per track.
        for (const AudioClip& clip : track.audioClips) {
            checkAudioClipTiming(clip, timingTotals);
            for (const ProcessingStep& step : clip.processingHistory) {
                checkText(step.label);
                for (const AudioClipState& state : step.states)
                    checkSourceClipTiming(state, timingTotals);
            }
        }
    }

    void checkMaster()
    {
        if (!isFiniteBetween(song.masterGain, 0.0, 2.0) || !isFiniteBetween(song.masterPan, -1.0, 1.0))
            refuse("Master gain or pan is invalid.");
        if (song.masterEffects.size() > maximumEffectSlots)
            refuse("The Master may contain at most eight effects.");
        // The master has its own id set, so its effects may repeat an id used on a track, but not
        // one another's.
        std::set<std::string> plugins;
        for (const PluginState& effect : song.masterEffects)
            checkPluginSlot(effect, false, plugins, payloadBytes, !payloadChecks);
    }

    static void checkSendTexts(const std::vector<Send>& sends)
    {
        for (const Send& send : sends) {
            checkText(send.id);
            checkText(send.targetId);
        }
    }

    void checkRouting()
    {
        for (const RoutingNode& node : song.routingNodes) {
            if (node.effects.size() > maximumEffectSlots)
                refuse("A bus or return may contain at most eight plug-in effects.");
            checkText(node.id);
            checkText(node.name);
            checkText(node.outputId);
            // Each bus or return starts with an empty id set, while its plug-in bytes join the
            // song-wide total.
            std::set<std::string> plugins;
            for (const PluginState& effect : node.effects)
                checkPluginSlot(effect, false, plugins, payloadBytes, !payloadChecks);
            checkSendTexts(node.sends);
        }
        for (const Track& track : song.tracks) {
            checkText(track.outputId);
            checkSendTexts(track.sends);
        }
        for (const AutomationLane& lane : song.automationLanes) {
            checkText(lane.id);
            checkText(lane.targetId);
            checkText(lane.slotId);
            checkText(lane.parameterId);
            for (const AutomationPoint& point : lane.points)
                checkText(point.id);
        }
        // The frozen-pair texts are read with the text check, so they are checked too.
        for (const FrozenTrackPair& pair : song.frozenTracks) {
            checkText(pair.id);
            checkText(pair.sourceTrackId);
            checkText(pair.audioTrackId);
            for (const std::string& lane : pair.clonedAutomation)
                checkText(lane);
            for (const FrozenSendTarget& target : pair.frozenSendTargets) {
                checkText(target.ownerId);
                checkText(target.sendId);
                checkText(target.originalTargetId);
            }
            for (const auto* links : {&pair.frozenSendLinks, &pair.frozenAutomationLinks})
                for (const FrozenLink& link : *links) {
                    checkText(link.sourceId);
                    checkText(link.copyId);
                }
        }
    }

    void checkChordsAndTempos()
    {
        // At least one tempo point is required, while the chord list may be empty.
        if (song.chords.size() > maximumChords || song.tempos.empty() || song.tempos.size() > maximumTempoPoints)
            refuse("Project must contain 1–65536 tempo events and no more than one million chords.");
        for (const Chord& chord : song.chords) {
            checkText(chord.symbol);
            // A negative anchorTick means the chord is placed by its bar: bar 3 gives tick 11520.
            // The bar must not be negative even when an anchor is used.
            const std::int64_t tick =
                chord.anchorTick >= 0 ? chord.anchorTick : static_cast<std::int64_t>(chord.bar) * ticksPerFourFourBar;
            // A chord must start before songEnd; one exactly at the end is refused, unlike a tempo
            // or meter point.
            if (chord.bar < 0 || tick >= songEnd || static_cast<std::uint32_t>(chord.rootPitchClass) > 11
                || chord.pitches.size() > 128)
                refuse("Chord is invalid.");
            for (std::int32_t pitch : chord.pitches)
                if (static_cast<std::uint32_t>(pitch) > 127)
                    refuse("Chord pitch is invalid.");
        }
        // As with meters, -1 lets the first point sit at tick 0, and equal or falling ticks are
        // refused.
        std::int64_t previous = -1;
        for (const TempoPoint& point : song.tempos) {
            if (point.tick < 0 || point.tick > songEnd || point.tick <= previous
                || static_cast<std::uint32_t>(point.curve) > 2 || !isFiniteBetween(point.bpm, 4.0, 1000.0))
                refuse("Tempo map must be ordered, unique, and between 4 and 1000 BPM.");
            previous = point.tick;
        }
    }

    // Adds one recording to the payload total. Assets are told apart by address, so a recording
    // shared by several clips counts once, while two separate objects with equal audio count
    // twice. Null is ignored.
    void countEmbedded(const SharedAudioAsset& asset)
    {
        if (!asset || !countedAssets.insert(asset.get()).second)
            return;
        // Counts the encoded size, which is larger than the raw audio: Base64 turns 300 bytes into
        // 400 characters.
        payloadBytes += base64EncodedSize(audioAssetByteCount(*asset));
        if (payloadBytes > projectPayloadLimit)
            refuse("Embedded audio and plug-in state exceed the 128 MiB project limit. Use shorter source "
                   "recordings or remove unused clips or plug-ins.");
    }

    // History states are walked as well as the clips, so a recording that only an earlier
    // processing state still uses counts toward the limit.
    void checkEmbeddedAudio()
    {
        for (const Track& track : song.tracks)
            for (const AudioClip& clip : track.audioClips) {
                countEmbedded(clip.asset);
                if (clip.tempoFollow)
                    countEmbedded(clip.tempoFollow->asset);
                for (const ProcessingStep& step : clip.processingHistory)
                    for (const AudioClipState& state : step.states) {
                        countEmbedded(state.asset);
                        if (state.tempoFollow)
                            countEmbedded(state.tempoFollow->asset);
                    }
            }
    }

    const Song& song;
    const bool payloadChecks;
    // Exclusive end for notes, phrases and chords, inclusive for controllers, meters and tempos.
    std::int64_t songEnd = 0;
    // Section and track ids share this set; plug-in and phrase ids use local sets.
    std::set<std::string> identities;
    std::uint64_t performanceItems = 0;
    // Plug-in bytes from tracks, master and routing nodes, then encoded audio, all held to one
    // limit.
    std::uint64_t payloadBytes = 0;
    ClipTimingTotals timingTotals;
    // Raw pointers serve only as identity; the song's own shared assets keep them valid during the
    // run.
    std::unordered_set<const AudioAsset*> countedAssets;
};
} // namespace

bool isUnitInterval(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// Covers the sampler's main source only; the caller in this file goes through the pads itself.
void checkSamplerTexts(const SamplerSettings& sampler)
{
    checkText(sampler.source.output);
    checkAssetTexts(sampler.source.asset);
}

// The caller owns both the id set and the byte total, and so decides their scope: a new set per
// track, node or master, one total for all. The set gains the plug-in's id even when the payload
// is skipped.
void checkPluginSlot(const PluginState& plugin, bool instrumentSlot, std::set<std::string>& pluginIdentities,
                     std::uint64_t& payloadBytes, bool skipPayload)
{
    checkText(plugin.id);
    checkText(plugin.name);
    checkText(plugin.format);
    checkText(plugin.identifier);
    if (plugin.id.empty() || !pluginIdentities.insert(plugin.id).second)
        refuse("Plug-in IDs must be unique and nonempty within a track.");
    if (plugin.name.empty() || plugin.format.empty() || plugin.identifier.empty())
        refuse("Plug-in name, format and identifier must be present.");
    if (plugin.instrument != instrumentSlot)
        refuse("Plug-in type does not match its instrument or effect slot.");
    // From here on the description, the state and the byte total are left alone, so a metadata
    // check accepts a plug-in whose description is empty.
    if (skipPayload)
        return;
    checkText(plugin.descriptionXml, pluginDescriptionLimit);
    if (plugin.descriptionXml.empty())
        refuse("Plug-in description XML must be present.");
    pluginStateBase64Size(plugin.state);
    // The total carries over between calls, so many plug-ins that are small on their own can still
    // exceed the limit together. It is tested after each addition, which makes the plug-in that
    // crosses it the one refused.
    payloadBytes += plugin.state.size() + plugin.identifier.size() + plugin.format.size() + plugin.name.size()
        + plugin.descriptionXml.size() + plugin.id.size();
    if (payloadBytes > projectPayloadLimit)
        refuse("Combined plug-in data exceeds the 128 MiB project safety limit.");
}

void validateProjectLimits(const Song& song, bool metadataOnly, bool withPayload)
{
    LimitCheck(song, metadataOnly, withPayload).run();
}
} // namespace velmora
