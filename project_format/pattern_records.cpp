/*
 * Writes and reads patterns, placements and the companion sections that add fields to tracks,
 * notes and placements of other sections. Companion records repeat identities and counts, and
 * their readers match them by position against what the song already holds, refusing a difference.
 * Order therefore matters: patterns and placements must be read before the performance section,
 * and placements and drum sources before the presentation section. The event section needs the
 * tracks with their notes and controllers in place. When the text is only counted, the long lists
 * add a known size to the counter and write nothing.
 */
#include "project_format/pattern_records.h"

#include "model/song.h"
#include "project_format/list_sizes.h"
#include "project_format/mixer_records.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text_encoding.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace velmora {
namespace {
// These limits hold for a whole song. patternItemReadLimit covers notes and controllers of all
// patterns together, not each list by itself.
constexpr std::int64_t patternReadLimit = 4096;
constexpr std::int64_t companionTrackReadLimit = 64;
constexpr std::int64_t patternItemReadLimit = 1000000;
// Unsigned, unlike the others, because it is compared with placement counts that are read as
// unsigned numbers.
constexpr std::uint64_t songPlacementReadLimit = 16384;

void readText(std::istream& in, std::string& text)
{
    readQuotedText(in, text, projectTextFieldLimit, true);
}

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Confirms that a companion record belongs to the element at the same position. Without it,
// records in another order would silently attach their fields to the wrong track or placement.
void readMatchingIdentity(std::istream& in, const std::string& expected, const char* mismatch)
{
    std::string identity;
    readText(in, identity);
    if (identity != expected)
        refuse(mismatch);
}

// Shared by the "midiClip" and "sharedKitSource" records, so a field added here changes both. The
// placement name and the source identities are not part of it; other code in this file writes
// them.
void writeClipFields(std::ostream& out, const MidiClip& clip)
{
    writeTextField(out, clip.id);
    writeTextField(out, clip.patternId);
    writeIntegerField(out, clip.startTick);
    writeIntegerField(out, clip.lengthTicks);
    writeIntegerField(out, clip.sourceOffsetTicks);
    writeBooleanField(out, clip.looping);
    writeIntegerField(out, clip.transpose);
    writeBooleanField(out, clip.muted);
    writeBooleanField(out, clip.locked);
}

// Leaves placementName, sourceTrackId and sourceClipId alone, since later reads fill them.
void readClipFields(std::istream& in, MidiClip& clip)
{
    readText(in, clip.id);
    readText(in, clip.patternId);
    readInt64(in, clip.startTick);
    readInt64(in, clip.lengthTicks);
    readInt64(in, clip.sourceOffsetTicks);
    readBoolean(in, clip.looping);
    readInt32(in, clip.transpose);
    readBoolean(in, clip.muted);
    readBoolean(in, clip.locked);
}

// The placement count of a track, held to what the song may still take.
std::uint64_t readPlacementCount(std::istream& in, std::uint64_t& songTotal, const char* message)
{
    std::uint64_t count = 0;
    readUnsignedNumber(in, count);
    // Subtracting keeps the check free of overflow: songTotal never passes the limit, so the
    // difference cannot wrap, while adding a huge count to songTotal could. With 16000 placements
    // read, 384 more are accepted and 385 are refused.
    if (count > songPlacementReadLimit - songTotal)
        refuse(message);
    songTotal += count;
    return count;
}

// Repeats each placement's identity beside its name, so the reader can prove that both lists still
// line up.
void writePlacementNames(std::ostream& out, const std::vector<MidiClip>& clips)
{
    writeCountRecord(out, "placementNames", clips.size());
    for (const MidiClip& clip : clips) {
        writeRecordStart(out, "placementName");
        writeTextField(out, clip.id);
        writeTextField(out, clip.placementName);
    }
}

// Fills names into placements that exist already and adds none.
void readPlacementNames(std::istream& in, std::vector<MidiClip>& clips)
{
    // The declared count must equal the size of the list, because the loop runs over the list; a
    // longer declaration would leave records unread for the next section to trip over.
    readCompanionCount(in, "placementNames", static_cast<std::int64_t>(songPlacementReadLimit), clips.size(),
                       "Placement name count mismatch.");
    for (MidiClip& clip : clips) {
        expectKeyword(in, "placementName");
        readMatchingIdentity(in, clip.id, "Placement name identity mismatch.");
        readText(in, clip.placementName);
    }
}

// Seeds are signed in the model and unsigned in the text. The conversion works modulo 2^32, so -1
// is stored as 4294967295 and 5 stays 5.
std::uint32_t storedChanceSeed(std::int32_t seed)
{
    return static_cast<std::uint32_t>(seed);
}

// The reverse of storedChanceSeed: 4294967295 becomes -1 again, so no seed changes over a save and
// a load.
std::int32_t chanceSeedOf(std::uint32_t stored)
{
    return static_cast<std::int32_t>(stored);
}
} // namespace

