/*
 * Walks the header and then the declared number of track chunks, turning what it decodes into
 * calls on one MidiImportBuilder. readStandardMidiBytes cuts out each chunk and hands it to
 * FileReading, which resolves delta times, running status, meta events and channel messages. The
 * builder and the event count span the whole file, while tick, running status, port and name
 * belong to one chunk. Each chunk's events go in between startChunk and finishChunk, and
 * finishFile comes after the last chunk.
 */
#include "midi_files/standard_midi_file_reader.h"

#include <cstdint>
#include <string>

#include "midi_files/midi_chunk_reader.h"
#include "midi_files/midi_import_builder.h"
#include "project_format/atomic_file.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

constexpr std::uint16_t maxTrackChunks = 1024;

// Replaced as a whole at the start of a chunk, so no tick, running status, port or name carries
// over from one track to the next.
struct ChunkState {
    std::int64_t runningTick = 0;
    std::int32_t runningStatus = -1; // none
    std::int32_t port = 0;
    std::string name;
    bool ended = false;
};

// Keeps only a reference to the builder, which must outlive it.
class FileReading {
public:
    FileReading(std::int32_t division, MidiImportBuilder& builder) : division_(division), builder_(builder) {}

    void readTrackChunk(MidiChunkReader& chunk, std::int32_t chunkIndex)
    {
        state_ = ChunkState{};
        builder_.startChunk(chunkIndex);
        while (!chunk.atEnd() && !state_.ended)
            readEvent(chunk);
        throwUnless(state_.ended, "Damaged MIDI: track is missing its end-of-track event.");
        // runningTick is now the tick of the end-of-track event, which can lie well after the last
        // note.
        builder_.finishChunk(state_.runningTick, state_.name);
    }

private:
    void readEvent(MidiChunkReader& chunk)
    {
        // Counted across all chunks, ignored events included, so the limit holds for the file and
        // not for one track.
        ++eventCount_;
        throwUnless(eventCount_ <= midi_import::eventLimit, "Imported MIDI exceeds two million events.");
        // A delta time counts from the previous event in the chunk: deltas of 0, 480 and 480 give
        // ticks 0, 480 and 960.
        state_.runningTick += chunk.readVariableLength();
        // Checked even for events that are ignored, so nothing past the timeline slips through.
        convertImportTick(division_, state_.runningTick);
        throwUnless(!chunk.atEnd(), "Damaged MIDI: unexpected end of chunk.");

        std::int32_t status = chunk.peekByte();
        // A byte below 0x80 means the status was left out. After 90 3C 40, an event that starts
        // with 3C takes 0x90 again, and 3C is its key.
        if (status < 0x80) {
            throwUnless(state_.runningStatus >= 0, "Damaged MIDI: running status has no channel status.");
            status = state_.runningStatus; // the byte stays unread: it is the first data byte
        } else {
            chunk.readByte();
        }

        if (status == 0xF0 || status == 0xF7) {
            // System-exclusive and meta events cancel running status, so the next channel message
            // must bring its own status byte.
            state_.runningStatus = -1;
            chunk.skip(chunk.readVariableLength());
            builder_.warn("System-exclusive messages were omitted; instrument-specific setup must be recreated in "
                          "the destination.");
        } else if (status == 0xFF) {
            state_.runningStatus = -1;
            readMetaEvent(chunk);
        } else if (status >= 0xF0) {
            // 0xF1 to 0xF6 and 0xF8 to 0xFE end up here, as 0xF0, 0xF7 and 0xFF were taken above.
            throwRuntimeError("Unsupported or damaged MIDI system event.");
        } else {
            state_.runningStatus = status;
            readChannelMessage(chunk, status);
        }
    }

    // Each case must use up exactly `length` bytes, or the next delta time would be read from the
    // wrong place.
    void readMetaEvent(MidiChunkReader& chunk)
    {
        const std::uint8_t type = chunk.readByte();
        const std::uint32_t length = chunk.readVariableLength();
        throwUnless(length <= chunk.remaining(), "Damaged MIDI meta-event length.");
        switch (type) {
        case 0x03:
            throwUnless(length <= midi_import::trackNameLimit, "MIDI track name exceeds 64 KiB.");
            // The last name in a chunk wins; it reaches the builder only through finishChunk.
            state_.name = repairMidiTrackName(chunk.readBytes(length), builder_.warnings());
            return;
        case 0x06:
            builder_.warn("Source section markers are not imported into the arrangement.");
            chunk.skip(length);
            return;
        case 0x21:
            throwUnless(length == 1, "Damaged MIDI port-prefix event.");
            // Affects only the channel messages that follow; those already passed on keep their
            // key.
            state_.port = chunk.readByte();
            return;
        case 0x2F:
            // Requiring the chunk to be used up here means that `ended` is never set with events
            // left over.
            throwUnless(length == 0 && chunk.atEnd(), "Damaged MIDI: invalid end-of-track event or trailing events.");
            state_.ended = true;
            return;
        case 0x51: {
            throwUnless(length == 3, "Damaged MIDI tempo event.");
            // Three bytes, highest first: 07 A1 20 gives 500000 microseconds per quarter note,
            // which is 120 BPM.
            std::uint32_t microseconds = 0;
            for (int i = 0; i < 3; ++i)
                microseconds = microseconds << 8 | chunk.readByte();
            throwUnless(microseconds != 0, "Damaged MIDI tempo event.");
            builder_.tempoEvent(state_.runningTick, microseconds);
            return;
        }
        case 0x58: {
            throwUnless(length == 4, "Damaged MIDI meter event.");
            const std::int32_t numerator = chunk.readByte();
            // The denominator is stored as a power of two: 6/8 arrives as 6 and 3, and 1 << 3 is
            // 8. A power of at most 6 keeps it within 64.
            const std::int32_t power = chunk.readByte();
            chunk.skip(2); // clocks per click and 32nd notes per quarter are not used
            throwUnless(numerator >= 1 && numerator <= 64 && power <= 6,
                        "MIDI meter exceeds the supported 1\xE2\x80\x93"
                        "64 numerator/denominator range.");
            builder_.meterEvent(state_.runningTick, numerator, 1 << power);
            return;
        }
        case 0x59:
            throwUnless(length == 2, "Damaged MIDI key event.");
            builder_.warn("Source key metadata is not applied; set project key and harmony explicitly.");
            chunk.skip(length);
            return;
        default:
            chunk.skip(length);
            return;
        }
    }

