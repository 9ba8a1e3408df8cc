/*
 * Writes and reads a song's track list as keyword-led records in one fixed order that both
 * directions must share. The writer puts out every record, while the reader takes the text's
 * version and skips what older texts do not hold. Limits on items, clips and history states apply
 * to the whole song, so running totals pass from track to track. When the output stream only
 * counts bytes, the note and controller lists are measured instead of written, and those
 * measurements have to agree with the record loops here.
 */
#include "project_format/track_records.h"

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
// Shared by the notes, controller events and phrases of all tracks together, not granted to each
// track.
constexpr std::int64_t songItemReadLimit = 1000000;

void readText(std::istream& in, std::string& text)
{
    readQuotedText(in, text, projectTextFieldLimit, true);
}

// A count only proves the text claims that many records; reserve little so
// that a damaged count cannot make the reader allocate before it reads.
template <typename T>
void reserveClaimed(std::vector<T>& list, std::int64_t count)
{
    // The minimum is taken in 64 bits before the cast. A claim of 1,000,000 notes reserves 65,536
    // places and the vector grows from there; the size stays 0, so callers must append.
    list.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
}

// The long lists of a track. A text that is only counted gets their sizes
// (list_sizes.h), which mirror the writing field by field, without their characters,
// and the sizes of what later sections write of the same lists are kept for them.
void writeNoteRecords(std::ostream& out, const CopyOnWriteList<Note>& notes)
{
    // The counting path returns before the loop. A field added to the note record below has to be
    // added to noteListSizes too, or the counted size no longer matches the written text.
    if (ProjectSizeBuffer* counter = projectSizeCounter(out)) {
        const NoteListSizes sizes = noteListSizes(notes);
        // Sizes are remembered under the address of the track's own list. The parameter must stay
        // a reference, because the address of a local copy would mean nothing to a later section.
        counter->remember(&notes, static_cast<int>(ListPart::NoteEventFields), sizes.eventFields);
        counter->remember(&notes, static_cast<int>(ListPart::ChanceSeeds), sizes.chanceSeeds);
        counter->addBytes(sizes.records);
        return;
    }
    // A note's id and swingDelayTicks are not part of this record, so readTrack leaves both at
    // their defaults.
    for (const Note& note : notes) {
        writeRecordStart(out, "note");
        writeIntegerField(out, note.startTick);
        writeIntegerField(out, note.lengthTicks);
        writeIntegerField(out, note.pitch);
        writeIntegerField(out, note.velocity);
        writeBooleanField(out, note.locked);
        writeTextField(out, note.regionId);
    }
}

// Splits into counting and writing as writeNoteRecords does, with one remembered size, that of the
// identities.
void writeControllerRecords(std::ostream& out, const CopyOnWriteList<ControllerEvent>& controllers)
{
    if (ProjectSizeBuffer* counter = projectSizeCounter(out)) {
        const ControllerListSizes sizes = controllerListSizes(controllers);
        counter->remember(&controllers, static_cast<int>(ListPart::ControllerIdentities), sizes.identities);
        counter->addBytes(sizes.records);
        return;
    }
    for (const ControllerEvent& event : controllers) {
        writeRecordStart(out, "controller");
        writeIntegerField(out, event.tick);
        writeIntegerField(out, event.controller);
        writeIntegerField(out, event.value);
        writeTextField(out, event.regionId);
    }
}

