// libFuzzer target for recording state validation: the input steers a few edits
// of a valid state (fields set to edge values, identities swapped, records
// removed, repeated or reordered). Validation must either refuse with a
// RecordingStateError, which the document writer repeats word for word, or
// accept, and then the document must read back to the canonical state and
// write again to the same bytes.

#include "recording_store/state/recording_order.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {
using namespace velmora;

// Ends the process so that libFuzzer keeps the input; the handlers for RecordingStateError below
// cannot swallow it.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "Recording state invariant broken: %s\n", what);
    std::abort();
}

// Every field of the state, gathered afresh before each edit (lists may move).
struct Slots {
    // These are pointers into the state itself, so a write through one edits the state. Erasing,
    // appending or resetting can leave some of them dangling, which is why a Slots value must not
    // outlive the edit it was gathered for.
    std::vector<std::string*> texts;
    std::vector<std::optional<std::string>*> optionalTexts;
    std::vector<std::uint64_t*> wide;
    std::vector<std::uint32_t*> narrow;
    // Setters instead of pointers, because the enum types differ and could not share one vector.
    std::vector<std::function<void(std::uint32_t)>> enums;
    std::vector<std::optional<RecordingAbsoluteTime>*> anchors;
    std::vector<bool*> flags;
    // Each list edit: 0 erase, 1 repeat, 2 swap; the two numbers pick elements.
    std::vector<std::function<void(int, std::size_t, std::size_t)>> lists;
};

// Wraps one list of any element type in a closure, so that lists of different records can be
// picked from a single vector. The closure holds the list by reference, so the state must stay
// alive and in place while the slots are used.
template <class T>
void addList(Slots& slots, std::vector<T>& list)
{
    slots.lists.push_back([&list](int operation, std::size_t first, std::size_t second) {
        // Without this the remainders below would divide by zero.
        if (list.empty())
            return;
        // Folds any number into a valid index: with three elements, 5 picks element 2 and 3 picks
        // element 0.
        first %= list.size();
        second %= list.size();
        if (operation == 0)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(first));
        else if (operation == 1)
            list.push_back(list[first]);
        else
            std::swap(list[first], list[second]);
    });
}

template <class Enum>
void addEnum(Slots& slots, Enum& value)
{
    // The cast does not check that an enumerator exists for the number, so validation may be
    // handed enum values that have no name.
    slots.enums.push_back([&value](std::uint32_t number) { value = static_cast<Enum>(number); });
}