// Pattern notes are written whole here, except for the chance seed, which follows in the
// performance section. Track notes differ: their identity, probability, ratchets and swing stand
// in the event section.
void writePatternRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "patterns", song.patterns.size());
    for (const MidiPattern& pattern : song.patterns) {
        writeRecordStart(out, "pattern");
        writeTextField(out, pattern.id);
        writeTextField(out, pattern.name);
        writeIntegerField(out, pattern.lengthTicks);
        writeUnsignedField(out, pattern.revision);
        writeCountRecord(out, "patternNotes", pattern.notes.size());
        for (const Note& note : pattern.notes) {
            writeRecordStart(out, "patternNote");
            writeIntegerField(out, note.startTick);
            writeIntegerField(out, note.lengthTicks);
            writeIntegerField(out, note.pitch);
            writeIntegerField(out, note.velocity);
            writeBooleanField(out, note.locked);
            writeTextField(out, note.id);
            writeFloatField(out, note.probability);
            writeIntegerField(out, note.ratchets);
            writeIntegerField(out, note.swingDelayTicks);
        }
        writeCountRecord(out, "patternControllers", pattern.controllers.size());
        for (const ControllerEvent& event : pattern.controllers) {
            writeRecordStart(out, "patternController");
            writeIntegerField(out, event.tick);
            writeIntegerField(out, event.controller);
            writeIntegerField(out, event.value);
            writeTextField(out, event.id);
        }
    }
}

// Replaces the song's patterns. A pattern is built in a local value and moved into the song when
// complete, so a throw leaves only whole patterns there, though perhaps fewer than declared.
void readPatternRecords(std::istream& in, Song& song)
{
    const std::int64_t patternCount = readItemCount(in, "patterns", patternReadLimit);
    song.patterns.clear();
    // Reserves for at most 256 patterns, because the declared count is only a claim until the
    // records are read. A text that declares 4096 and then ends costs little memory, and the
    // vector still grows as far as needed.
    song.patterns.reserve(static_cast<std::size_t>(std::min<std::int64_t>(patternCount, 256)));
    // Notes and controllers read in the patterns before the current one; it grows only at the end
    // of each round.
    std::int64_t itemsRead = 0;
    for (std::int64_t index = 0; index < patternCount; ++index) {
        MidiPattern pattern;
        expectKeyword(in, "pattern");
        readText(in, pattern.id);
        readText(in, pattern.name);
        readInt64(in, pattern.lengthTicks);
        readUnsignedNumber(in, pattern.revision);
        const std::int64_t noteCount = readItemCount(in, "patternNotes", patternItemReadLimit - itemsRead);
        // The same caution as for the patterns: a declared million notes reserves room for 65536,
        // and the rest is allocated as the notes arrive.
        pattern.notes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(noteCount, 65536)));
        for (std::int64_t note = 0; note < noteCount; ++note) {
            Note value;
            expectKeyword(in, "patternNote");
            readInt64(in, value.startTick);
            readInt64(in, value.lengthTicks);
            readInt32(in, value.pitch);
            readInt32(in, value.velocity);
            readBoolean(in, value.locked);
            readText(in, value.id);
            readFloat(in, value.probability);
            readInt32(in, value.ratchets);
            readInt64(in, value.swingDelayTicks);
            pattern.notes.push_back(std::move(value));
        }
        // itemsRead does not yet include this pattern's notes, so they are subtracted separately.
        // With 999000 items from earlier patterns and 600 notes in this one, 400 controllers may
        // follow.
        const std::int64_t controllerCount =
            readItemCount(in, "patternControllers", patternItemReadLimit - itemsRead - noteCount);
        pattern.controllers.reserve(static_cast<std::size_t>(std::min<std::int64_t>(controllerCount, 65536)));
        for (std::int64_t event = 0; event < controllerCount; ++event) {
            ControllerEvent value;
            expectKeyword(in, "patternController");
            readInt64(in, value.tick);
            readInt32(in, value.controller);
            readInt32(in, value.value);
            readText(in, value.id);
            pattern.controllers.push_back(std::move(value));
        }
        // Added once both lists are read; adding the notes earlier would take them off twice in
        // the controller bound.
        itemsRead += noteCount + controllerCount;
        song.patterns.push_back(std::move(pattern));
    }
}

