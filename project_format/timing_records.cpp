/*
 * Writes the timing and step-row records of the project text and reads them back field by field.
 * Apart from the meter lists and step rows, reading creates no items: it fills in tempos,
 * patterns, sections, chords and tracks the song already holds, matched by position. Counts are
 * compared for all of these, and identities for patterns and tracks as well. A refusal throws and
 * leaves the song partly changed.
 */
#include "project_format/timing_records.h"

#include "model/timing/meter_map.h"
#include "model/song.h"
#include "project_format/project_text_encoding.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace velmora {
namespace {
// Bounds for the counts a text may claim. The signed ones are handed to the count-reading helpers;
// the unsigned ones are compared here with counts from readUnsignedNumber.
constexpr std::int64_t meterReadLimit = 65536;
constexpr std::int64_t tempoReadLimit = 65536;
constexpr std::int64_t patternReadLimit = 4096;
constexpr std::int64_t sectionReadLimit = 4096;
constexpr std::int64_t chordReadLimit = 1000000;
constexpr std::int64_t stepRowTrackReadLimit = 64;
constexpr std::uint64_t beatGroupReadLimit = 32;
constexpr std::uint64_t patternMeterReadLimit = 65536;
constexpr std::uint64_t stepRowReadLimit = 128;

// Must not return: the code after each check goes on to use the value that was just tested.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

void writeMeter(std::ostream& out, const MeterPoint& meter)
{
    writeRecordStart(out, "meter");
    writeIntegerField(out, meter.tick);
    writeIntegerField(out, meter.numerator);
    writeIntegerField(out, meter.denominator);
    // The group count precedes the groups, so a 7/8 meter at tick 0 grouped 2 + 2 + 3 is written
    // as 0 7 8 3 2 2 3.
    writeUnsignedField(out, meter.beatGroups.size());
    for (std::int32_t group : meter.beatGroups)
        writeIntegerField(out, group);
}

MeterPoint readMeter(std::istream& in)
{
    MeterPoint meter;
    expectKeyword(in, "meter");
    readInt64(in, meter.tick);
    readInt32(in, meter.numerator);
    readInt32(in, meter.denominator);
    std::uint64_t groupCount = 0;
    readUnsignedNumber(in, groupCount);
    // Tested before the resize, so that a huge claimed count cannot cause a huge allocation.
    if (groupCount > beatGroupReadLimit)
        refuse("Too many meter beat groups.");
    meter.beatGroups.resize(static_cast<std::size_t>(groupCount));
    for (std::int32_t& group : meter.beatGroups)
        readInt32(in, group);
    return meter;
}
} // namespace

void writeTimingRecords(std::ostream& out, const Song& song)
{
    writeRecordStart(out, "timingState");
    writeIntegerField(out, song.tempoMode);
    writeIntegerField(out, song.explicitLengthTicks);

    writeCountRecord(out, "tempoCurves", song.tempos.size());
    for (const TempoPoint& point : song.tempos) {
        writeIntegerField(out, point.curve);
        writeBooleanField(out, point.ramp.has_value());
        // A point without a ramp takes two values, one with a ramp six. The flag is what keeps the
        // reader in step.
        if (!point.ramp)
            continue;
        writeIntegerField(out, point.ramp->startTick);
        writeIntegerField(out, point.ramp->endTick);
        writeDoubleField(out, point.ramp->startBpm);
        writeDoubleField(out, point.ramp->endBpm);
    }

    writeCountRecord(out, "meters", song.meters.size());
    for (const MeterPoint& meter : song.meters)
        writeMeter(out, meter);

    writeCountRecord(out, "patternMeters", song.patterns.size());
    for (const MidiPattern& pattern : song.patterns) {
        writeRecordStart(out, "patternMeter");
        // The identity lets the reader notice patterns that are not in the same order as these
        // records.
        writeTextField(out, pattern.id);
        writeUnsignedField(out, pattern.meters.size());
        for (const MeterPoint& meter : pattern.meters)
            writeMeter(out, meter);
    }

    writeCountRecord(out, "sectionAnchors", song.sections.size());
    // Sections get no keyword of their own here, just two bare numbers each: three sections give
    // six numbers. Only order and count tie them to their sections.
    for (const Section& section : song.sections) {
        writeIntegerField(out, section.anchorStartTick);
        writeIntegerField(out, section.anchorLengthTicks);
    }

    writeCountRecord(out, "chordAnchors", song.chords.size());
    for (const Chord& chord : song.chords)
        writeIntegerField(out, chord.anchorTick);
}

