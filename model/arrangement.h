#pragma once

// The arrangement records of a song: settings, sections, chords, tempo and
// meter points, markers, the loop range and the generation history.
// Plain values; the validating code checks their ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Transition from one tempo point to the next (stored as int32 in TempoPoint::curve).
enum class TempoCurve : std::int32_t { Step = 0, Linear = 1, Smooth = 2 };

struct TempoRamp {
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double startBpm = 0.0;
    double endBpm = 0.0;

    bool operator==(const TempoRamp&) const = default;
};

struct TempoPoint {
    std::int64_t tick = 0;
    // A zero tempo would divide by zero wherever someone forgets to fill it in.
    double bpm = 120.0;
    std::int32_t curve = static_cast<std::int32_t>(TempoCurve::Step);
    std::optional<TempoRamp> ramp; // absent: the ramp runs from this point to the next

    bool operator==(const TempoPoint&) const = default;
};

// One meter change; also the element of a pattern's own meter list.
struct MeterPoint {
    std::int64_t tick = 0;
    std::int32_t numerator = 4; // beats per bar
    std::int32_t denominator = 4; // note value of a beat
    std::vector<std::int32_t> beatGroups; // empty = no grouping

    bool operator==(const MeterPoint&) const = default;
};

struct Section {
    std::string id;
    std::string name;
    std::int32_t kind = 1; // 0 to 6
    std::int32_t startBar = 0; // counted from 0
    std::int32_t barCount = 8;
    float energy = 0.6f;
    bool locked = false;
    // Negative = not anchored (the start follows startBar). Tick 0 is a real
    // anchor, so an unset section must not default to it.
    std::int64_t anchorStartTick = -1;
    std::int64_t anchorLengthTicks = 0;

    bool operator==(const Section&) const = default;
};

struct Chord {
    std::int32_t bar = 0;
    std::int32_t rootPitchClass = 0;
    std::string symbol;
    std::vector<std::int32_t> pitches;
    std::int64_t anchorTick = -1; // negative = not anchored (the start follows bar)

    bool operator==(const Chord&) const = default;
};

struct GenerationRecord {
    std::string model;
    std::string prompt;
    std::string summary;

    bool operator==(const GenerationRecord&) const = default;
};

struct Marker {
    std::string id;
    std::string name;
    std::int64_t tick = 0;
    std::uint32_t color = 0; // 0xRRGGBB

    bool operator==(const Marker&) const = default;
};

struct TimelineLoopRange {
    std::int64_t start = 0;
    std::int64_t end = 0; // exclusive

    bool operator==(const TimelineLoopRange&) const = default;
};

struct SongSettings {
    std::uint64_t seed = 20260911;
    double baseTempo = 120.0;
    std::int32_t keyPitchClass = 9; // 0 = C … 11 = B
    bool minor = true;
    bool modeFlag = false;
    float energy = 0.7f;
    float density = 0.65f;
    float variation = 0.45f;
    float swing = 0.05f;
    float tightness = 0.85f;
    float melodicComplexity = 0.5f;
    float harmonicComplexity = 0.5f;
    float repetition = 0.5f;
    std::string style = "Modern synth-pop";
    std::string prompt;
    std::int32_t scale = -1; // -1 = none stored; the scale then follows `minor`

    bool operator==(const SongSettings&) const = default;
    // The scale in force and its edit are free functions of the scale table
    // (patterns/scales.h).
};

} // namespace velmora
