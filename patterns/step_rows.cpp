/*
 * Reads and changes the name, mute and solo settings of single pitches, and works out which rows
 * an instrument shows. The settings live on the instrument's own track: rowOwner leads a drum part
 * to its kit owner, so the parts and the owner work on one shared set. The three convenience
 * setters copy the current row, change one field and hand it to setStepRow, which makes its checks
 * before it writes. The audibility, naming and row list functions only read.
 */
#include "patterns/step_rows.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include "instruments/sound_lab/sound_lab_patch.h"
#include "instruments/sound_lab/sound_lab_state_text.h"
#include "model/project_text_field.h"
#include "patterns/note_names.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// One row for each MIDI pitch, 0 to 127.
constexpr std::size_t maxStepRows = 128;
constexpr std::size_t maxStepRowNameBytes = 128;

// A slot that is not a readable Sound Lab state (another plug-in, a damaged state) is
// simply not a Sound Lab drum instrument here; its own loading reports the damage.
bool readsAsSoundLabDrumMode(const PluginState& slot)
{
    try {
        return isSoundLabDrumMode(slot);
    } catch (const std::invalid_argument&) {
        // Only this exception means "not such a state"; others pass through to the caller.
        return false;
    }
}

bool isDrumPart(const Track& track)
{
    return !track.sharedKitOwnerId.empty();
}

// Null only for a drum part whose owner id is not in the song. For other tracks it is the address
// of the argument, so the result lives no longer than that track.
const Track* rowOwner(const Song& song, const Track& track)
{
    return isDrumPart(track) ? song.findTrack(track.sharedKitOwnerId) : &track;
}

bool hasSoundingDrumRack(const Track& track)
{
    // The rack counts only while no active instrument slot sits on the same track; a bypassed slot
    // does not stand in its way.
    return track.sampler && track.sampler->type == 1 && (!track.instrument || track.instrument->bypassed);
}

} // namespace

void checkStepRowPitch(std::int32_t pitch)
{
    if (pitch < 0 || pitch > 127)
        refuse("Step row pitch must be between 0 and 127.");
}

void checkStepRowName(std::string_view name)
{
    checkProjectTextField(name, maxStepRowNameBytes);
    for (const char c : name) {
        // char may be signed, and then the bytes of a non-ASCII UTF-8 name would be negative and
        // fall below 32.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            refuse("A step row name must be a single line without control characters.");
    }
}

bool isBuiltinDrumSynth(const Track& track)
{
    return track.instrument && !track.instrument->bypassed && track.instrument->format == "Velmora"
        && track.instrument->identifier == "velmora.instrument.drumsynth";
}

bool isSoundLabDrumInstrument(const Track& track)
{
    return track.instrument && !track.instrument->bypassed && readsAsSoundLabDrumMode(*track.instrument);
}

// Returns the addressed track, not its owner. Success also means that rowOwner finds an owner,
// which is why stepRowFor and setStepRow dereference it without a test of their own.
const Track& resolveStepRowTrack(const Song& song, std::string_view trackId, std::int32_t pitch)
{
    checkStepRowPitch(pitch);
    const Track* track = song.findTrack(trackId);
    if (!track || track->kind != 0)
        refuse("Select an existing MIDI instrument track.");
    if (isDrumPart(*track) && pitch != track->kitPadNote)
        refuse("This drum part controls only its named pad.");
    const Track* owner = rowOwner(song, *track);
    if (!owner || owner->kind != 0 || (isDrumPart(*track) && !owner->sharedKit))
        refuse("The shared drum instrument is missing.");
    return *track;
}

StepRowSettings stepRowFor(const Song& song, std::string_view trackId, std::int32_t pitch)
{
    const Track& track = resolveStepRowTrack(song, trackId, pitch);
    const Track& owner = *rowOwner(song, track);
    const auto found = owner.stepRows.find(pitch);
    // A pitch without an entry reads as default settings; setStepRow keeps to this by erasing rows
    // that return to the default.
    return found == owner.stepRows.end() ? StepRowSettings{} : found->second;
}

