#pragma once

// The sizes the project text gives the long lists of a track, for counting the text
// without writing it. Several sections write fields of the same notes and controllers;
// one pass over each list counts them all, and the counting buffer remembers the
// sizes of the later sections until they are written.

#include <cstdint>
#include <vector>

#include "model/note.h"
#include "model/copy_on_write_list.h"

namespace velmora {

class ProjectSizeBuffer;

struct NoteListSizes {
    std::uint64_t records = 0; // the "note" records of the track section
    std::uint64_t eventFields = 0; // identity, probability, ratchets and swing of the event records
    std::uint64_t chanceSeeds = 0; // the stored chance seeds of the performance records
};

struct ControllerListSizes {
    std::uint64_t records = 0; // the "controller" records of the track section
    std::uint64_t identities = 0; // the identities of the event records
};

// A shared list keeps its sizes (its derived slots 0 to 2), so the proof every
// commit runs counts again only the lists an edit changed.
NoteListSizes noteListSizes(const CopyOnWriteList<Note>& notes) noexcept;
ControllerListSizes controllerListSizes(const CopyOnWriteList<ControllerEvent>& controllers) noexcept;

// What a later section of the same text writes of a list, counted with the list's
// first section, by the list's address.
enum class ListPart : int { NoteEventFields, ChanceSeeds, ControllerIdentities };

} // namespace velmora
