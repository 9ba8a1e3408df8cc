/*
 * Puts copied clips back into a song with new identities and starts shifted to the paste position.
 * A single-track paste checks the destination, extends a working copy of the song, then either
 * hands over to the MIDI paste or rebuilds the audio clips itself. The multi-track paste finds
 * each source track by identity and runs the single-track paste on it. Each of these replaces the
 * caller's song only as its last step, so nested pastes succeed or fail together. A separate
 * wrapper gives the song temporary room around a paste step and trims it afterwards.
 */
#include "clip_editing/clip_paste.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <stdexcept>
#include <system_error>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/clip_placement.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_validation.h"
#include "platform/files/temporary_names.h"

namespace velmora {

namespace {

constexpr std::int64_t roomStep = 3'840;
constexpr double longestArrangementSeconds = 7'200.0;
// Absorbs rounding in the conversion between ticks and seconds, so a clip that ends exactly on the
// song's end does not add another roomStep.
constexpr double endTolerance = 0.000000001;

// The new identity of an old group or linked-timing identity; clips that shared one
// share the new one, and an empty identity stays empty.
std::string mapped(std::map<std::string, std::string>& map, const std::string& old, const std::string& stem)
{
    if (old.empty())
        return old;
    const auto found = map.find(old);
    if (found != map.end())
        return found->second;
    // The number is the map's size before the insertion: with the stem "x-group-" the first
    // distinct identity becomes "x-group-0" and the second "x-group-1".
    const std::string fresh = stem + std::to_string(map.size());
    map.emplace(old, fresh);
    return fresh;
}

} // namespace

std::string makeClipIdentityPrefix(std::string_view kind)
{
    unsigned char bytes[16];
    if (!fillRandomBytes(bytes, sizeof bytes))
        throw std::system_error(errno, std::generic_category(), "Make clip identity");
    // The masks keep the random low bits and fix the high ones: 0xff becomes 0x4f here and 0xbf on
    // the next line.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string prefix(kind);
    // Each byte gives two digits, high half first, so 0x4f is written as "4f"; no hyphens are
    // added.
    for (const unsigned char byte : bytes) {
        prefix.push_back(digits[byte >> 4]);
        prefix.push_back(digits[byte & 0x0f]);
    }
    return prefix;
}

std::int64_t pasteTickAt(const Song& song, double playheadSeconds, std::int64_t gridTicks)
{
    // A grid of zero or less counts as one tick, which also keeps the division below defined. With
    // a step of 960, tick 1440 is 1.5 steps and rounds to 1920, while tick 1439 rounds to 960.
    const std::int64_t step = std::max<std::int64_t>(1, gridTicks);
    const std::int64_t tick = song.tickAtSeconds(playheadSeconds);
    return std::max<std::int64_t>(0, std::llround(static_cast<double>(tick) / static_cast<double>(step)) * step);
}

std::vector<MidiClipRef> pasteMidiPlacements(Song& song, const ClipClipboard::MidiCopy& copy, int trackIndex,
                                             std::int64_t tick, std::uint64_t sessionIdentity)
{
    if (copy.placements.empty())
        return {};
    Song work = song;
    std::map<std::string, std::string> patternMap;
    std::vector<MidiClipRef> result;
    result.reserve(copy.placements.size());
    for (const ClipClipboard::Placement& placement : copy.placements) {
        // The offset is relative to the track pasted into: trackIndex 2 with an offset of 1 lands
        // on track 3, which must exist and be of kind 0.
        const std::int64_t destination = static_cast<std::int64_t>(trackIndex) + placement.trackOffset;
        if (destination < 0 || destination >= static_cast<std::int64_t>(work.tracks.size())
            || work.tracks[static_cast<std::size_t>(destination)].kind != 0)
            throw std::runtime_error("Every copied placement needs an existing MIDI destination track.");
        // Keeps the distances between copied placements. With tick 3840 and anchor 960, a
        // placement copied from 1920 starts at 4800.
        const std::int64_t start = tick + placement.clip.startTick - copy.anchorTick;
        // The song is not lengthened here, so a caller has to make room first, as
        // pasteClipClipboard does.
        if (start < 0 || start + placement.clip.lengthTicks > work.lengthTicks())
            throw std::runtime_error("Pasted placements must fit inside the song. Extend the song length first.");

        const std::string& sourcePattern = placement.clip.patternId;
        // Indexing inserts an empty string for a pattern not met before, and that marks it as
        // unresolved. Later placements of the same source find the target filled in and share it.
        std::string& target = patternMap[sourcePattern];
        if (target.empty()) {
            // Linking needs both the same session and a pattern that still exists. If the pattern
            // was deleted since the copy, it is rebuilt from the stored one even within the
            // session.
            if (copy.sessionIdentity == sessionIdentity && work.findPattern(sourcePattern) != nullptr) {
                target = sourcePattern; // a linked placement
            } else {
                const auto kept = copy.patterns.find(sourcePattern);
                if (kept == copy.patterns.end())
                    throw std::runtime_error("A copied pattern is missing.");
                const MidiPattern& stored = kept->second;
                const std::string created = addPattern(work, stored.name, stored.lengthTicks);
                MidiPattern& fresh = work.requirePattern(created);
                fresh.meters = stored.meters;
                // Notes and controller events are copied so that the clipboard stays intact for
                // another paste; clearing their identities keeps the source's from being carried
                // into the new pattern.
                std::vector<Note> notes = stored.notes;
                for (Note& note : notes)
                    note.id.clear();
                std::vector<ControllerEvent> controllers = stored.controllers;
                for (ControllerEvent& event : controllers)
                    event.id.clear();
                setPatternNotes(work, created, fresh.revision, std::move(notes), std::move(controllers), -1);
                target = created;
            }
        }
        const std::string destinationPattern = target; // the map may grow below

        const MidiClipRef ref = placePatternClip(work, static_cast<std::int32_t>(destination), destinationPattern,
                                                 start, placement.clip.lengthTicks, placement.clip.looping);
        auto& clips = work.tracks[static_cast<std::size_t>(destination)].midiClips;
        const auto placed =
            std::find_if(clips.begin(), clips.end(), [&](const MidiClip& clip) { return clip.id == ref.clipId; });
        if (placed == clips.end())
            throw std::runtime_error("The new placement could not be resolved.");
        *placed = placement.clip;
        // The assignment above overwrote the whole new placement, including its identity. These
        // lines restore what belongs to the paste, while the remaining copied fields stay.
        placed->id = ref.clipId;
        placed->patternId = destinationPattern;
        placed->startTick = start;
        placed->locked = false;
        result.push_back(ref);
    }
    // Runs once after the last placement and still on the working copy, so a failed validation
    // never reaches the song.
    expandPatterns(work);
    validatePatterns(work);
    song = std::move(work);
    return result;
}

// An empty clipboard returns before any check, so it is not refused even for a bad track index.
// The span is compared with what remains after tick, because adding the two first could overflow.
std::vector<std::string> pasteClipClipboard(Song& song, const ClipClipboard& clipboard, int trackIndex,
                                            std::int64_t tick, std::uint64_t sessionIdentity,
                                            const std::string& identityPrefix)
{
    if (!clipboard.holdsClips())
        return {};
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size())
        || song.tracks[static_cast<std::size_t>(trackIndex)].kind != clipboard.trackKind)
        throw std::runtime_error(clipboard.trackKind == 1 ? "Select an audio track to paste these clips."
                                                          : "Select a MIDI track to paste these clips.");
    if (song.tracks[static_cast<std::size_t>(trackIndex)].locked)
        throw std::runtime_error("Unlock the destination track before pasting clips.");
    // A negative tick reads as too large.
    if (static_cast<std::uint64_t>(tick) > static_cast<std::uint64_t>(lastArrangeableTick)
        || clipboard.spanTicks > lastArrangeableTick - tick)
        throw std::runtime_error("The pasted clips would exceed the arrangement limit.");

    Song work = song;
    // Must come before the MIDI paste, which refuses placements that reach past the song's end.
    work.extendLengthTo(tick + clipboard.spanTicks);
    std::vector<std::string> ids;
    if (clipboard.trackKind == 0) {
        for (auto& ref : pasteMidiPlacements(work, clipboard.midi, trackIndex, tick, sessionIdentity))
            ids.push_back(std::move(ref.clipId));
    } else {
        if (identityPrefix.empty())
            throw std::runtime_error("Copied clips require a new identity.");
        // Both maps live for one call, so grouping is kept among the clips of this clipboard and
        // never joins them to the clips they were copied from.
        std::map<std::string, std::string> groups;
        std::map<std::string, std::string> timings;
        for (const ClipClipboard::AudioEntry& entry : clipboard.audioClips) {
            AudioClip clip = entry.clip;
            // ids.size() counts the clips pasted so far, giving "-clip-0", "-clip-1" and so on.
            // Uniqueness across pastes therefore rests on the prefix.
            clip.id = identityPrefix + "-clip-" + std::to_string(ids.size());
            clip.startTick = tick + entry.offsetTicks;
            clip.locked = false;
            // A start held in seconds is worked out again from the new tick, since the tempo there
            // may differ from the place of the copy; clips without one stay without.
            if (clip.absoluteStartSeconds)
                clip.absoluteStartSeconds = work.secondsAtTick(clip.startTick) + entry.timingOffsetSeconds;
            clip.groupId = mapped(groups, clip.groupId, identityPrefix + "-group-");
            clip.timingLinkId = mapped(timings, clip.timingLinkId, identityPrefix + "-timing-");

            const double start = audioClipStartSeconds(work, clip);
            // A tempo-following clip has its length in ticks, so its end in seconds depends on
            // where it lands.
            const double end = clip.tempoFollow ? work.secondsAtTick(clip.startTick + clip.tempoFollow->lengthTicks)
                                                : start + audioClipDurationSeconds(clip);
            if (!std::isfinite(start) || start < 0.0 || end > longestArrangementSeconds)
                throw std::runtime_error("The pasted audio must fit inside a two-hour arrangement.");
            // The end is known in seconds but the length grows in ticks, so the song grows by one
            // roomStep at a time until the clip fits.
            while (end > work.secondsAtTick(work.lengthTicks()) + endTolerance)
                work.extendLengthTo(work.lengthTicks() + roomStep);
            for (const Section& section : work.sections) {
                if (!section.locked)
                    continue;
                // Touching edges do not count as overlap. For a locked section from 10 to 20
                // seconds, a clip from 20 to 25 passes and one from 19 to 25 is refused.
                if (work.secondsAtTick(work.sectionEndTick(section)) > start
                    && work.secondsAtTick(work.sectionBeginTick(section)) < end)
                    throw std::runtime_error("Pasting these audio clips would change a locked section.");
            }
            // The identity has to be read before the next line moves the clip away.
            ids.push_back(clip.id);
            work.tracks[static_cast<std::size_t>(trackIndex)].audioClips.push_back(std::move(clip));
        }
        validateAudioClips(work);
    }
    song = std::move(work);
    return ids;
}

