/*
 * Turns one drum kit track into a shared owner plus one part track per pad. On a copy of the song,
 * legacy notes become patterns, the kit is checked, and the set of sounding pads is collected.
 * Each pad then gets a track whose clips mirror the kit's clips but play patterns filtered to one
 * pitch. The owner's clips become its backups, the parts are inserted behind it, and the copy
 * replaces the song only after expansion and three validations have passed.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "model/routing/routing_graph.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_validation.h"
#include "patterns/shared_kits.h"
#include "patterns/step_rows.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The refusal message below spells out the same number, so the two must change together.
constexpr std::size_t maxTracks = 64;

// Refuses a track that already is a shared owner or a part of one, then any lock on the kit, its
// clips or its notes. A locked section anywhere in the song also refuses, whether or not the kit
// plays there.
void checkKit(const Song& song, const Track& kit)
{
    if (kit.sharedKit || !kit.sharedKitOwnerId.empty() || !isSupportedDrumKitInstrument(kit))
        refuse("Split parts requires a Velmora Drum Synth, Sound Lab in Drum mode, or Drum Rack.");
    if (kit.locked)
        refuse("Unlock or unfreeze the drum kit before splitting.");
    if (std::any_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; }))
        refuse("Unlock sections before splitting a whole kit.");
    if (std::any_of(kit.midiClips.begin(), kit.midiClips.end(), [](const MidiClip& c) { return c.locked; }))
        refuse("Unlock drum clips before splitting.");
    if (std::any_of(kit.notes.begin(), kit.notes.end(), [](const Note& n) { return n.locked; }))
        refuse("Unlock drum notes before splitting.");
}

// The requested pads and every pad a kit clip sounds (pattern pitch plus transposition).
std::set<std::int64_t> splitPads(const Song& song, const Track& kit, const DrumKitSplitRequest& request)
{
    // The set merges duplicates and sorts the pads, which fixes the order of the part tracks. Sums
    // are 64-bit so that an extreme transposition cannot overflow: pitch 38 transposed by -2
    // sounds pad 36.
    std::set<std::int64_t> pads(request.pads.begin(), request.pads.end());
    for (const MidiClip& clip : kit.midiClips)
        if (const MidiPattern* pattern = song.findPattern(clip.patternId))
            for (const Note& note : pattern->notes)
                pads.insert(std::int64_t{note.pitch} + clip.transpose);
    if (pads.empty())
        refuse("Enter a drum pattern before splitting its parts.");
    return pads;
}

// Collects the identities of tracks, clips, kit backups, patterns and routing nodes, as the
// starting set for makeUniqueKitIdentity.
std::unordered_set<std::string> identitiesInUse(const Song& song)
{
    std::unordered_set<std::string> used;
    for (const Track& track : song.tracks) {
        used.insert(track.id);
        for (const MidiClip& clip : track.midiClips)
            used.insert(clip.id);
        for (const MidiClip& clip : track.kitSourceBackups)
            used.insert(clip.id);
    }
    for (const MidiPattern& pattern : song.patterns)
        used.insert(pattern.id);
    for (const RoutingNode& node : song.routingNodes)
        used.insert(node.id);
    return used;
}

} // namespace

std::vector<std::string> splitDrumKitParts(Song& song, const std::string& kitTrackId,
                                           const DrumKitSplitRequest& request)
{
    Song copy = song;
    migrateAllTrackNotesToPatterns(copy);
    expandPatterns(copy);

    const Track* kitPosition = copy.findTrack(kitTrackId);
    if (kitPosition == nullptr)
        refuse("Select an existing drum track.");
    // An index is kept because it still finds the owner when the track is edited further down.
    const std::size_t kitIndex = static_cast<std::size_t>(kitPosition - copy.tracks.data());
    const Track kit = *kitPosition;
    checkKit(copy, kit);

    const std::set<std::int64_t> pads = splitPads(copy, kit, request);
    // Without a sampler only the 16 synth pads are accepted. A rack is left to the wider 0 to 127
    // check below.
    if (!kit.sampler)
        for (std::int64_t pad : pads)
            if (pad < 36 || pad > 51)
                refuse("The synth kit uses MIDI notes 36\u201351. Correct notes outside its pad range before "
                       "separating parts.");
    // The kit track stays and counts too: 10 pads with 55 existing tracks make 65 and are refused.
    if (pads.size() + copy.tracks.size() > maxTracks)
        refuse("The split would exceed 64 tracks. Remove unused tracks first.");
    // A rack pad outside the MIDI range can never be a valid part: refuse it here, with
    // the sentence the part rules would give, before it reaches a name or a narrowing.
    if (*pads.begin() < 0 || *pads.rbegin() > 127)
        refuse("Shared drum pads must be unique and valid.");

    std::unordered_set<std::string> used = identitiesInUse(copy);
    std::uint64_t counter = 0;
    // Maps a source pattern and a pitch in it to the part pattern made from them. Placements of
    // one pattern with equal transposition thus share one part pattern and stay linked to each
    // other.
    std::map<std::pair<std::string, std::int64_t>, std::string> partPatterns;
    std::vector<Track> parts;
    std::vector<std::string> result;
    for (const std::int64_t widePad : pads) {
        const auto pad = static_cast<std::int32_t>(widePad);
        Track part;
        part.id = makeUniqueKitIdentity(used, request, counter);
        part.sharedKitOwnerId = kit.id;
        part.kitPadNote = pad;
        part.role = kit.role;
        part.midiChannel = kit.midiChannel;
        // Neutral gain and pan, since the part by default feeds the kit track, which keeps its own
        // gain and pan.
        part.gain = 1.0f;
        part.pan = 0.0f;
        part.muted = false;
        part.soloed = false;
        part.outputId = kit.id;
        // A rack pad with an output of its own overrides the kit as destination; the first
        // matching pad that names one wins.
        if (kit.sampler)
            for (const SamplerPad& samplerPad : kit.sampler->pads)
                if (samplerPad.note == pad && !samplerPad.source.output.empty()) {
                    part.outputId = samplerPad.source.output;
                    break;
                }
        part.name = stepRowName(copy, kit, pad);

        for (const MidiClip& clip : kit.midiClips) {
            const MidiPattern* pattern = copy.findPattern(clip.patternId);
            if (!pattern)
                refuse("A drum pattern is missing.");
            // Undoes the transposition to find the pitch as written: pad 38 in a clip transposed
            // by 2 is pitch 36 in the pattern. The placed clip keeps its transposition and so
            // sounds pad 38 again.
            const std::int64_t pitch = std::int64_t{pad} - clip.transpose;
            const auto key = std::make_pair(clip.patternId, pitch);
            auto known = partPatterns.find(key);
            if (known == partPatterns.end()) {
                MidiPattern drum = *pattern;
                drum.id = makeUniqueKitIdentity(used, request, counter);
                drum.name = part.name + " \u00b7 " + pattern->name;
                drum.revision = 0;
                drum.controllers.clear();
                // Filters the copied pattern only; the source must keep its notes because the
                // kit's backups still refer to it.
                std::erase_if(drum.notes.edit(), [pitch](const Note& note) { return note.pitch != pitch; });
                // This clip gets no counterpart in the part, but the part track itself is still
                // created, possibly without clips. With keepEmptyParts the empty pattern and its
                // placement are made as well.
                if (drum.notes.empty() && !request.keepEmptyParts)
                    continue;
                known = partPatterns.emplace(key, drum.id).first;
                // Appending may move the pattern list; `pattern` is not used after this.
                copy.patterns.push_back(std::move(drum));
            }
            MidiClip placed = clip;
            placed.id = makeUniqueKitIdentity(used, request, counter);
            placed.patternId = known->second;
            // The origins keep every note's chance value what it was on the kit.
            placed.sourceTrackId = clip.sourceTrackId.empty() ? kit.id : clip.sourceTrackId;
            placed.sourceClipId = clip.sourceClipId.empty() ? clip.id : clip.sourceClipId;
            part.midiClips.push_back(std::move(placed));
        }
        result.push_back(part.id);
        parts.push_back(std::move(part));
    }

    // This reference ends with the insertion below, which may move the track list, so the owner is
    // finished first.
    Track& owner = copy.tracks[kitIndex];
    if (owner.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track revision limit was reached.");
    owner.sharedKit = true;
    // The original clips are kept here instead of being played. The performance lists are emptied
    // with them, so the kit does not sound the same notes beside its parts.
    owner.kitSourceBackups = std::move(owner.midiClips);
    owner.midiClips.clear();
    owner.notes.clear();
    owner.controllers.clear();
    owner.phrases.clear();
    ++owner.revision;
    // The parts follow the kit directly, in the ascending pad order that the returned identities
    // also have.
    copy.tracks.insert(copy.tracks.begin() + static_cast<std::ptrdiff_t>(kitIndex) + 1,
                       std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));

    expandPatterns(copy);
    validatePatterns(copy);
    validateSharedKits(copy);
    validateRouting(copy);
    song = std::move(copy);
    return result;
}

} // namespace velmora
