#pragma once

// The conversion state of one Standard MIDI File read: the reader hands it the
// accepted events in file order, chunk by chunk, and takes the finished
// MidiFileImport at the end. One builder serves exactly one read.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "midi_files/midi_file_import.h"

namespace velmora {

class MidiImportBuilder {
public:
    // division: source ticks per quarter note, 1 to 32,767.
    explicit MidiImportBuilder(std::int32_t division);

    void startChunk(std::int32_t chunkIndex);

    // key = port * 16 + channel; ticks are the chunk's running source tick.
    void noteOn(std::int32_t key, std::int32_t pitch, std::int32_t velocity, std::int64_t tick);
    void noteOff(std::int32_t key, std::int32_t pitch, std::int64_t tick);
    void controller(std::int32_t key, std::int32_t number, std::int32_t value, std::int64_t tick);
    void pitchBend(std::int32_t key, std::int32_t leastSignificant, std::int32_t mostSignificant, std::int64_t tick);
    void programChange(std::int32_t key, std::int32_t program, std::int64_t tick);
    void tempoEvent(std::int64_t tick, std::uint32_t microsecondsPerQuarter);
    void meterEvent(std::int64_t tick, std::int32_t numerator, std::int32_t denominator);
    void warn(const std::string& text);
    MidiImportWarnings& warnings() noexcept { return warnings_; }

    // After the chunk's end-of-track event at `endTick`; `name` is already repaired.
    void finishChunk(std::int64_t endTick, const std::string& name);
    std::size_t keptTrackCount() const noexcept { return result_.tracks.size(); }
    // After the last chunk; the builder is spent afterwards.
    MidiFileImport finishFile();

private:
    struct OpenNote {
        std::int64_t sourceStart = 0;
        std::int32_t velocity = 0;
    };
    struct TimedEvent {
        std::int64_t sourceTick = 0;
        std::int32_t chunkIndex = 0;
        double bpm = 0.0;
        std::int32_t numerator = 4;
        std::int32_t denominator = 4;
    };

    Track& importTrackFor(std::int32_t key);
    void addImportedNote(std::int32_t key, std::int32_t pitch, std::int64_t sourceStart, std::int64_t sourceEnd,
                         std::int32_t velocity);
    void countMaterial(const char* refusal);

    std::int32_t division_;
    std::uint64_t materialCount_ = 0;
    std::vector<TimedEvent> tempoEvents_;
    std::vector<TimedEvent> meterEvents_;
    MidiImportWarnings warnings_;
    MidiFileImport result_;

    // Per chunk.
    std::int32_t chunkIndex_ = 0;
    std::map<std::int32_t, Track> chunkTracks_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::deque<OpenNote>> openNotes_;
    std::map<std::int32_t, AutomationLane> chunkBends_;
    std::map<std::int32_t, bool> programAssigned_;
};

} // namespace velmora