void pasteOntoSourceTracks(Song& song, const MultiTrackClipboard& clipboard, std::int64_t tick,
                           std::uint64_t sessionIdentity, const std::string& identityPrefix,
                           std::vector<TimelineClipRef>& pasted)
{
    Song work = song;
    std::vector<TimelineClipRef> refs;
    for (std::size_t i = 0; i < clipboard.tracks.size(); ++i) {
        const auto& source = clipboard.tracks[i];
        int index = -1;
        for (std::size_t t = 0; t < work.tracks.size(); ++t)
            if (work.tracks[t].id == source.trackId) {
                index = static_cast<int>(t);
                break;
            }
        if (index < 0)
            throw std::runtime_error("A track these clips came from was deleted. Paste them one track at a time "
                                     "instead.");
        // Each track keeps its distance from the earliest clip: with tick 3840, a track anchor of
        // 2880 and an overall anchor of 960, it pastes at 5760. The index added to the prefix
        // keeps identities apart, as each call counts its clips from 0.
        const auto ids = pasteClipClipboard(work, source.clipboard, index,
                                            tick + (source.clipboard.anchorTick - clipboard.anchorTick),
                                            sessionIdentity, identityPrefix + "-" + std::to_string(i));
        for (const std::string& id : ids)
            refs.push_back({source.trackId, id});
    }
    song = std::move(work);
    // Appended only after every track has succeeded, so an exception leaves the caller's list as
    // it was.
    pasted.insert(pasted.end(), refs.begin(), refs.end());
}