// Writes a record for each track, even one without placements, because the reader expects as many
// records as the song has tracks.
void writeClipTrackRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "clipTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "clipTrack");
        writeTextField(out, track.id);
        // This count has no keyword: it belongs to the "clipTrack" record, and the reader takes it
        // directly after the identity.
        writeUnsignedField(out, track.midiClips.size());
        for (const MidiClip& clip : track.midiClips) {
            writeRecordStart(out, "midiClip");
            writeClipFields(out, clip);
        }
    }
}

// Creates the placements that the performance and presentation sections later complete, so it must
// run before them.
void readClipTrackRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "clipTracks", companionTrackReadLimit, song.tracks.size(), "Pattern track count mismatch.");
    // Runs over all tracks, which makes the placement limit one for the song and not one per
    // track.
    std::uint64_t placements = 0;
    for (Track& track : song.tracks) {
        expectKeyword(in, "clipTrack");
        readMatchingIdentity(in, track.id, "Pattern track identity mismatch.");
        const std::uint64_t count = readPlacementCount(in, placements, "Too many pattern placements.");
        // Replaces the track's placements. The new size is what later sections compare their own
        // counts with.
        track.midiClips.assign(static_cast<std::size_t>(count), MidiClip{});
        for (MidiClip& clip : track.midiClips) {
            expectKeyword(in, "midiClip");
            readClipFields(in, clip);
        }
    }
}

namespace {
// The long lists of the event and performance records. A text that is only counted
// gets their sizes (list_sizes.h), mostly counted already with the track section.
void writeNoteEventFields(std::ostream& out, const CopyOnWriteList<Note>& notes)
{
    // A counter is found when the stream only measures the text. The size is then added in one
    // step and the function returns, so no field is formatted.
    if (ProjectSizeBuffer* counter = projectSizeCounter(out)) {
        std::uint64_t size = 0;
        // The lookup goes by the address of the list, so the caller must pass the track's own list
        // and not a copy. If nothing is remembered for it, the size is taken from noteListSizes,
        // which gives the same number.
        if (!counter->recall(&notes, static_cast<int>(ListPart::NoteEventFields), size))
            size = noteListSizes(notes).eventFields;
        counter->addBytes(size);
        return;
    }
    // These four fields and their order are a contract with readEventTrackRecords, and the
    // eventFields sum in list_sizes.cpp must count the same ones, or the measured size would
    // differ from the written text.
    for (const Note& note : notes) {
        writeTextField(out, note.id);
        writeFloatField(out, note.probability);
        writeIntegerField(out, note.ratchets);
        writeIntegerField(out, note.swingDelayTicks);
    }
}

void writeControllerIdentities(std::ostream& out, const CopyOnWriteList<ControllerEvent>& controllers)
{
    // Works as in writeNoteEventFields, with the identities as the only field of a controller in
    // this section.
    if (ProjectSizeBuffer* counter = projectSizeCounter(out)) {
        std::uint64_t size = 0;
        if (!counter->recall(&controllers, static_cast<int>(ListPart::ControllerIdentities), size))
            size = controllerListSizes(controllers).identities;
        counter->addBytes(size);
        return;
    }
    for (const ControllerEvent& event : controllers)
        writeTextField(out, event.id);
}

void writeChanceSeeds(std::ostream& out, const CopyOnWriteList<Note>& notes)
{
    // Patterns and tracks both pass their notes here. A list the counter does not remember is
    // counted by noteListSizes, which may itself find the sizes kept with the list.
    if (ProjectSizeBuffer* counter = projectSizeCounter(out)) {
        std::uint64_t size = 0;
        if (!counter->recall(&notes, static_cast<int>(ListPart::ChanceSeeds), size))
            size = noteListSizes(notes).chanceSeeds;
        counter->addBytes(size);
        return;
    }
    for (const Note& note : notes)
        writeUnsignedField(out, storedChanceSeed(note.chanceSeed));
}
} // namespace

