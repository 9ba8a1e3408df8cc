#pragma once

// Kept envelope curves the whole program shares: one table per constant and
// length serves every instrument that asks for it, so that many instruments
// playing one sound read one table, which stays in the cache, instead of one
// table each. A renderer holds the set while it reads (never waiting: while
// another thread holds it, the renderer reads its own instrument's curves).
// Eight tables, made when the program starts; a table goes over to another
// constant and length only once nobody has asked for its own for a while.
// A thread that renders beside others (a track worker) may bind a set of its
// own: its renderers read that one and leave the program's set to the rest, so
// that no renderer falls back to working out its own curves while another
// thread holds the set (the values are the same bits whichever table keeps them).
// Audio thread: no allocation, no lock, no waiting.

#include "instruments/voices/envelope_curve.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace velmora {

class SharedEnvelopeCurves {
public:
    static constexpr int tables = 8;
    // Lookups after which a table nobody asked for may go to another curve.
    static constexpr std::uint64_t idleLookups = 4096;

    // The table of this curve, or null when every table is in recent use.
    EnvelopeCurve* find(double constant, double length) noexcept;

    // The calling thread's renderers read `set` from now on (null: the program's set
    // again). A set is made off the audio thread and outlives its binding.
    static void bindToThisThread(SharedEnvelopeCurves* set) noexcept;

private:
    friend class SharedEnvelopeCurvesHold;
    struct Slot {
        EnvelopeCurve curve;
        std::uint64_t lastLookup = 0;
        bool used = false;
    };
    std::array<Slot, tables> slots;
    std::uint64_t lookups = 0;
    std::atomic<bool> held{false};
};

// The thread's own set, else the program's set for as long as this lives, when no
// other thread holds it.
class SharedEnvelopeCurvesHold {
public:
    SharedEnvelopeCurvesHold() noexcept;
    ~SharedEnvelopeCurvesHold();
    SharedEnvelopeCurvesHold(const SharedEnvelopeCurvesHold&) = delete;
    SharedEnvelopeCurvesHold& operator=(const SharedEnvelopeCurvesHold&) = delete;

    // The shared table of this curve, else `own`.
    EnvelopeCurve* find(double constant, double length, EnvelopeCurve* own) noexcept;

private:
    SharedEnvelopeCurves* set = nullptr;
    bool program = false; // the program's set, held by this
};

} // namespace velmora