std::int64_t pasteRoomValue(const Song& song, std::int64_t tick, std::int64_t spanTicks)
{
    // Negative when the song already has the space; pasteAndGrowSong then counts it as 0.
    return tick + 2 * spanTicks - song.lengthTicks();
}

std::vector<std::string> pasteAndGrowSong(Song& song, std::int64_t roomValue,
                                          const std::function<std::vector<std::string>(Song&)>& step)
{
    const std::int64_t length = song.lengthTicks();
    const std::int32_t bars = song.arrangementBars;
    const std::int64_t explicitLength = song.explicitLengthTicks;
    // With a length of 7680 and a roomValue of 1920 the target is 7680 + 1920 + 3840 = 13440,
    // capped at the last arrangeable tick.
    const std::int64_t room = std::min(length + std::max<std::int64_t>(roomValue, 0) + roomStep, lastArrangeableTick);
    if (length < room) {
        // Asks for the bar of the last tick needed; asking for room itself would add a spare bar
        // whenever it falls on a bar line.
        const std::int32_t bar = song.barAtTick(room - 1);
        song.arrangementBars = bar + 1;
        song.explicitLengthTicks = std::min(song.tickAtBar(bar + 1), lastArrangeableTick);
    }
    std::vector<std::string> ids = step(song);
    // Looks at every clip in the song, not just the pasted ones, so the final length holds them
    // all.
    std::int64_t end = 0;
    for (const Track& track : song.tracks) {
        for (const MidiClip& clip : track.midiClips)
            end = std::max(end, clip.startTick + clip.lengthTicks);
        for (const AudioClip& clip : track.audioClips)
            end = std::max(end, audioClipEndTick(song, clip));
    }
    // The old length has to be back before extendToTick runs, or the temporary room would remain
    // as part of the song.
    song.arrangementBars = bars;
    song.explicitLengthTicks = explicitLength;
    song.extendToTick(end);
    return ids;
}

} // namespace velmora