void readTimingRecords(std::istream& in, Song& song)
{
    expectKeyword(in, "timingState");
    std::int32_t mode = 0;
    readInt32(in, mode);
    // The cast turns negative values into large ones, so one comparison covers both ends: -1
    // becomes 4294967295 and is refused, while 0 and 1 pass. The curve test below works the same
    // way for 0 to 2.
    if (static_cast<std::uint32_t>(mode) > 1)
        refuse("Invalid project tempo mode.");
    song.tempoMode = static_cast<std::uint32_t>(mode);
    readInt64(in, song.explicitLengthTicks);

    // The loop runs over the song's own tempos, not over the count read, so the two have to be
    // equal or later fields would be read as the wrong ones.
    readCompanionCount(in, "tempoCurves", tempoReadLimit, song.tempos.size(), "Tempo curve count mismatch.");
    for (TempoPoint& point : song.tempos) {
        readInt32(in, point.curve);
        if (static_cast<std::uint32_t>(point.curve) > 2)
            refuse("Invalid tempo curve.");
        bool hasRamp = false;
        readBoolean(in, hasRamp);
        // Clears any earlier ramp before the flag is acted on, so a point marked as having none
        // ends up with none.
        point.ramp.reset();
        if (!hasRamp)
            continue;
        TempoRamp ramp;
        readInt64(in, ramp.startTick);
        readInt64(in, ramp.endTick);
        readDouble(in, ramp.startBpm);
        readDouble(in, ramp.endBpm);
        point.ramp = ramp;
    }

    // The song's meters are checked with the whole song by the project limits.
    const std::int64_t meterCount = readItemCount(in, "meters", meterReadLimit);
    song.meters.clear();
    // The claimed count reserves at most 1024 places: 3 reserves 3, 60000 reserves 1024. Beyond
    // that the list grows only as meters are actually read.
    song.meters.reserve(static_cast<std::size_t>(std::min<std::int64_t>(meterCount, 1024)));
    for (std::int64_t index = 0; index < meterCount; ++index)
        song.meters.push_back(readMeter(in));

    readCompanionCount(in, "patternMeters", patternReadLimit, song.patterns.size(), "Pattern meter count mismatch.");
    for (MidiPattern& pattern : song.patterns) {
        expectKeyword(in, "patternMeter");
        std::string identity;
        readQuotedText(in, identity, projectTextFieldLimit, true);
        // Equal counts do not prove equal order; this keeps a meter list from landing on another
        // pattern.
        if (identity != pattern.id)
            refuse("Pattern meter identity mismatch.");
        std::uint64_t count = 0;
        readUnsignedNumber(in, count);
        if (count > patternMeterReadLimit)
            refuse("Pattern meter map too large.");
        pattern.meters.clear();
        pattern.meters.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1024)));
        for (std::uint64_t index = 0; index < count; ++index)
            pattern.meters.push_back(readMeter(in));
        MeterMap check(pattern.meters); // refuses an invalid meter list; the map is not kept
    }

    readCompanionCount(in, "sectionAnchors", sectionReadLimit, song.sections.size(), "Section anchor count mismatch.");
    for (Section& section : song.sections) {
        readInt64(in, section.anchorStartTick);
        readInt64(in, section.anchorLengthTicks);
    }

    readCompanionCount(in, "chordAnchors", chordReadLimit, song.chords.size(), "Chord anchor count mismatch.");
    for (Chord& chord : song.chords)
        readInt64(in, chord.anchorTick);
}

void writeStepRowRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "stepRowTracks", song.tracks.size());
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "stepRowTrack");
        writeTextField(out, track.id);
        writeUnsignedField(out, track.stepRows.size());
        for (const auto& [pitch, row] : track.stepRows) {
            writeRecordStart(out, "stepRow");
            writeIntegerField(out, pitch);
            writeTextField(out, row.name);
            writeBooleanField(out, row.muted);
            writeBooleanField(out, row.soloed);
        }
    }
}

void readStepRowRecords(std::istream& in, Song& song)
{
    readCompanionCount(in, "stepRowTracks", stepRowTrackReadLimit, song.tracks.size(),
                       "Step row track count mismatch.");
    for (Track& track : song.tracks) {
        expectKeyword(in, "stepRowTrack");
        std::string identity;
        readQuotedText(in, identity, projectTextFieldLimit, true);
        if (identity != track.id)
            refuse("Step row track identity mismatch.");
        std::uint64_t count = 0;
        readUnsignedNumber(in, count);
        if (count > stepRowReadLimit)
            refuse("Too many step row settings.");
        // Starts from an empty map, so the duplicate test below sees only pitches from this text.
        track.stepRows.clear();
        for (std::uint64_t index = 0; index < count; ++index) {
            expectKeyword(in, "stepRow");
            std::int32_t pitch = 0;
            StepRow row;
            readInt32(in, pitch);
            readQuotedText(in, row.name, stepRowNameLimit, true);
            readBoolean(in, row.muted);
            readBoolean(in, row.soloed);
            // emplace leaves an existing entry alone and reports false, so a second row for pitch
            // 36, say, is refused instead of silently dropped.
            if (!track.stepRows.emplace(pitch, std::move(row)).second)
                refuse("Duplicate step row pitch.");
        }
    }
}
} // namespace velmora