// Field order is the format: the reader checks the keyword at the start of a record and then takes
// values by position. Swapping role and midiChannel here alone would still parse and quietly
// exchange the two. The sampler, pattern clips and sends of a track are not written here.
void writeTrack(std::ostream& out, const Track& track)
{
    writeRecordStart(out, "track");
    writeTextField(out, track.id);
    writeTextField(out, track.name);
    writeIntegerField(out, track.role);
    writeIntegerField(out, track.midiChannel);
    writeIntegerField(out, track.program);
    writeFloatField(out, track.gain);
    writeFloatField(out, track.pan);
    writeBooleanField(out, track.muted);
    writeBooleanField(out, track.soloed);
    writeBooleanField(out, track.locked);
    writeUnsignedField(out, track.revision);
    // The kind has a record of its own, so the reader can pass over it as a whole for versions
    // below 3.
    writeRecordStart(out, "trackKind");
    writeIntegerField(out, track.kind);

    // A count goes before each list even when it is 0, since no end marker tells the reader where
    // a list stops.
    writeCountRecord(out, "notes", track.notes.size());
    writeNoteRecords(out, track.notes);
    writeCountRecord(out, "controllers", track.controllers.size());
    writeControllerRecords(out, track.controllers);
    writeCountRecord(out, "phrases", track.phrases.size());
    for (const Phrase& phrase : track.phrases) {
        writeRecordStart(out, "phrase");
        writeIntegerField(out, phrase.startTick);
        writeIntegerField(out, phrase.lengthTicks);
        writeTextField(out, phrase.name);
        writeTextField(out, phrase.id);
    }

    // An optional instrument is stored as a list of zero or one, so no separate presence flag is
    // needed.
    writeCountRecord(out, "instrument", track.instrument ? 1 : 0);
    if (track.instrument)
        writePluginState(out, *track.instrument);
    writeCountRecord(out, "effects", track.effects.size());
    for (const PluginState& effect : track.effects)
        writePluginState(out, effect);

    writeCountRecord(out, "audioClips", track.audioClips.size());
    for (const AudioClip& clip : track.audioClips) {
        writeRecordStart(out, "audioClip");
        writeAudioClipBody(out, clip);
        writeCountRecord(out, "sourceHistory", clip.processingHistory.size());
        for (const ProcessingStep& step : clip.processingHistory) {
            writeRecordStart(out, "processing");
            writeTextField(out, step.label);
            // The state count is a plain field of the "processing" record, not a count record, so
            // readTrack has to check its range itself.
            writeUnsignedField(out, step.states.size());
            for (const AudioClipState& state : step.states) {
                writeRecordStart(out, "sourceClip");
                writeClipStateBody(out, state);
            }
        }
    }
}

// Song-wide running totals of the track section.
struct TrackReadTotals {
    std::int64_t items = 0; // notes, controller events and phrases
    std::int64_t audioClips = 0;
    // Sums the states of the history steps read so far; the steps themselves are limited per clip.
    std::int64_t historyStates = 0;
};

