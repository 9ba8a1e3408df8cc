/*
 * Builds a copy of the song in which muting is carried by the notes themselves, as a probability
 * of zero, and no longer by step rows. Since placements of one pattern can mute different pitches,
 * the pattern is split into one variant for each distinct mask, and every placement is pointed at
 * its variant. The masks are computed twice from the unchanged input, first to collect the
 * variants and later to look them up. Limits are tested before the split, and the result is
 * validated again at the end.
 */
#include "project_format/compatible_manifest.h"

#include "model/song.h"
#include "patterns/step_rows.h"
#include "project_format/project_limits.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {
// Ordered by mask (a muted pitch sorts before a sounding one at the first
// difference), so the variant that keeps the pattern's identity is fixed.
using VariantTable = std::map<PitchMask, std::string>;

[[noreturn]] void tooManyVariants()
{
    throw std::runtime_error("This project needs too many pattern variants for Mac compatibility. "
                             "Reduce shared pattern placements before saving.");
}

[[noreturn]] void tooManyEvents()
{
    throw std::runtime_error("This project needs too many MIDI events for Mac compatibility. "
                             "Reduce shared pattern placements before saving.");
}

bool validPitch(std::int32_t pitch)
{
    return pitch >= 0 && pitch <= 127;
}

// Muted notes stay in the list, so note counts do not change. A pitch outside 0 to 127 has no
// entry in the mask and is left alone.
void silenceMuted(std::vector<Note>& notes, const PitchMask& audible)
{
    for (Note& note : notes)
        if (validPitch(note.pitch) && audible[static_cast<std::size_t>(note.pitch)] == 0)
            note.probability = 0.0f;
}

// Backup placements are visited as well, because they are repointed later and need an entry in the
// variant table too.
template <typename Visit>
void forEachPlacement(const Track& track, Visit&& visit)
{
    for (const MidiClip& clip : track.midiClips)
        visit(clip);
    for (const MidiClip& clip : track.kitSourceBackups)
        visit(clip);
}
} // namespace

// The mask is indexed by the pitch written in the pattern, not by the one heard. With a transpose
// of 12, written pitch 60 takes the audibility of row 72.
PitchMask soundingPitchMask(const Song& song, const Track& track, const MidiClip& placement,
                            const UsedPitchTable& usedPitches)
{
    PitchMask mask;
    // Pitches the pattern does not use keep 1, so placements that differ only in unused rows get
    // equal masks and share a variant.
    mask.fill(1);
    const auto audible = audibleStepRows(song, track);
    const auto used = usedPitches.find(placement.patternId);
    if (used == usedPitches.end())
        throw std::runtime_error("A compatibility placement references a missing pattern.");
    for (std::size_t pitch = 0; pitch < 128; ++pitch) {
        if (used->second[pitch] == 0)
            continue;
        const std::int64_t sounding = static_cast<std::int64_t>(pitch) + placement.transpose;
        if (sounding < 0 || sounding > 127)
            throw std::runtime_error("A compatibility placement has an invalid sounding pitch.");
        mask[pitch] = audible[static_cast<std::size_t>(sounding)];
    }
    return mask;
}