// Walks the state and records where each editable value lives. The order of insertion fixes which
// index reaches which field, so reordering these lines changes what an existing corpus input does,
// though not whether it is valid.
Slots gather(RecordingState& state)
{
    Slots slots;
    // These three are present in any state, so texts is never empty and the index draws that use
    // size() - 1 on it cannot wrap around.
    slots.texts = {&state.documentId, &state.generationId, &state.baseSha256};
    slots.wide.push_back(&state.serial);
    // The six top-level lists are registered even when they hold nothing, so slots.lists always
    // has an entry to pick.
    addList(slots, state.audioSources);
    addList(slots, state.midiSources);
    addList(slots, state.groups);
    addList(slots, state.takes);
    addList(slots, state.lanes);
    addList(slots, state.comps);
    for (RecordingAudioSource& source : state.audioSources) {
        slots.texts.insert(slots.texts.end(), {&source.id, &source.assetId, &source.name, &source.sha256});
        addEnum(slots, source.sampleFormat);
        slots.narrow.insert(slots.narrow.end(), {&source.sampleRate, &source.channels});
        slots.wide.insert(slots.wide.end(), {&source.frameCount, &source.byteCount});
    }
    for (RecordingMidiSource& source : state.midiSources)
        slots.texts.insert(slots.texts.end(), {&source.id, &source.name, &source.projectSha256});
    for (RecordingGroup& group : state.groups) {
        slots.texts.insert(slots.texts.end(), {&group.id, &group.name});
        addEnum(slots, group.kind);
        addEnum(slots, group.unit);
        // The ids inside the list are edited as texts, and the list itself is registered next, so
        // both a changed reference and a missing or repeated one can occur.
        for (std::string& track : group.destinationTrackIds)
            slots.texts.push_back(&track);
        addList(slots, group.destinationTrackIds);
        slots.narrow.push_back(&group.sampleRate);
        slots.wide.insert(slots.wide.end(), {&group.startTick, &group.length});
        slots.anchors.push_back(&group.absoluteStart);
        // The numerator and denominator exist only while the optional holds a value. The optional
        // itself is registered above in either case, so an edit can also create or remove the
        // whole time.
        if (group.absoluteStart)
            slots.wide.insert(slots.wide.end(), {&group.absoluteStart->numerator, &group.absoluteStart->denominator});
        for (RecordingPass& pass : group.passes)
            slots.texts.insert(slots.texts.end(), {&pass.id, &pass.name, &pass.captureId});
        addList(slots, group.passes);
        for (std::string& lane : group.laneIds)
            slots.texts.push_back(&lane);
        addList(slots, group.laneIds);
        for (std::string& comp : group.compIds)
            slots.texts.push_back(&comp);
        addList(slots, group.compIds);
        slots.optionalTexts.push_back(&group.activeCompId);
    }
    for (RecordingTake& take : state.takes) {
        // A take holds one of two alternatives. If it is not audio, std::get below must find the
        // MIDI one, or it throws.
        if (auto* audio = std::get_if<RecordingAudioTake>(&take)) {
            slots.texts.insert(slots.texts.end(), {&audio->id, &audio->audioSourceId});
            slots.wide.insert(slots.wide.end(), {&audio->sourceStartFrame, &audio->frameCount});
        } else {
            auto& midi = std::get<RecordingMidiTake>(take);
            slots.texts.insert(slots.texts.end(), {&midi.id, &midi.midiSourceId, &midi.sourceTrackId});
            slots.wide.insert(slots.wide.end(), {&midi.sourceStartTick, &midi.lengthTick});
        }
    }
    for (RecordingLane& lane : state.lanes) {
        slots.texts.insert(slots.texts.end(),
                           {&lane.id, &lane.groupId, &lane.passId, &lane.destinationTrackId, &lane.takeId, &lane.name});
        slots.flags.push_back(&lane.collapsed);
    }
    for (RecordingComp& comp : state.comps) {
        slots.texts.insert(slots.texts.end(), {&comp.id, &comp.groupId, &comp.name});
        // Segments, transitions and materialized targets can each be removed, repeated or swapped
        // on their own, which can leave a transition naming a segment that is no longer there.
        addList(slots, comp.segments);
        addList(slots, comp.transitions);
        addList(slots, comp.materialized);
        for (RecordingCompSegment& segment : comp.segments) {
            slots.texts.push_back(&segment.id);
            // Registered as an optional, so the pass can be dropped altogether as well as renamed.
            slots.optionalTexts.push_back(&segment.passId);
            slots.wide.insert(slots.wide.end(), {&segment.start, &segment.end, &segment.sourceStart});
        }
        for (RecordingCompTransition& transition : comp.transitions) {
            slots.texts.insert(slots.texts.end(),
                               {&transition.id, &transition.leftSegmentId, &transition.rightSegmentId});
            slots.wide.insert(slots.wide.end(), {&transition.boundary, &transition.lengthFrames});
            addEnum(slots, transition.curve);
        }
        for (RecordingMaterializedTarget& target : comp.materialized) {
            slots.texts.insert(slots.texts.end(), {&target.trackId, &target.id});
            addEnum(slots, target.kind);
        }
    }
    return slots;
}

