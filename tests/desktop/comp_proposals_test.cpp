/*
 * Checks how captured takes become comp proposals, first for each group and then across all armed
 * tracks. CapturedTake turns pass shapes into a request and a grouped recording state, choosing a
 * pass per group with selectTakeGroupPass and adding its comp with proposeGroupComp.
 * planTakeGroups then gets the result and the request together, and the tests read back its return
 * value, the warnings, the proposed comp ids and the comps left in the state. Other tests call the
 * selection and proposal steps directly, or spoil a finished take to provoke a refusal.
 */
#include "desktop/takes/comps/comp_proposals.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

// With passTicks covering two bars, startTick is one bar into the song. A pass lasts 8 beats,
// which is 4 seconds or 192,000 frames.
constexpr std::int64_t startTick = 3'840;
constexpr std::uint64_t passFrames = 192'000; // two bars at 120 BPM and 48 kHz
constexpr std::int64_t passTicks = 7'680;

// One pass of one destination: its share of the pass (1.0 reached the loop end).
struct PassShape {
    std::uint32_t index;
    double share;
    bool hasEvents = true;
};

// A captured take on audio track "audio-1" and MIDI track "midi-1", grouped the way
// publication groups it: one pass per index, one proposal per group.
struct CapturedTake {
    TakePublicationRequest request;
    CapturedTakeGroups result;
    RecordingIdentities identities;
    std::map<std::string, std::vector<std::string>> passIds; // by group id

    CapturedTake(const std::vector<PassShape>& audio, const std::vector<PassShape>& midi)
    {
        request.audioDestinations = {"audio-1"};
        request.midiDestinations = {"midi-1"};
        for (const PassShape& shape : audio) {
            RecordedAudioPass pass;
            pass.trackId = "audio-1";
            pass.passIndex = shape.index;
            // The shares used here, 0.25, 0.5 and 1.0, are exact in binary, so the cast loses
            // nothing and the comparison with 1.0 is reliable. A share of 0.5 gives 96,000 frames
            // and 3,840 ticks.
            pass.length = static_cast<std::int64_t>(passFrames * shape.share);
            // Passes lie end to end in the source and on the clock, while the start tick stays the
            // same because a loop returns to it. Index 1 starts at source frame 192,000 and clock
            // 193,000, and with a share of 0.5 it ends at clock 289,000.
            pass.sourceOffset = static_cast<std::int64_t>(shape.index * passFrames);
            pass.startClock = 1'000 + shape.index * passFrames;
            pass.endClock = pass.startClock + static_cast<std::uint64_t>(pass.length);
            pass.startTick = startTick;
            pass.endTick = startTick + static_cast<std::int64_t>(passTicks * shape.share);
            pass.complete = shape.share == 1.0;
            request.audioPasses.push_back(pass);
        }
        for (const PassShape& shape : midi) {
            MidiTakePass take;
            take.trackId = "midi-1";
            take.passIndex = static_cast<std::int32_t>(shape.index);
            take.startClock = 1'000 + shape.index * passFrames;
            take.endClock = take.startClock + static_cast<std::uint64_t>(passFrames * shape.share);
            take.startTick = startTick;
            take.endTick = startTick + static_cast<std::int64_t>(passTicks * shape.share);
            take.complete = shape.share == 1.0;
            // The take joins the request even without a note, so the planner can see a pass in
            // which the MIDI track was armed but recorded nothing.
            if (shape.hasEvents)
                take.recorded.notes.push_back(Note{startTick, 240});
            request.midiTakes.push_back(take);
        }
        result.session = std::make_shared<RecordingSessionState>();
        RecordingState state;
        state.documentId = identities.fresh();
        state.generationId = identities.fresh();
        state.baseSha256 = std::string(64, '0');
        const std::string capture = identities.fresh();
        // Audio goes first, so groups.front() is the audio group whenever audio shapes were given;
        // the length check in the plan test depends on that.
        if (!audio.empty())
            addAudioGroup(state, capture);
        // Without this condition a MIDI track with no events would still get a group, one with no
        // passes at all.
        if (std::any_of(midi.begin(), midi.end(), [](const PassShape& s) { return s.hasEvents; }))
            addMidiGroup(state, capture);
        result.session->state = std::move(state);
        result.hasSources = true;
    }