// Expects a newly constructed track, because notes, controllers, phrases and clips are appended to
// what is there. Version gates: plug-in slots from 2, track kind and audio clips from 3,
// processing history from 5, region and phrase identities from 6. A version 4 track therefore has
// clips but no history.
void readTrack(std::istream& in, Track& track, int version, const DeclaredAssetTable& assets, UsedAssetIdentities& used,
               ClipTimingTotals& clipTotals, TrackReadTotals& totals)
{
    expectKeyword(in, "track");
    readText(in, track.id);
    readText(in, track.name);
    readInt32(in, track.role);
    readInt32(in, track.midiChannel);
    readInt32(in, track.program);
    readFloat(in, track.gain);
    readFloat(in, track.pan);
    readBoolean(in, track.muted);
    readBoolean(in, track.soloed);
    readBoolean(in, track.locked);
    readUnsignedNumber(in, track.revision);
    if (version >= 3) {
        expectKeyword(in, "trackKind");
        readInt32(in, track.kind);
    }

    const bool clipIdentities = version >= 6;
    const std::int64_t noteCount = readItemCount(in, "notes", songItemReadLimit - totals.items);
    reserveClaimed(track.notes.edit(), noteCount);
    for (std::int64_t index = 0; index < noteCount; ++index) {
        Note note;
        expectKeyword(in, "note");
        readInt64(in, note.startTick);
        readInt64(in, note.lengthTicks);
        readInt32(in, note.pitch);
        readInt32(in, note.velocity);
        readBoolean(in, note.locked);
        if (clipIdentities)
            readText(in, note.regionId);
        track.notes.push_back(std::move(note));
    }
    // totals.items still excludes this track, so its own notes are subtracted separately. With
    // 999,990 items in earlier tracks and 6 notes here, at most 4 controller events remain.
    const std::int64_t controllerCount = readItemCount(in, "controllers", songItemReadLimit - totals.items - noteCount);
    reserveClaimed(track.controllers.edit(), controllerCount);
    for (std::int64_t index = 0; index < controllerCount; ++index) {
        ControllerEvent event;
        expectKeyword(in, "controller");
        readInt64(in, event.tick);
        readInt32(in, event.controller);
        readInt32(in, event.value);
        if (clipIdentities)
            readText(in, event.regionId);
        track.controllers.push_back(std::move(event));
    }
    const std::int64_t phraseCount =
        readItemCount(in, "phrases", songItemReadLimit - totals.items - noteCount - controllerCount);
    reserveClaimed(track.phrases, phraseCount);
    for (std::int64_t index = 0; index < phraseCount; ++index) {
        Phrase phrase;
        expectKeyword(in, "phrase");
        readInt64(in, phrase.startTick);
        readInt64(in, phrase.lengthTicks);
        readText(in, phrase.name);
        if (clipIdentities)
            readText(in, phrase.id);
        track.phrases.push_back(std::move(phrase));
    }
    // Added only after all three lists; adding earlier would subtract this track's counts twice in
    // the limits above.
    totals.items += noteCount + controllerCount + phraseCount;

    if (version >= 2) {
        if (readItemCount(in, "instrument", 1) == 1) {
            PluginState instrument;
            readPluginState(in, instrument);
            track.instrument = std::move(instrument);
        }
        const std::int64_t effectCount = readItemCount(in, "effects", effectSlotReadLimit);
        // Slots are created first and filled in place, so effectSlotReadLimit alone bounds this
        // allocation.
        track.effects.assign(static_cast<std::size_t>(effectCount), PluginState{});
        for (PluginState& effect : track.effects)
            readPluginState(in, effect);
    }

    if (version < 3)
        return;
    const std::int64_t clipCount = readItemCount(in, "audioClips", songAudioClipReadLimit - totals.audioClips);
    // Raised as soon as the count is accepted, so the next track sees what is left: after 4,000
    // clips it may claim 96.
    totals.audioClips += clipCount;
    reserveClaimed(track.audioClips, clipCount);
    for (std::int64_t index = 0; index < clipCount; ++index) {
        AudioClip clip;
        expectKeyword(in, "audioClip");
        readAudioClipBody(in, clip, version, assets, used, clipTotals);
        if (version >= 5) {
            const std::int64_t stepCount = readItemCount(in, "sourceHistory", sourceHistoryReadLimit);
            clip.processingHistory.resize(static_cast<std::size_t>(stepCount));
            for (ProcessingStep& step : clip.processingHistory) {
                expectKeyword(in, "processing");
                readText(in, step.label);
                std::int64_t stateCount = 0;
                readInt64(in, stateCount);
                // Checked before the resize, where a negative count would cast to a huge size.
                // Comparing with the remainder avoids an overflowing sum: with 3,900 states read,
                // a step may claim 196, although the limit per step is 256.
                if (stateCount < 1 || stateCount > historyStatesPerStep
                    || stateCount > songHistoryStateReadLimit - totals.historyStates)
                    throw std::runtime_error("Invalid or excessive audio history source count.");
                totals.historyStates += stateCount;
                step.states.resize(static_cast<std::size_t>(stateCount));
                for (AudioClipState& state : step.states) {
                    expectKeyword(in, "sourceClip");
                    // History states use the same asset tables and timing totals as the clip
                    // itself.
                    readClipStateBody(in, state, version, assets, used, clipTotals);
                }
            }
        }
        track.audioClips.push_back(std::move(clip));
    }
}
} // namespace

void writeTrackRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "tracks", song.tracks.size());
    for (const Track& track : song.tracks)
        writeTrack(out, track);
}

// The old tracks are dropped once the count is read. If a later record throws, the song keeps just
// the tracks finished so far, so a caller must not treat it as unchanged.
void readTrackRecords(std::istream& in, Song& song, int version, const DeclaredAssetTable& assets,
                      UsedAssetIdentities& used, ClipTimingTotals& totals)
{
    const std::int64_t trackCount = readItemCount(in, "tracks", trackReadLimit);
    song.tracks.clear();
    song.tracks.reserve(static_cast<std::size_t>(std::min<std::int64_t>(trackCount, 64)));
    // Lives for this one call and is handed to each readTrack, which is what makes the limits span
    // the song.
    TrackReadTotals trackTotals;
    for (std::int64_t index = 0; index < trackCount; ++index) {
        Track track;
        readTrack(in, track, version, assets, used, totals, trackTotals);
        song.tracks.push_back(std::move(track));
    }
}
} // namespace velmora