// A coin flip chooses between the table and an arbitrary number. Random 64-bit values would seldom
// land on a limit, while the table alone would reach nothing else.
std::uint64_t edgeWide(FuzzedDataProvider& input)
{
    // Many entries come in neighbouring groups, such as 239, 240, 241 or 115,199,999 to
    // 115,200,001, so that a comparison that is off by one shows up.
    static constexpr std::uint64_t values[] = {0,
                                               1,
                                               2,
                                               239,
                                               240,
                                               241,
                                               480,
                                               7'680,
                                               47'760,
                                               48'000,
                                               48'240,
                                               96'000,
                                               96'001,
                                               100'000,
                                               104'000,
                                               200'000,
                                               200'001,
                                               345'600'000,
                                               345'600'001,
                                               115'199'999,
                                               115'200'000,
                                               115'200'001,
                                               4'294'967'295ULL,
                                               4'294'967'296ULL,
                                               17'179'869'184ULL,
                                               9'007'199'254'740'991ULL,
                                               9'007'199'254'740'992ULL,
                                               UINT64_MAX};
    if (input.ConsumeBool())
        return input.PickValueInArray(values);
    return input.ConsumeIntegral<std::uint64_t>();
}

std::uint32_t edgeNarrow(FuzzedDataProvider& input)
{
    // The pairs 7,999 and 8,000, and 192,000 and 192,001, step across a boundary by one.
    static constexpr std::uint32_t values[] = {0, 1, 2, 3, 7'999, 8'000, 44'100, 48'000, 192'000, 192'001, UINT32_MAX};
    if (input.ConsumeBool())
        return input.PickValueInArray(values);
    return input.ConsumeIntegral<std::uint32_t>();
}

// Another text of the state (to make references and collisions), or an edge text.
std::string edgeText(FuzzedDataProvider& input, const Slots& slots)
{
    // Picks one of five sources with equal weight as long as input bytes remain; a spent provider
    // returns the lowest value and so case 0.
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        // Returns a copy of a text already in the state, which can make two ids collide or turn a
        // reference towards a record of another kind.
        return *slots.texts[input.ConsumeIntegralInRange<std::size_t>(0, slots.texts.size() - 1)];
    case 1: {
        // Mixes empty and short texts, track names and id-shaped texts. The last two entries are
        // not well-formed UTF-8.
        static const char* const texts[] = {"",
                                            "x",
                                            "track-a",
                                            "track-b",
                                            "track-m",
                                            "track-x",
                                            "00000000-0000-0000-0000-000000000000",
                                            "00000000-0000-4000-8000-00000000001F",
                                            "\xC3",
                                            "\xED\xA0\x80"};
        return input.PickValueInArray(texts);
    }
    case 2:
        // Eleven possible lengths, 1,020 to 1,030 bytes, so a length limit inside that span is met
        // from both sides.
        return std::string(input.ConsumeIntegralInRange<std::size_t>(1'020, 1'030), 'n');
    case 3:
        // Built by count, because a string made from a C literal would stop at the zero byte and
        // come out empty.
        return std::string(1, '\0');
    default:
        return input.ConsumeRandomLengthString(48);
    }
}

