/*
 * Hands out kept curves to renderers on request. A hold picks its set when it is built: the one
 * bound to its thread, else the program's set if its flag was free, else none. Its find then asks
 * that set and falls back to the caller's own curve.
 */
#include "instruments/voices/shared_envelope_curves.h"

namespace velmora {
namespace {

SharedEnvelopeCurves sharedCurves; // made when the program starts, never on the audio thread
thread_local SharedEnvelopeCurves* threadCurves = nullptr;

} // namespace

EnvelopeCurve* SharedEnvelopeCurves::find(double constant, double length) noexcept
{
    ++lookups;
    Slot* idlest = &slots[0];
    for (Slot& slot : slots) {
        if (slot.used && slot.curve.keeps(constant, length)) {
            slot.lastLookup = lookups;
            return &slot.curve;
        }
        if (!slot.used || (idlest->used && slot.lastLookup < idlest->lastLookup))
            idlest = &slot;
    }
    // Refused lookups count too, so a full set still ages: last asked for at 1000, a table is
    // refused at lookup 5000 (4000 apart) and handed over at 5096.
    if (idlest->used && lookups - idlest->lastLookup < idleLookups)
        return nullptr;
    idlest->used = true;
    idlest->lastLookup = lookups;
    idlest->curve.keep(constant, length);
    return &idlest->curve;
}

void SharedEnvelopeCurves::bindToThisThread(SharedEnvelopeCurves* set) noexcept
{
    threadCurves = set;
}

SharedEnvelopeCurvesHold::SharedEnvelopeCurvesHold() noexcept
{
    if (threadCurves != nullptr) {
        set = threadCurves;
    } else if (!sharedCurves.held.exchange(true, std::memory_order_acquire)) {
        set = &sharedCurves;
        program = true;
    }
}

SharedEnvelopeCurvesHold::~SharedEnvelopeCurvesHold()
{
    if (program)
        set->held.store(false, std::memory_order_release);
}

EnvelopeCurve* SharedEnvelopeCurvesHold::find(double constant, double length, EnvelopeCurve* own) noexcept
{
    if (set == nullptr || own == nullptr)
        return own;
    EnvelopeCurve* shared = set->find(constant, length);
    return shared != nullptr ? shared : own;
}

} // namespace velmora