// Writes the note and controller fields that the track section leaves out. They carry no start or
// pitch, so their place in the list is the only link to their note.
void writeEventTrackRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "eventTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "eventTrack");
        writeTextField(out, track.id);
        // Both counts stand before both lists, so the reader can refuse a mismatch before it
        // touches a note.
        writeUnsignedField(out, track.notes.size());
        writeUnsignedField(out, track.controllers.size());
        writeNoteEventFields(out, track.notes);
        writeControllerIdentities(out, track.controllers);
    }
}

// Completes notes and controllers that are already in the tracks and never changes the length of a
// list.
void readEventTrackRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "eventTracks", companionTrackReadLimit, song.tracks.size(), "Event track count mismatch.");
    for (Track& track : song.tracks) {
        expectKeyword(in, "eventTrack");
        std::string identity;
        readText(in, identity);
        std::uint64_t noteCount = 0;
        std::uint64_t controllerCount = 0;
        readUnsignedNumber(in, noteCount);
        readUnsignedNumber(in, controllerCount);
        // One check covers the identity and both counts. The values below are assigned purely by
        // position, so a list that is one note short would shift the remaining texts into the
        // wrong fields.
        if (identity != track.id || noteCount != track.notes.size() || controllerCount != track.controllers.size())
            refuse("Event identity count mismatch.");
        for (Note& note : track.notes) {
            readText(in, note.id);
            readFloat(in, note.probability);
            readInt32(in, note.ratchets);
            readInt64(in, note.swingDelayTicks);
        }
        for (ControllerEvent& event : track.controllers)
            readText(in, event.id);
    }
}

// Each track gets a record with a flag, and the sampler follows only when the flag is true. A
// track without one therefore still keeps its place in the section.
void writeSamplerTrackRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "samplerTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "samplerTrack");
        writeTextField(out, track.id);
        writeBooleanField(out, track.sampler.has_value());
        if (track.sampler)
            writeSampler(out, *track.sampler);
    }
}

// Passes the asset table and the set of used identities through to the sampler reader, so the
// declared assets must be known by now.
void readSamplerTrackRecords(std::istream& in, Song& song, const DeclaredAssetTable& assets, UsedAssetIdentities& used)
{
    readCompanionCount(in, "samplerTracks", companionTrackReadLimit, song.tracks.size(),
                       "Sampler track count mismatch.");
    for (Track& track : song.tracks) {
        expectKeyword(in, "samplerTrack");
        readMatchingIdentity(in, track.id, "Sampler track identity mismatch.");
        bool present = false;
        readBoolean(in, present);
        // No sampler text follows a false flag, so reading on would take the next track's record
        // for a sampler. The track's sampler member is left as it was.
        if (!present)
            continue;
        // Read into a local value, so the track receives a sampler only after it was read
        // completely and accepted by validateSampler.
        SamplerSettings sampler;
        readSampler(in, sampler, assets, used);
        track.sampler = std::move(sampler);
    }
}

// Stores the chance seeds of pattern notes, then those of track notes with the origin of each
// placement. Seeds are bare numbers in list order, without the identity of their note.
void writePerformanceRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "performancePatterns", song.patterns.size());
    for (const MidiPattern& pattern : song.patterns) {
        writeRecordStart(out, "performancePattern");
        writeTextField(out, pattern.id);
        writeUnsignedField(out, pattern.notes.size());
        writeChanceSeeds(out, pattern.notes);
    }
    writeCountRecord(out, "performanceTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "performanceTrack");
        writeTextField(out, track.id);
        writeUnsignedField(out, track.notes.size());
        writeChanceSeeds(out, track.notes);
        writeUnsignedField(out, track.midiClips.size());
        for (const MidiClip& clip : track.midiClips) {
            writeTextField(out, clip.id);
            writeTextField(out, clip.sourceTrackId);
            writeTextField(out, clip.sourceClipId);
        }
    }
}

