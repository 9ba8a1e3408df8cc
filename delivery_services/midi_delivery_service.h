#pragma once

// A MIDI export in two phases: prepare (job thread) checks the destination, stages a
// private folder beside it and lets the writer fill it; publish (message thread)
// moves the result into place with renames that never replace, parking displaced
// files until the move succeeded and rolling back when a step fails. Dropping an
// unpublished delivery removes its staging.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "midi_files/standard_midi_file_writer.h"

namespace velmora {

struct Song;

struct MidiDeliveryPlan {
    std::shared_ptr<const Song> song;
    std::int32_t kind = 0; // 0 one MIDI file with its manifest, 1 a folder of MIDI stems
    MidiExportRange range;
};

// Formats: 0 the whole song, 1 stems, 2 one track, 3 one section, 4 one section
// rebased. std::invalid_argument for an unknown format, track or section.
std::shared_ptr<MidiDeliveryPlan> makeMidiDeliveryPlan(const Song& song, std::uint32_t format, std::int32_t trackIndex,
                                                       std::int32_t sectionIndex);

// Process id, steady-clock nanoseconds and a process-wide sequence number.
std::string makeMidiDeliveryIdentifier();

struct MidiDestinationFingerprint {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t fileIndex = 0;
    std::int32_t type = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const MidiDestinationFingerprint&) const = default;
};

// Without following links; a missing path is "not existing", any other failure
// throws std::system_error "Inspect MIDI destination".
MidiDestinationFingerprint inspectMidiDestination(const std::filesystem::path& path);

class PreparedMidiDelivery {
public:
    struct Impl;
    explicit PreparedMidiDelivery(std::unique_ptr<Impl> implementation);
    ~PreparedMidiDelivery();
    PreparedMidiDelivery(const PreparedMidiDelivery&) = delete;
    PreparedMidiDelivery& operator=(const PreparedMidiDelivery&) = delete;

    // Message thread, once.
    void publish();
    const std::filesystem::path& destination() const;

private:
    std::unique_ptr<Impl> impl;
};

struct MidiDeliveryResult {
    std::int32_t status = 0; // 0 prepared, 1 cancelled, 2 failed
    std::shared_ptr<PreparedMidiDelivery> prepared;
    std::string message;
};

class MidiDeliveryService {
public:
    using Writer = std::function<void(const MidiDeliveryPlan&, const std::filesystem::path&)>;

    // Writes stems with writeMidiStems, one file with writeMidiWithManifest.
    MidiDeliveryService();
    explicit MidiDeliveryService(Writer writer);

    // Never throws for a failure of the delivery: it becomes the result.
    MidiDeliveryResult prepare(std::shared_ptr<MidiDeliveryPlan> plan, const std::filesystem::path& destination,
                               const std::string& identifier, const std::function<bool()>& cancelled,
                               const std::function<void(double)>& progress) const;

private:
    Writer writer;
};

} // namespace velmora