    static std::int32_t readDataByte(MidiChunkReader& chunk)
    {
        const std::uint8_t byte = chunk.readByte();
        throwUnless(byte < 0x80, "Damaged MIDI channel data byte.");
        return byte;
    }

    void readChannelMessage(MidiChunkReader& chunk, std::int32_t status)
    {
        const std::int32_t kind = status & 0xF0;
        // Joins port and channel into one number: channel nibble 3 is key 3 on port 0 and key 35
        // on port 2.
        const std::int32_t key = state_.port * 16 + (status & 0x0F);
        const std::int32_t first = readDataByte(chunk);
        // Program change and channel pressure have a single data byte; reading a second would
        // swallow the next delta time.
        const std::int32_t second = (kind == 0xC0 || kind == 0xD0) ? 0 : readDataByte(chunk);
        const std::int64_t tick = state_.runningTick;
        switch (kind) {
        case 0x90:
            if (second > 0) {
                builder_.noteOn(key, first, second, tick);
                return;
            }
            // A note-on with velocity 0 is a note-off in MIDI.
            [[fallthrough]];
        case 0x80:
            builder_.noteOff(key, first, tick);
            return;
        case 0xB0:
            builder_.controller(key, first, second, tick);
            return;
        case 0xE0:
            builder_.pitchBend(key, first, second, tick);
            return;
        case 0xC0:
            builder_.programChange(key, first, tick);
            return;
        default: // 0xA0 and 0xD0
            builder_.warn("Aftertouch events were omitted because this release does not model them.");
            return;
        }
    }

    std::int32_t division_;
    MidiImportBuilder& builder_;
    std::uint64_t eventCount_ = 0;
    ChunkState state_;
};

} // namespace

MidiFileImport readStandardMidiBytes(std::string_view bytes)
{
    MidiChunkReader file(bytes);
    throwUnless(file.readBytes(4) == "MThd", "This is not a Standard MIDI File (missing MThd header).");
    const std::uint32_t headerLength = file.readUInt32();
    throwUnless(headerLength >= 6 && headerLength <= file.remaining(), "Damaged MIDI header length.");
    const std::uint16_t format = file.readUInt16();
    const std::uint16_t trackCount = file.readUInt16();
    const std::uint16_t division = file.readUInt16();
    throwUnless(format <= 1 && trackCount >= 1 && trackCount <= maxTrackChunks && (format == 1 || trackCount == 1),
                "Only MIDI format 0 and 1 with 1\xE2\x80\x93"
                "1024 tracks are supported.");
    // A set top bit marks SMPTE timing; otherwise the value is the number of ticks in a quarter
    // note.
    throwUnless(division != 0 && (division & 0x8000) == 0,
                "SMPTE-timed MIDI is not supported. Export from the source using ticks per quarter note.");
    // The three fields above took six bytes; a longer header is accepted and its rest passed over.
    file.skip(headerLength - 6);

    MidiImportBuilder builder(division);
    FileReading reading(division, builder);
    for (std::int32_t chunkIndex = 0; chunkIndex < trackCount; ++chunkIndex) {
        throwUnless(file.readBytes(4) == "MTrk", "Damaged MIDI: expected a track chunk.");
        const std::uint32_t length = file.readUInt32();
        throwUnless(length <= file.remaining(), "Damaged MIDI: truncated track chunk.");
        // Bounded to this chunk, so a damaged event cannot read on into the next track. The
        // position has to be taken before the skip below moves it.
        MidiChunkReader chunk(bytes, file.position(), file.position() + length);
        file.skip(length);
        reading.readTrackChunk(chunk, chunkIndex);
    }
    throwUnless(file.atEnd(), "Damaged MIDI: unexpected bytes after declared tracks.");
    throwUnless(builder.keptTrackCount() > 0, "The MIDI file contains no supported note or controller tracks.");
    return builder.finishFile();
}

MidiFileImport readStandardMidiFile(const std::filesystem::path& path)
{
    // Must stay alive until the reading returns, since only a view of it is passed on.
    const std::string bytes = readWholeFile(path, midiFileLimit);
    return readStandardMidiBytes(bytes);
}

} // namespace velmora