Song makeCompatiblePatterns(const Song& song)
{
    validateProjectLimits(song, false, true);
    Song result = song;

    UsedPitchTable usedPitches;
    for (const MidiPattern& pattern : song.patterns) {
        PitchMask& used = usedPitches[pattern.id]; // value-initialised: no pitch used
        for (const Note& note : pattern.notes)
            if (validPitch(note.pitch))
                used[static_cast<std::size_t>(note.pitch)] = 1;
    }

    std::map<std::string, VariantTable> variants;
    for (const Track& track : song.tracks)
        forEachPlacement(track, [&](const MidiClip& clip) {
            VariantTable& entry = variants[clip.patternId];
            // emplace leaves an existing mask alone: three placements with two distinct masks make
            // two entries. The id stays empty until the variant is built.
            entry.emplace(soundingPitchMask(song, track, clip, usedPitches), std::string());
        });

    // Limits first, pattern by pattern, before any note is copied.
    std::uint64_t variantCount = 0;
    std::uint64_t eventCount = 0;
    for (const MidiPattern& pattern : song.patterns) {
        const auto entry = variants.find(pattern.id);
        // A pattern without placements is kept as it is and counts once.
        const std::uint64_t v = entry == variants.end() ? 1 : entry->second.size();
        const std::uint64_t e = pattern.notes.size() + pattern.controllers.size();
        // Comparing with what is left avoids a sum that could overflow; variantCount never exceeds
        // the limit here.
        if (v > compatiblePatternVariantLimit - variantCount)
            tooManyVariants();
        // The division avoids overflow in v * e, and the zero test avoids dividing by zero. With
        // 1000 events left and 300 in the pattern, the quotient is 3, so 4 variants are refused.
        if (e != 0 && v > (compatibleMidiEventLimit - eventCount) / e)
            tooManyEvents();
        variantCount += v;
        eventCount += v * e;
    }

    // Holds all original ids before any new one is made, so a generated id cannot clash with a
    // pattern further down the list.
    std::set<std::string> taken;
    for (const MidiPattern& pattern : song.patterns)
        taken.insert(pattern.id);

    std::uint64_t counter = 0;
    // Collected apart and added after the loop, so the original patterns keep their positions.
    std::vector<MidiPattern> appended;
    const std::size_t originalCount = result.patterns.size();
    for (std::size_t index = 0; index < originalCount; ++index) {
        const auto entry = variants.find(result.patterns[index].id);
        if (entry == variants.end())
            continue;
        // The pattern as it was; the last variant takes it over instead of copying it.
        MidiPattern source = std::move(result.patterns[index]);
        bool first = true;
        std::size_t remaining = entry->second.size();
        for (auto& [mask, variantId] : entry->second) {
            // With three variants this makes two copies and one move; a pattern with a single
            // variant is not copied at all.
            MidiPattern variant = --remaining == 0 ? std::move(source) : source;
            if (!first) {
                do
                    variant.id = std::string(compatiblePatternPrefix) + std::to_string(++counter);
                while (taken.count(variant.id) != 0);
                taken.insert(variant.id);
            }
            // Recorded for the first variant too, which keeps the original id, so the lookup below
            // treats all variants alike.
            variantId = variant.id;
            silenceMuted(variant.notes, mask);
            if (first)
                result.patterns[index] = std::move(variant);
            else
                appended.push_back(std::move(variant));
            first = false;
        }
    }

    if (result.patterns.size() > compatiblePatternVariantLimit
        || appended.size() > compatiblePatternVariantLimit - result.patterns.size())
        tooManyVariants();
    for (MidiPattern& pattern : appended)
        result.patterns.push_back(std::move(pattern));

    for (std::size_t index = 0; index < result.tracks.size(); ++index) {
        const Track& input = song.tracks[index];
        Track& output = result.tracks[index];
        // The track's own notes have no placement and no transpose, so the row audibility applies
        // to their pitch directly.
        silenceMuted(output.notes, audibleStepRows(song, input));

        const auto repoint = [&](const std::vector<MidiClip>& from, std::vector<MidiClip>& to) {
            for (std::size_t clip = 0; clip < from.size(); ++clip) {
                // Song, track and used pitches are the same as in the first pass, so the mask
                // equals a stored key and both lookups succeed.
                const PitchMask mask = soundingPitchMask(song, input, from[clip], usedPitches);
                to[clip].patternId = variants.at(from[clip].patternId).at(mask);
            }
        };
        repoint(input.midiClips, output.midiClips);
        repoint(input.kitSourceBackups, output.kitSourceBackups);

        if (output.sampler && output.sampler->type == 1)
            for (SamplerPad& pad : output.sampler->pads) {
                // A named row passes its name to the pad with the same note, since the rows are
                // cleared below; an empty name leaves the pad's own.
                const auto row = input.stepRows.find(pad.note);
                if (row != input.stepRows.end() && !row->second.name.empty())
                    pad.name = row->second.name;
            }
        output.stepRows.clear();
    }

    // Splitting has added patterns and copied events, so the limits checked on the input must be
    // checked again on the result.
    validateProjectLimits(result, false, true);
    return result;
}
} // namespace velmora