// Needs the patterns, the track notes and the placements in the song, since it only fills fields
// of elements that exist.
void readPerformanceRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "performancePatterns", patternReadLimit, song.patterns.size(),
                       "Performance pattern count mismatch.");
    for (MidiPattern& pattern : song.patterns) {
        expectKeyword(in, "performancePattern");
        std::string identity;
        readText(in, identity);
        std::uint64_t noteCount = 0;
        readUnsignedNumber(in, noteCount);
        // The seeds that follow have no identity, so the equal note count is what keeps each seed
        // with its note.
        if (identity != pattern.id || noteCount != pattern.notes.size())
            refuse("Performance pattern identity mismatch.");
        for (Note& note : pattern.notes) {
            std::uint32_t seed = 0;
            readUInt32(in, seed);
            note.chanceSeed = chanceSeedOf(seed);
        }
    }
    readCompanionCount(in, "performanceTracks", companionTrackReadLimit, song.tracks.size(),
                       "Performance track count mismatch.");
    for (Track& track : song.tracks) {
        expectKeyword(in, "performanceTrack");
        std::string identity;
        readText(in, identity);
        std::uint64_t noteCount = 0;
        readUnsignedNumber(in, noteCount);
        if (identity != track.id || noteCount != track.notes.size())
            refuse("Performance track identity mismatch.");
        for (Note& note : track.notes) {
            std::uint32_t seed = 0;
            readUInt32(in, seed);
            note.chanceSeed = chanceSeedOf(seed);
        }
        std::uint64_t placementCount = 0;
        readUnsignedNumber(in, placementCount);
        // Checked before the loop, which then also compares the identity of each placement; the
        // count alone would not notice two placements that changed places.
        if (placementCount != track.midiClips.size())
            refuse("Performance placement count mismatch.");
        for (MidiClip& clip : track.midiClips) {
            readMatchingIdentity(in, clip.id, "Performance placement identity mismatch.");
            readText(in, clip.sourceTrackId);
            readText(in, clip.sourceClipId);
        }
    }
}

// Writes a record for each track, whether or not it shares a kit, with the source placements it
// retains.
void writeSharedKitRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "sharedKitTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "sharedKitTrack");
        writeTextField(out, track.id);
        writeBooleanField(out, track.sharedKit);
        writeTextField(out, track.sharedKitOwnerId);
        writeIntegerField(out, track.kitPadNote);
        writeUnsignedField(out, track.kitSourceBackups.size());
        // Unlike "midiClip" records, these hold the source track and clip identities themselves,
        // because the performance section covers only midiClips.
        for (const MidiClip& clip : track.kitSourceBackups) {
            writeRecordStart(out, "sharedKitSource");
            writeClipFields(out, clip);
            writeTextField(out, clip.sourceTrackId);
            writeTextField(out, clip.sourceClipId);
        }
    }
}

// Restores the kit fields and replaces the retained placements. It must run before the
// presentation section, which names those placements.
void readSharedKitRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "sharedKitTracks", companionTrackReadLimit, song.tracks.size(),
                       "Shared kit track count mismatch.");
    // Separate from the total in readClipTrackRecords: retained sources and ordinary placements
    // may each reach 16384 in one song.
    std::uint64_t sources = 0;
    for (Track& track : song.tracks) {
        expectKeyword(in, "sharedKitTrack");
        readMatchingIdentity(in, track.id, "Shared kit track identity mismatch.");
        readBoolean(in, track.sharedKit);
        readText(in, track.sharedKitOwnerId);
        readInt32(in, track.kitPadNote);
        const std::uint64_t count = readPlacementCount(in, sources, "Too many retained drum source placements.");
        track.kitSourceBackups.assign(static_cast<std::size_t>(count), MidiClip{});
        for (MidiClip& clip : track.kitSourceBackups) {
            expectKeyword(in, "sharedKitSource");
            readClipFields(in, clip);
            readText(in, clip.sourceTrackId);
            readText(in, clip.sourceClipId);
        }
    }
}

// Writes what concerns only the look of a track: its colour and the names of its placements.
void writePresentationRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "presentationTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "presentationTrack");
        writeTextField(out, track.id);
        writeUnsignedField(out, track.color);
        // Two lists follow each other under the same "placementNames" keyword, and only their
        // order tells them apart. Both are written even when empty, so the reader can always
        // expect two.
        writePlacementNames(out, track.midiClips);
        writePlacementNames(out, track.kitSourceBackups);
    }
}

// Both placement lists of a track must have their final size and identities by now, as names are
// matched against them one by one.
void readPresentationRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "presentationTracks", companionTrackReadLimit, song.tracks.size(),
                       "Track appearance count mismatch.");
    for (Track& track : song.tracks) {
        expectKeyword(in, "presentationTrack");
        readMatchingIdentity(in, track.id, "Track appearance identity mismatch.");
        readUInt32(in, track.color);
        // Must keep the writer's order; with the lists swapped, the count or identity check would
        // refuse a song whose two lists differ.
        readPlacementNames(in, track.midiClips);
        readPlacementNames(in, track.kitSourceBackups);
    }
}
} // namespace velmora