// Returns whether anything changed. The locks are tested before the comparison with the current
// row, so even a call that would change nothing is refused on a locked instrument. The write comes
// last, so a refusal leaves the song as it was.
bool setStepRow(Song& song, std::string_view trackId, std::int32_t pitch, const StepRowSettings& settings)
{
    const Track& track = resolveStepRowTrack(song, trackId, pitch);
    const Track& owner = *rowOwner(song, track);
    checkStepRowName(settings.name);
    const StepRowSettings current = stepRowFor(song, trackId, pitch);
    if (track.locked || owner.locked)
        refuse("Unlock or unfreeze the instrument before changing its step rows.");
    // A row applies to the instrument in the whole song, so a single locked section is enough to
    // refuse.
    for (const auto& section : song.sections)
        if (section.locked)
            refuse("Unlock sections before changing rows across the instrument.");
    // Solo decides what every pad of the kit plays, so every part must be unlocked.
    const bool soloChanges = settings.soloed != current.soloed;
    for (const auto& part : song.tracks)
        if (part.sharedKitOwnerId == owner.id && (soloChanges || part.kitPadNote == pitch) && part.locked)
            refuse("Unlock this drum part before changing its step row.");
    for (const auto& pair : song.frozenTracks)
        if (pair.sourceTrackId == owner.id)
            refuse("Unfreeze the instrument before changing its step rows.");
    if (settings == current)
        return false;
    // At the largest value the increment below would wrap to 0 and the revision would repeat old
    // numbers.
    if (owner.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track revision limit was reached.");

    Track& writable = *song.findTrack(owner.id);
    // Storing defaults would leave entries that mean the same as no entry and still count towards
    // the row limit.
    if (settings == StepRowSettings{})
        writable.stepRows.erase(pitch);
    else
        writable.stepRows[pitch] = settings;
    ++writable.revision;
    return true;
}

bool renameStepRow(Song& song, std::string_view trackId, std::int32_t pitch, const std::string& name)
{
    StepRowSettings settings = stepRowFor(song, trackId, pitch);
    settings.name = name;
    return setStepRow(song, trackId, pitch, settings);
}

bool setStepRowMuted(Song& song, std::string_view trackId, std::int32_t pitch, bool muted)
{
    StepRowSettings settings = stepRowFor(song, trackId, pitch);
    settings.muted = muted;
    return setStepRow(song, trackId, pitch, settings);
}

bool setStepRowSoloed(Song& song, std::string_view trackId, std::int32_t pitch, bool soloed)
{
    StepRowSettings settings = stepRowFor(song, trackId, pitch);
    settings.soloed = soloed;
    return setStepRow(song, trackId, pitch, settings);
}

std::array<std::uint8_t, 128> audibleStepRows(const Song& song, const Track& track)
{
    std::array<std::uint8_t, 128> audible{};
    const Track* owner = rowOwner(song, track);
    // Without an owner no row sounds: the table was initialised to zeros.
    if (!owner)
        return audible;
    const bool anySolo =
        std::any_of(owner->stepRows.begin(), owner->stepRows.end(), [](const auto& row) { return row.second.soloed; });
    // Starting value for pitches without settings: once any row is soloed, they are silent.
    audible.fill(anySolo ? 0 : 1);
    for (const auto& [pitch, row] : owner->stepRows) {
        if (pitch < 0 || pitch > 127)
            continue; // validation refuses such rows; they never index the table
        // Mute wins over solo. With 36 soloed, 38 both soloed and muted, and 42 without a row,
        // only 36 is audible.
        audible[static_cast<std::size_t>(pitch)] = (row.muted || (anySolo && !row.soloed)) ? 0 : 1;
    }
    return audible;
}

// Gives the answer of audibleStepRows for one pitch without building the table, so a change to the
// mute and solo rule has to be made in both. The rows are searched for a solo on each call, which
// makes the table the better choice for many pitches.
bool isStepRowAudible(const Song& song, const Track& track, std::int32_t pitch)
{
    const Track* owner = rowOwner(song, track);
    if (!owner || pitch < 0 || pitch > 127)
        return false;
    const auto row = owner->stepRows.find(pitch);
    if (row != owner->stepRows.end() && row->second.muted)
        return false;
    const bool anySolo = std::any_of(owner->stepRows.begin(), owner->stepRows.end(),
                                     [](const auto& entry) { return entry.second.soloed; });
    if (anySolo)
        return row != owner->stepRows.end() && row->second.soloed;
    return true;
}

// Tries names from the most specific to the most general: the row's own name, the sampler pad's,
// the built-in drum pad's, and last the plain note name. An empty name counts as none and falls
// through to the next source.
std::string stepRowName(const Song& song, const Track& track, std::int32_t pitch)
{
    checkStepRowPitch(pitch);
    const Track* owner = rowOwner(song, track);
    if (!owner)
        return noteName(pitch);
    const auto row = owner->stepRows.find(pitch);
    if (row != owner->stepRows.end() && !row->second.name.empty())
        return row->second.name;
    if (owner->sampler && owner->sampler->type == 1 && (!owner->instrument || owner->instrument->bypassed))
        for (const auto& pad : owner->sampler->pads)
            if (pad.note == pitch && !pad.name.empty())
                return pad.name;
    // The range test keeps the index within 0 to 15; pitch 38 takes entry 2.
    if (pitch >= 36 && pitch <= 51 && (isBuiltinDrumSynth(*owner) || isSoundLabDrumInstrument(*owner)))
        return soundLabPadNames()[static_cast<std::size_t>(pitch - 36)]; // the drum synth's pads carry the same names
    return noteName(pitch);
}

std::vector<std::int32_t> channelRackRowPitches(const Song& song, const Track& track, const MidiPattern* pattern)
{
    if (isDrumPart(track)) {
        checkStepRowPitch(track.kitPadNote);
        return {track.kitPadNote};
    }
    // The set removes repeated pitches and yields them in ascending order.
    std::set<std::int32_t> pitches;
    // Takes 64 bits so that a pitch plus a transposition cannot overflow before the range test.
    // Note 120 transposed by 12 gives 132 and adds no row.
    const auto add = [&](std::int64_t pitch) {
        if (pitch >= 0 && pitch <= 127)
            pitches.insert(static_cast<std::int32_t>(pitch));
    };
    if (!hasSoundingDrumRack(track)) {
        if (!isBuiltinDrumSynth(track) && !isSoundLabDrumInstrument(track)) {
            // Without a drum instrument each pitch is a possible row, so the full range is
            // returned and the notes need no search.
            std::vector<std::int32_t> all(128);
            for (std::int32_t p = 0; p < 128; ++p)
                all[static_cast<std::size_t>(p)] = p;
            return all;
        }
        for (std::int32_t p = 36; p <= 51; ++p)
            add(p);
    } else {
        for (const auto& pad : track.sampler->pads)
            add(pad.note);
    }
    // Pitches outside the kit's own pads still get a row when they have settings or notes, so such
    // content stays visible.
    for (const auto& [pitch, row] : track.stepRows)
        add(pitch);
    for (const auto& note : track.notes)
        add(note.pitch);
    if (pattern)
        for (const auto& note : pattern->notes)
            add(note.pitch);
    // A pattern placed many times with one transposition adds the same pitches each time, so each
    // such pair is walked once.
    std::set<std::pair<std::string, std::int32_t>> seen;
    const auto addPlacement = [&](const MidiClip& clip) {
        if (!seen.emplace(clip.patternId, clip.transpose).second)
            return;
        if (const MidiPattern* played = song.findPattern(clip.patternId))
            for (const auto& note : played->notes)
                add(std::int64_t{note.pitch} + clip.transpose);
    };
    for (const auto& clip : track.midiClips)
        addPlacement(clip);
    // A kit owner's clips from before the split are held here, so the pitches they use keep their
    // rows.
    for (const auto& clip : track.kitSourceBackups)
        addPlacement(clip);
    return {pitches.begin(), pitches.end()};
}

void validateStepRowSettings(const Song& song)
{
    for (const auto& track : song.tracks) {
        if (track.stepRows.size() > maxStepRows)
            refuse("An instrument may contain at most 128 step row settings.");
        // Settings stored on a drum part would have no effect, because lookups go to its kit
        // owner.
        if (!track.stepRows.empty() && (track.kind != 0 || isDrumPart(track)))
            refuse("Step row settings belong to the MIDI instrument, not an audio track or shared drum part.");
        for (const auto& [pitch, row] : track.stepRows) {
            checkStepRowPitch(pitch);
            checkStepRowName(row.name);
        }
    }
}

} // namespace velmora