// Makes one edit. The slots are gathered anew on each call, because the edit before may have moved
// or removed what the old pointers referred to.
void edit(FuzzedDataProvider& input, RecordingState& state)
{
    const Slots slots = gather(state);
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        *slots.texts[input.ConsumeIntegralInRange<std::size_t>(0, slots.texts.size() - 1)] = edgeText(input, slots);
        break;
    case 1:
        // The right side of an assignment is evaluated first, so the new value is taken from the
        // input before the index of the slot that receives it.
        if (!slots.wide.empty())
            *slots.wide[input.ConsumeIntegralInRange<std::size_t>(0, slots.wide.size() - 1)] = edgeWide(input);
        break;
    case 2:
        if (!slots.narrow.empty())
            *slots.narrow[input.ConsumeIntegralInRange<std::size_t>(0, slots.narrow.size() - 1)] = edgeNarrow(input);
        break;
    case 3:
        // Unlike texts and lists, enums exist only inside records. Once those have been erased the
        // vector may be empty, and size() - 1 would wrap to a huge index.
        if (!slots.enums.empty())
            slots.enums[input.ConsumeIntegralInRange<std::size_t>(0, slots.enums.size() - 1)](
                input.ConsumeIntegralInRange<std::uint32_t>(0, 5));
        break;
    case 4:
        if (!slots.optionalTexts.empty()) {
            auto& target =
                *slots.optionalTexts[input.ConsumeIntegralInRange<std::size_t>(0, slots.optionalTexts.size() - 1)];
            // Either clears the optional or fills it, so an absent value can become present and
            // the other way round.
            if (input.ConsumeBool())
                target.reset();
            else
                target = edgeText(input, slots);
        }
        break;
    case 5:
        if (!slots.anchors.empty()) {
            auto& anchor = *slots.anchors[input.ConsumeIntegralInRange<std::size_t>(0, slots.anchors.size() - 1)];
            // A reset leaves the numerator and denominator pointers in slots.wide dangling. That
            // does no harm, because nothing reads them before this call returns and drops the
            // slots.
            if (input.ConsumeBool())
                anchor.reset();
            else
                anchor = RecordingAbsoluteTime{edgeWide(input), edgeWide(input)};
        }
        break;
    case 6:
        if (!slots.flags.empty()) {
            bool& flag = *slots.flags[input.ConsumeIntegralInRange<std::size_t>(0, slots.flags.size() - 1)];
            flag = !flag;
        }
        break;
    default:
        // The two 16-bit numbers may exceed the list's size; the closure made by addList reduces
        // them, and does nothing if the list is empty.
        slots.lists[input.ConsumeIntegralInRange<std::size_t>(0, slots.lists.size() - 1)](
            input.ConsumeIntegralInRange(0, 2), input.ConsumeIntegral<std::uint16_t>(),
            input.ConsumeIntegral<std::uint16_t>());
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Starting from a complete state lets a few edits reach the deeper rules, which random bytes
    // would hardly get to.
    RecordingState state = fixtures::makeRecordingState();
    // An empty input yields 0 here, so the untouched fixture is itself put through all the checks
    // below.
    const int edits = input.ConsumeIntegralInRange(0, 6);
    // Once the bytes are used up each draw returns its minimum, so further edits would only repeat
    // the same one; the loop stops instead.
    for (int i = 0; i < edits && input.remaining_bytes() > 0; ++i)
        edit(input, state);

    // Stays empty when validation accepts. The outcome is only noted here, because the writer has
    // to be tried in both cases.
    std::string refusal;
    try {
        validateRecordingState(state);
    } catch (const RecordingStateError& error) {
        refusal = error.what();
    }

    std::string text;
    try {
        text = writeRecordingStateDocument(state);
    } catch (const RecordingStateError& error) {
        // Catches two faults: the writer refusing what validation accepted, where refusal is still
        // empty, and both refusing but with different words.
        if (refusal.empty() || refusal != error.what())
            broken("the writer refused differently from validation");
        return 0;
    }
    // Reached only when the writer succeeded, so a noted refusal means that the two disagree.
    if (!refusal.empty())
        broken("the writer wrote a state that validation refuses");

    // Edits may have left lists in another order, while the reader returns the canonical one.
    // Comparing with the raw state would report a harmless swap, so a canonical copy is used and
    // the edited state stays as it was.
    RecordingState expected = state;
    canonicalizeRecordingState(expected);
    const RecordingState read = readRecordingStateDocument(text);
    if (!(read == expected))
        broken("the document read back differs from the canonical state");
    // The state read back must yield the very same bytes, so saving an unchanged document does not
    // alter it.
    if (writeRecordingStateDocument(read) != text)
        broken("the document written again differs");
    return 0;
}