    void addAudioGroup(RecordingState& state, const std::string& capture)
    {
        // Mono 32-bit float takes four bytes a frame, hence the last figure. The source holds
        // eight passes, so an index above 7 would point beyond its end.
        RecordingAudioSource source{identities.fresh(),
                                    "asset-1",
                                    "Input A",
                                    std::string(64, 'a'),
                                    RecordingSampleFormat::f32le,
                                    48'000,
                                    1,
                                    8 * passFrames,
                                    8 * passFrames * 4};
        state.audioSources.push_back(source);
        RecordingGroup group{identities.fresh(), "Recorded audio takes", RecordingGroupKind::audio,
                             {"audio-1"},        RecordingUnit::frames,  48'000,
                             startTick};
        std::vector<std::vector<TakePassPart>> parts;
        // Each round appends one pass and one part, so position i in parts describes the pass at
        // position i in group.passes. finishGroup hands both lists on in this order.
        for (const RecordedAudioPass& pass : request.audioPasses) {
            const std::string name = "Take " + std::to_string(pass.passIndex + 1) + (pass.complete ? "" : " (partial)");
            group.passes.push_back({identities.fresh(), name, capture});
            const std::string take = identities.fresh(), lane = identities.fresh();
            state.takes.push_back(RecordingAudioTake{take, source.id, static_cast<std::uint64_t>(pass.sourceOffset),
                                                     static_cast<std::uint64_t>(pass.length)});
            state.lanes.push_back({lane, group.id, group.passes.back().id, "audio-1", take, name});
            group.laneIds.push_back(lane);
            parts.push_back({{"audio-1", static_cast<std::uint64_t>(pass.length), pass.complete}});
        }
        finishGroup(state, group, parts);
    }

    void addMidiGroup(RecordingState& state, const std::string& capture)
    {
        RecordingGroup group{identities.fresh(), "Recorded MIDI takes", RecordingGroupKind::midi,
                             {"midi-1"},         RecordingUnit::ticks,  0,
                             startTick};
        std::vector<std::vector<TakePassPart>> parts;
        for (const MidiTakePass& take : request.midiTakes) {
            // Skipped passes leave no gap in parts, so position and pass index can differ: if only
            // index 1 had events, it would sit at position 0 yet still be named Take 2.
            if (!hasMidiEvents(take))
                continue;
            const std::string name = "Take " + std::to_string(take.passIndex + 1) + (take.complete ? "" : " (partial)");
            group.passes.push_back({identities.fresh(), name, capture});
            const std::string source = identities.fresh(), id = identities.fresh(), lane = identities.fresh();
            state.midiSources.push_back(
                {source, "Recorded MIDI pass " + std::to_string(take.passIndex + 1), std::string(64, 'b')});
            const auto length = static_cast<std::uint64_t>(take.endTick - take.startTick);
            state.takes.push_back(
                RecordingMidiTake{id, source, "midi-1", static_cast<std::uint64_t>(startTick), length});
            state.lanes.push_back({lane, group.id, group.passes.back().id, "midi-1", id, name});
            group.laneIds.push_back(lane);
            parts.push_back({{"midi-1", length, take.complete}});
        }
        finishGroup(state, group, parts);
    }

    void finishGroup(RecordingState& state, RecordingGroup& group, const std::vector<std::vector<TakePassPart>>& parts)
    {
        // Chooses a pass for this group alone, without regard to the other group; the linked
        // choice comes later from planTakeGroups.
        const auto selection = selectTakeGroupPass(parts, group.destinationTrackIds);
        group.length = selection ? selection->length : 0;
        std::vector<std::string> ids;
        for (const RecordingPass& pass : group.passes)
            ids.push_back(pass.id);
        passIds[group.id] = ids;
        proposeGroupComp(state, group, selection, ids, identities, result);
        // The planner expects each listed id to have its group in the state, so these two
        // additions belong together.
        result.groupIds.push_back(group.id);
        state.groups.push_back(group);
    }

    // "<comp name> on <pass name>" for each group's proposal, in group order.
    std::vector<std::string> proposals() const
    {
        std::vector<std::string> texts;
        const RecordingState& state = *result.session->state;
        // Follows group order rather than comp order, which keeps the audio text first. Each comp
        // must have at least one segment for front(); if that segment's pass is not in the group,
        // the text says silence.
        for (const RecordingGroup& group : state.groups)
            for (const RecordingComp& comp : state.comps)
                if (comp.groupId == group.id) {
                    std::string pass = "silence";
                    for (const RecordingPass& p : group.passes)
                        if (comp.segments.front().passId == p.id)
                            pass = p.name;
                    texts.push_back(comp.name + " on " + pass);
                }
        return texts;
    }
};

const std::string noCommonPass = "No pass contains all armed audio and MIDI destinations. All captured originals are "
                                 "retained; no incomplete group was made audible.";
const std::string tails = "No complete pass contains every armed destination. The comp uses only their latest "
                          "common recorded range; longer source tails remain retained.";

