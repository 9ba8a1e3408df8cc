/*
 * Checks the shared drum kits of a song and makes the identities that a kit split hands out.
 * validateSharedKits walks the tracks once, sending owners to checkOwner and parts to checkPart,
 * then looks at the automation lanes, and last restores the kits in a copy of the song and
 * validates the patterns of that copy. The first broken rule throws and ends the run. The identity
 * functions are separate from this and share only the process-wide counter.
 */
#include "patterns/shared_kits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "instruments/sound_lab/sound_lab_state_text.h"
#include "model/timing/time_base.h"
#include "patterns/pattern_validation.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

std::atomic<std::uint32_t> kitIdentityCounter{0};

// A Sound Lab slot whose state does not read is simply not a drum kit here: kit
// validation and splitting must not fail on it.
bool soundLabPlaysDrums(const PluginState& slot)
{
    try {
        return isSoundLabDrumMode(slot);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so without this earlier handler running out of
        // memory would read as "not a drum kit".
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

bool hasPadNote(const SamplerSettings& sampler, std::int32_t note)
{
    return std::any_of(sampler.pads.begin(), sampler.pads.end(),
                       [note](const SamplerPad& pad) { return pad.note == note; });
}

void checkOwner(const Song& song, const Track& track)
{
    if (!track.sharedKitOwnerId.empty() || track.kind != 0 || !isSupportedDrumKitInstrument(track))
        refuse("A shared kit needs one supported drum instrument owner.");
    if (!track.midiClips.empty() || !track.notes.empty() || !track.controllers.empty() || !track.phrases.empty())
        refuse("Edit or record MIDI on the named drum part tracks. A shared kit retains its original MIDI in the "
               "inactive source backup.");
    // Restoring turns these backups into live clips again, so the pattern each one names must
    // still be in the song.
    for (const MidiClip& backup : track.kitSourceBackups)
        if (!song.findPattern(backup.patternId))
            refuse("A shared kit source pattern is missing.");
}

// `owner` is null when the part's owner id matches no track. `pads` is filled across the whole
// song with pairs of owner id and pad, so two parts of one kit cannot share pad 36, while parts of
// two different kits can.
void checkPart(const Track& track, const Track* owner, std::set<std::pair<std::string, std::int32_t>>& pads)
{
    if (!owner || !owner->sharedKit)
        refuse("A drum part references a missing shared kit.");
    if (track.sharedKit || track.instrument || track.sampler || track.kind != 0)
        refuse("A shared drum part cannot own a second instrument. Load instruments on the kit owner.");
    const std::int32_t pad = track.kitPadNote;
    // The range tests come first, so a pad outside 0..127 is refused before it enters the set.
    if (pad < 0 || pad > 127 || !pads.emplace(track.sharedKitOwnerId, pad).second)
        refuse("Shared drum pads must be unique and valid.");
    // A sampler owner is held to the notes of its own pads, wherever they lie; an owner without a
    // sampler has the fixed outputs 36 to 51.
    if (owner->sampler) {
        if (!hasPadNote(*owner->sampler, pad))
            refuse("A shared sampler part is missing its pad trigger. Restore the mapped pad or restore the "
                   "original kit before remapping triggers.");
    } else if (pad < 36 || pad > 51) {
        refuse("A shared synth part must use one of its 16 drum outputs (MIDI 36\u201351).");
    }
    for (const Note& note : track.notes)
        if (note.pitch != pad)
            refuse("A drum part accepts only its named pad note. Use the kit owner for another pad.");
}

} // namespace

bool isSupportedDrumKitInstrument(const Track& track)
{
    if (track.sampler && track.sampler->type == 1)
        return true;
    if (!track.instrument || track.instrument->bypassed)
        return false;
    const PluginState& slot = *track.instrument;
    // The identifier is compared first, so the slot's state is read only when it is not the drum
    // synth.
    return slot.format == "Velmora" && (slot.identifier == "velmora.instrument.drumsynth" || soundLabPlaysDrums(slot));
}

std::int64_t retainedSourceBars(const MidiClip& clip)
{
    constexpr std::int64_t limit = time_base::maxArrangementTicks;
    // With the length known to be in 1..limit, `limit - lengthTicks` cannot overflow, which adding
    // start and length first could.
    if (clip.startTick < 0 || clip.lengthTicks <= 0 || clip.lengthTicks > limit
        || clip.startTick > limit - clip.lengthTicks)
        refuse("Retained drum source placement has invalid bounds.");
    // Rounds up: a clip that ends exactly one whole note in gives 1 bar, and one that ends a tick
    // later gives 2.
    return (clip.startTick + clip.lengthTicks + time_base::ticksPerWhole - 1) / time_base::ticksPerWhole;
}

void validateSharedKits(const Song& song)
{
    // The first track of each identity, as the owner lookup of a part finds it.
    std::unordered_map<std::string_view, const Track*> firstTrack;
    firstTrack.reserve(song.tracks.size());
    // emplace leaves an existing key alone, so a later track with a repeated id does not replace
    // the first. The keys are views into `song`, which outlives the map.
    for (const Track& track : song.tracks)
        firstTrack.emplace(track.id, &track);

    std::set<std::pair<std::string, std::int32_t>> pads;
    std::unordered_map<std::string_view, bool> isPart;
    bool anyOwner = false;
    for (const Track& track : song.tracks) {
        // -1 is the pad value of a track that belongs to no kit.
        if (track.sharedKitOwnerId.empty() && track.kitPadNote != -1)
            refuse("An independent track cannot retain a shared pad binding.");
        if (track.sharedKit) {
            anyOwner = true;
            checkOwner(song, track);
        } else if (!track.kitSourceBackups.empty()) {
            refuse("Only a shared kit can retain source backups.");
        }
        if (!track.sharedKitOwnerId.empty()) {
            const auto owner = firstTrack.find(track.sharedKitOwnerId);
            checkPart(track, owner == firstTrack.end() ? nullptr : owner->second, pads);
            isPart[track.id] = true;
        }
    }

    for (const AutomationLane& lane : song.automationLanes) {
        const auto target = static_cast<AutomationTarget>(lane.target);
        if ((target == AutomationTarget::MidiController || target == AutomationTarget::PitchBend)
            && isPart.contains(lane.targetId))
            refuse("MIDI controller automation is shared by the kit. Put this lane on the kit owner; pad volume "
                   "and pan stay independent.");
    }

    // Parts without an owner were refused above, so there is no kit to restore here and the copy
    // of the song is avoided.
    if (!anyOwner)
        return;
    // Restoring every kit must give placements and patterns that still validate.
    Song restored = song;
    for (Track& track : restored.tracks) {
        if (!track.sharedKit)
            continue;
        track.midiClips = std::move(track.kitSourceBackups);
        // A moved-from vector has no promised content, so it is emptied explicitly.
        track.kitSourceBackups.clear();
        track.sharedKit = false;
        for (const MidiClip& clip : track.midiClips) {
            const std::int64_t bars = retainedSourceBars(clip);
            // A backup may end beyond the present arrangement: with 8 bars and a backup ending in
            // bar 12, the copy grows to 12 bars.
            restored.arrangementBars = static_cast<std::int32_t>(std::max<std::int64_t>(restored.barCount(), bars));
        }
    }
    validatePatterns(restored);
}

std::string makeKitIdentity()
{
    // fetch_add returns the old value, so the first count is 1. Relaxed order is enough because
    // only the uniqueness of the number matters; it also separates two calls that read the same
    // clock value.
    const std::uint32_t count = kitIdentityCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return "kit-" + std::to_string(static_cast<std::int64_t>(nanoseconds)) + "-" + std::to_string(count);
}

// With a prefix the counter advances on taken names too, so the loop moves on: prefix "p", counter
// 0 and "p1" in use give "p2" and leave the counter at 2.
std::string makeUniqueKitIdentity(std::unordered_set<std::string>& used, const DrumKitSplitRequest& request,
                                  std::uint64_t& counter)
{
    for (;;) {
        std::string candidate;
        if (!request.idPrefix.empty())
            candidate = request.idPrefix + std::to_string(++counter);
        else
            candidate = makeKitIdentity();
        if (used.insert(candidate).second)
            return candidate;
    }
}

} // namespace velmora
