/*
 * Counts the text that a track's notes and controllers take in several sections of the project
 * text, without writing it. Each function first asks the list for sizes kept earlier, walks the
 * list only when a slot has none, and then keeps the new totals under the same slot numbers. The
 * writers in pattern_records.cpp add some of these totals in place of the fields, so a field added
 * there must be added to the matching sum here.
 */
#include "project_format/list_sizes.h"

#include "project_format/project_text_encoding.h"

namespace velmora {

// Field by field as track_records.cpp and pattern_records.cpp write them.
NoteListSizes noteListSizes(const CopyOnWriteList<Note>& notes) noexcept
{
    NoteListSizes sizes;
    if (notes.recallDerived(0, sizes.records) && notes.recallDerived(1, sizes.eventFields)
        && notes.recallDerived(2, sizes.chanceSeeds))
        return sizes;
    // An earlier slot may have been filled before a later one failed, and the sums below add to
    // what is there, so they must start at zero.
    sizes = {};
    for (const Note& note : notes) {
        sizes.records += recordStartSize("note") + integerFieldSize(note.startTick) + integerFieldSize(note.lengthTicks)
            + integerFieldSize(note.pitch) + integerFieldSize(note.velocity) + booleanFieldSize
            + textFieldSize(note.regionId);
        sizes.eventFields += textFieldSize(note.id) + floatFieldSize(note.probability) + integerFieldSize(note.ratchets)
            + integerFieldSize(note.swingDelayTicks);
        sizes.chanceSeeds += unsignedFieldSize(static_cast<std::uint32_t>(note.chanceSeed)); // stored unsigned
    }
    notes.keepDerived(0, sizes.records);
    notes.keepDerived(1, sizes.eventFields);
    notes.keepDerived(2, sizes.chanceSeeds);
    return sizes;
}

ControllerListSizes controllerListSizes(const CopyOnWriteList<ControllerEvent>& controllers) noexcept
{
    ControllerListSizes sizes;
    if (controllers.recallDerived(0, sizes.records) && controllers.recallDerived(1, sizes.identities))
        return sizes;
    sizes = {};
    for (const ControllerEvent& event : controllers) {
        sizes.records += recordStartSize("controller") + integerFieldSize(event.tick)
            + integerFieldSize(event.controller) + integerFieldSize(event.value) + textFieldSize(event.regionId);
        sizes.identities += textFieldSize(event.id);
    }
    controllers.keepDerived(0, sizes.records);
    controllers.keepDerived(1, sizes.identities);
    return sizes;
}

} // namespace velmora