// Tracks are judged together: a complete pass shared by every destination beats a later incomplete
// one, and a partial pass is used only when no complete one is shared.
TEST(CompProposals, LinkedPlanProposesTheLatestPassEveryDestinationRecorded)
{
    struct Case {
        const char* name;
        std::vector<PassShape> audio, midi;
        bool materialise;
        std::vector<std::string> proposals;
        std::vector<std::string> warnings;
        std::uint64_t audioLength;
    };
    // In the partial case the audio reaches 96,000 frames but the MIDI only a quarter of the pass,
    // so the audio group is cut to the shared 48,000. In the last case the audio alone would give
    // Take 2, as it does when nothing is played on the MIDI track, and the plan moves both groups
    // back to Take 1.
    const Case cases[] = {
        {"two complete loop passes",
         {{0, 1.0}, {1, 1.0}},
         {{0, 1.0}, {1, 1.0}},
         true,
         {"Latest complete take on Take 2", "Latest complete take on Take 2"},
         {},
         passFrames},
        {"stop during the second pass",
         {{0, 1.0}, {1, 0.5}},
         {{0, 1.0}, {1, 0.5}},
         true,
         {"Latest complete take on Take 1", "Latest complete take on Take 1"},
         {},
         passFrames},
        {"only a partial pass",
         {{0, 0.5}},
         {{0, 0.25}},
         true,
         {"Latest common partial take on Take 1 (partial)", "Latest common partial take on Take 1 (partial)"},
         {"Recorded audio takes: the proposed comp uses the common recorded part of an incomplete pass.",
          "Recorded MIDI takes: the proposed comp uses the common recorded part of an incomplete pass.", tails},
         passFrames / 4},
        {"nothing played on the MIDI track",
         {{0, 1.0}, {1, 1.0}},
         {{0, 1.0, false}, {1, 1.0, false}},
         false,
         {"Latest complete take on Take 2"},
         {noCommonPass},
         passFrames},
        {"MIDI missing from the last pass",
         {{0, 1.0}, {1, 1.0}},
         {{0, 1.0}, {1, 1.0, false}},
         true,
         {"Latest complete take on Take 1", "Latest complete take on Take 1"},
         {},
         passFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since planning changes the result in place and the checks
        // below read what it left there.
        CapturedTake take(c.audio, c.midi);
        EXPECT_EQ(planTakeGroups(take.result, take.request), c.materialise);
        EXPECT_EQ(take.result.warnings, c.warnings);
        if (c.materialise) {
            EXPECT_EQ(take.proposals(), c.proposals);
            EXPECT_EQ(take.result.proposedCompIds.size(), 2u);
            EXPECT_EQ(take.result.session->state->groups.front().length, c.audioLength);
        } else {
            EXPECT_TRUE(take.result.proposedCompIds.empty());
            // The groups, passes and unapplied comps stay retained.
            EXPECT_EQ(take.proposals(), c.proposals);
        }
    }
}

TEST(CompProposals, AGroupWithoutACompletePassOfEveryDestinationWarnsInsteadOfProposing)
{
    RecordingState state;
    RecordingGroup group;
    group.id = "11111111-2222-4333-8444-555555555555";
    group.name = "Recorded audio takes";
    group.destinationTrackIds = {"a", "b"};
    // A pass missing "b", one naming "a" twice, and one of zero common length.
    const std::vector<std::vector<TakePassPart>> parts = {
        {{"a", 100, true}}, {{"a", 100, true}, {"a", 100, true}}, {{"a", 100, true}, {"b", 0, false}}};
    // The second pass has as many parts as there are destinations, so counting alone would accept
    // it; only the names show that "b" is missing.
    const auto selection = selectTakeGroupPass(parts, group.destinationTrackIds);
    EXPECT_FALSE(selection.has_value());
    // Lengths of 100 and 50 share 50 in the first pass. The second is later, but its 0 for "a"
    // leaves nothing in common.
    const auto partial = selectTakeGroupPass({{{"a", 100, true}, {"b", 50, true}}, {{"b", 10, false}, {"a", 0, true}}},
                                             group.destinationTrackIds);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->position, 0u); // unequal lengths make it partial; the zero pass is skipped
    EXPECT_FALSE(partial->complete);
    EXPECT_EQ(partial->length, 50u);
    RecordingIdentities identities;
    CapturedTakeGroups result;
    proposeGroupComp(state, group, selection, {"p1", "p2"}, identities, result);
    EXPECT_TRUE(state.comps.empty());
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"Recorded audio takes: no pass contains every armed "
                                       "destination. Originals are retained; choose recovery before "
                                       "making a comp."});
}

TEST(CompProposals, AProposalThatAlreadyOwnsMusicOrAMissingGroupIsRefused)
{
    CapturedTake owning({{0, 1.0}}, {{0, 1.0}});
    // The take is otherwise one complete pass on each track, so the added segment alone causes the
    // refusal.
    owning.result.session->state->comps.front().segments.push_back({"x", 0, 1, std::nullopt, 0});
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { planTakeGroups(owning.result, owning.request); }),
              "A new common pass proposal unexpectedly owns existing music.");

    CapturedTake missing({{0, 1.0}}, {{0, 1.0}});
    missing.result.groupIds.push_back("99999999-2222-4333-8444-555555555555");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { planTakeGroups(missing.result, missing.request); }),
              "A new recording group is missing.");
}

} // namespace
} // namespace velmora
