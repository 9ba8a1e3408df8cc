/*
 * Checks the functions that edit a comp, which is a gapless row of segments that each play a
 * stretch of one recorded pass or silence, with crossfades where segments meet. The edits return a
 * new comp and leave the recording state as it was, so a test stores the result in its state
 * before the next edit builds on it. New segments and transitions take their identities from a
 * source passed in by the caller, and the tests use a counting one to see how many were needed.
 * Refusals are compared by their exact text in most cases. The last test covers the text fields in
 * which a phrase position is typed and shown.
 */
#include "desktop/takes/comps/comp_draft_editing.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;
namespace ids = fixtures::ids;

// Hands out fresh fixture identities and counts how many were asked for.
struct Identities {
    // The number of identities handed out so far, and also the offset of the next one: the first
    // is built from 1,000, the second from 1,001. The returned source refers to this object, so
    // the object has to outlive it.
    int drawn = 0;
    TakeEditIdentitySource source()
    {
        return [this] { return fixtures::recordingUuid(1'000 + static_cast<std::uint64_t>(drawn++)); };
    }
};

// The fixture with its active comp playing pass one from 0 to the end, offsets equal to positions.
struct OnePassComp {
    RecordingState state = fixtures::makeRecordingState();
    // Returns a reference into the state, so assigning to it changes the document itself. It
    // throws when the active comp is missing, which ends the test instead of letting it go on with
    // the wrong comp.
    RecordingComp& comp()
    {
        for (RecordingComp& c : state.comps)
            if (c.id == ids::activeComp)
                return c;
        throw std::logic_error("no active comp");
    }
    OnePassComp()
    {
        comp().segments = {{ids::segmentFirst, 0, 96'000, ids::passOne, 0}};
        // A single segment has no inner boundary, so no transition of the fixture may remain. The
        // validation that follows throws if this starting point is not a valid document.
        comp().transitions.clear();
        validateRecordingState(state);
    }
    // The document holding `edited` in place of the comp: what a later edit works against.
    void hold(const RecordingComp& edited) { comp() = edited; }
};

// The expected form of a segment without its identity. No pass means silence, and silence has a
// source start of 0.
struct Piece {
    std::uint64_t start, end;
    std::optional<std::string> pass;
    std::uint64_t sourceStart;
};

void expectPieces(const RecordingComp& comp, const std::vector<Piece>& pieces)
{
    // The sizes are asserted before the loop because it indexes both lists. On a mismatch only
    // this helper returns, and the calling test carries on.
    ASSERT_EQ(comp.segments.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(comp.segments[i].start, pieces[i].start);
        EXPECT_EQ(comp.segments[i].end, pieces[i].end);
        EXPECT_EQ(comp.segments[i].passId, pieces[i].pass);
        EXPECT_EQ(comp.segments[i].sourceStart, pieces[i].sourceStart);
    }
}

TEST(CompDraftEditing, PhrasesSplitKeepTheLeftIdentityAndRebuildOverSilence)
{
    OnePassComp fixture;
    Identities fresh;
    const RecordingComp split =
        assignCompPhrase(fixture.state, fixture.comp(), 20'000, 50'000, ids::passTwo, fresh.source());
    expectPieces(
        split,
        {{0, 20'000, ids::passOne, 0}, {20'000, 50'000, ids::passTwo, 20'000}, {50'000, 96'000, ids::passOne, 50'000}});
    EXPECT_EQ(split.segments[0].id, ids::segmentFirst);
    EXPECT_NE(split.segments[1].id, split.segments[2].id);
    // Splitting one segment gives three pieces but draws two identities: the left piece keeps the
    // old one, while the phrase and the remainder to its right are new.
    EXPECT_EQ(fresh.drawn, 2);
    fixture.hold(split);
    validateRecordingState(fixture.state);

    const RecordingComp silent =
        assignCompPhrase(fixture.state, fixture.comp(), 20'000, 50'000, std::nullopt, fresh.source());
    expectPieces(
        silent,
        {{0, 20'000, ids::passOne, 0}, {20'000, 50'000, std::nullopt, 0}, {50'000, 96'000, ids::passOne, 50'000}});
    fixture.hold(silent);

    const RecordingComp whole =
        assignCompPhrase(fixture.state, fixture.comp(), 0, 96'000, ids::passOne, fresh.source());
    expectPieces(whole, {{0, 96'000, ids::passOne, 0}});
    // A phrase over the whole length replaces all three pieces with one new segment. It does not
    // take over the identity of the first piece, even though that one already played pass one from
    // 0.
    for (const RecordingCompSegment& before : silent.segments)
        EXPECT_NE(whole.segments[0].id, before.id);

    // What is already played draws nothing and returns the same comp.
    fixture.hold(whole);
    const int drawn = fresh.drawn;
    // The empty source is part of the check: it would be refused as soon as an identity were
    // needed. Frames 100 to 900 already play pass one at the same offset, so none is.
    EXPECT_EQ(assignCompPhrase(fixture.state, fixture.comp(), 100, 900, ids::passOne, {}), fixture.comp());
    EXPECT_EQ(fresh.drawn, drawn);
}

TEST(CompDraftEditing, PhraseBoundsAndPartialPasses)
{
    OnePassComp fixture;
    // Pass two holds only 60,000 frames on the second linked track.
    for (RecordingTake& take : fixture.state.takes)
        if (auto* audio = std::get_if<RecordingAudioTake>(&take); audio && audio->id == ids::takeTwoB)
            audio->frameCount = 60'000;
    // The available length is that of the shortest take among the linked tracks. Pass two has a
    // 60,000-frame take on one of them, so the whole pass counts as 60,000.
    EXPECT_EQ(passAvailableLength(fixture.state, fixture.state.groups[0], ids::passTwo), 60'000u);
    EXPECT_EQ(passAvailableLength(fixture.state, fixture.state.groups[0], ids::passOne), 96'000u);

    const std::string nonempty = "Choose a nonempty phrase within this take group.";
    const std::string partial = "That pass does not contain this entire phrase on every linked track.";
    // The end of a phrase is exclusive: 1,000 to 60,000 just fits pass two, and 60,001 is one
    // frame too many. Bounds are checked against the group's 96,000 frames even for silence, which
    // needs no pass. Equal or reversed bounds count as an empty phrase.
    struct Case {
        std::uint64_t start, end;
        std::optional<std::string> pass;
        std::string refusal;
    } cases[] = {
        {0, 96'000, std::nullopt, ""},           {0, 96'001, std::nullopt, nonempty},
        {500, 500, ids::passTwo, nonempty},      {600, 500, ids::passTwo, nonempty},
        {1'000, 60'000, ids::passTwo, ""},       {1'000, 60'001, ids::passTwo, partial},
        {59'000, 60'001, ids::passTwo, partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
        Identities fresh;
        RecordingComp result;
        const std::string refusal = refusalOf<RecordingStateError>(
            [&] { result = assignCompPhrase(fixture.state, fixture.comp(), c.start, c.end, c.pass, fresh.source()); },
            "");
        EXPECT_EQ(refusal, c.refusal);
        if (refusal.empty()) {
            // Every accepted result is a comp the document takes.
            RecordingState copy = fixture.state;
            copy.comps[0] = result;
            EXPECT_NO_THROW(validateRecordingState(copy));
        }
    }

    // A pass missing on a linked track is not available at all.
    std::erase_if(fixture.state.lanes, [](const RecordingLane& l) { return l.id == ids::laneTwoB; });
    // Without a lane on one linked track the result is 0, not the length still present on the
    // other track.
    EXPECT_EQ(passAvailableLength(fixture.state, fixture.state.groups[0], ids::passTwo), 0u);
}

TEST(CompDraftEditing, StaleCompsAndIdentityFailuresAreRefused)
{
    OnePassComp fixture;
    RecordingComp moved = fixture.comp();
    // Same comp identity, but one materialized target fewer. The match covers the targets too, so
    // this is refused just like a comp that no longer exists.
    moved.materialized.pop_back();
    RecordingComp gone = fixture.comp();
    gone.id = fixtures::recordingUuid(999);
    const std::string changed = "The comp or its materialized targets changed while editing.";
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkCompStillMatches(fixture.state, moved); }), changed);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkCompStillMatches(fixture.state, gone); }), changed);

    EXPECT_EQ(refusalOf<RecordingStateError>(
                  [&] { assignCompPhrase(fixture.state, fixture.comp(), 0, 10, ids::passTwo, {}); }),
              "A new take edit identity is unavailable.");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] {
                  // The source returns the identity of an existing lane. New identities are thus
                  // compared with those of other kinds of objects in the state, not just with
                  // other segments.
                  assignCompPhrase(fixture.state, fixture.comp(), 0, 10, ids::passTwo, [] { return ids::laneTwoB; });
              }),
              "A new take edit identity collides with retained history.");

    RecordingComp orphan = fixture.comp();
    RecordingState noGroup = fixture.state;
    noGroup.groups.clear();
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { findCompGroup(noGroup, orphan); }),
              "The recording group no longer exists.");

    const std::string fresh = newTakeEditIdentity();
    EXPECT_TRUE(isRecordingUuidText(fresh));
    // In the 8-4-4-4-12 text form of a UUID, index 14 is the first digit of the third group (8 + 1
    // + 4 + 1), which holds the version. A 4 there means a random UUID.
    EXPECT_EQ(fresh[14], '4');
    EXPECT_NE(fresh, newTakeEditIdentity());
}

TEST(CompDraftEditing, CrossfadesFollowTheSeamsBetweenSources)
{
    OnePassComp fixture;
    Identities fresh;
    // A 0-20,000 | B 20,000-50,000 | A 50,000-96,000, offsets equal to positions.
    const RecordingComp split =
        assignCompPhrase(fixture.state, fixture.comp(), 20'000, 50'000, ids::passTwo, fresh.source());
    fixture.hold(split);

    const RecordingComp faded = setCompCrossfades(fixture.state, split, 240, 0, fresh.source());
    ASSERT_EQ(faded.transitions.size(), 2u);
    EXPECT_EQ(faded.transitions[0].boundary, 20'000u);
    EXPECT_EQ(faded.transitions[1].boundary, 50'000u);
    EXPECT_EQ(faded.transitions[0].lengthFrames, 240u);
    fixture.hold(faded);

    // Twice equals once: the same transitions, no new identities.
    const int drawn = fresh.drawn;
    // Transitions that already have the wanted length and curve are kept with their identities, so
    // applying the same setting again does not make the comp look changed.
    EXPECT_EQ(setCompCrossfades(fixture.state, faded, 240, 0, fresh.source()), faded);
    EXPECT_EQ(fresh.drawn, drawn);

    // Another curve replaces every transition.
    const RecordingComp slow = setCompCrossfades(fixture.state, faded, 240, 2, fresh.source());
    ASSERT_EQ(slow.transitions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(slow.transitions[i].id, faded.transitions[i].id);
        EXPECT_EQ(slow.transitions[i].curve, RecordingTransitionCurve::slow);
    }
    // A length of 0 removes the crossfades instead of creating empty ones.
    EXPECT_TRUE(setCompCrossfades(fixture.state, faded, 0, 0, fresh.source()).transitions.empty());

    // A phrase over a seam keeps only the transitions whose segments still meet there.
    const RecordingComp silenced = assignCompPhrase(fixture.state, faded, 40'000, 60'000, std::nullopt, fresh.source());
    // The silence from 40,000 to 60,000 swallows the seam at 50,000, and its own two edges are new
    // boundaries. At 20,000 pass one still meets pass two, so that transition stays.
    ASSERT_EQ(silenced.transitions.size(), 1u);
    EXPECT_EQ(silenced.transitions[0].boundary, 20'000u);
    fixture.hold(silenced);
    // Next to silence no crossfade: only the first seam has one.
    EXPECT_EQ(setCompCrossfades(fixture.state, silenced, 240, 0, fresh.source()).transitions.size(), 1u);

    // Continuous source across a seam needs none.
    OnePassComp continuous;
    // The first segment ends at source frame 48,000 and the second starts there in the same pass.
    // The sound runs on without a break, so the boundary is not a seam that needs a fade.
    continuous.comp().segments = {{ids::segmentFirst, 0, 48'000, ids::passOne, 0},
                                  {ids::segmentSecond, 48'000, 96'000, ids::passOne, 48'000}};
    EXPECT_TRUE(setCompCrossfades(continuous.state, continuous.comp(), 240, 1, fresh.source()).transitions.empty());

    // MIDI groups take no crossfade; a crossfade longer than its neighbours allow is the document's refusal.
    RecordingComp midi = fixture.state.comps[2];
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { setCompCrossfades(fixture.state, midi, 10, 0, fresh.source()); }),
              "Audio crossfades apply to audio takes.");
    // Expects some refusal without fixing its text: the length is checked by the document's
    // validation, not by the crossfade function's own message.
    EXPECT_NE(refusalOf<RecordingStateError>(
                  [&] { setCompCrossfades(fixture.state, fixture.comp(), 90'000, 0, fresh.source()); }, ""),
              "");
}

TEST(CompDraftEditing, PhrasePositionsReadAndWriteInTheEditorsUnits)
{
    RecordingGroup audio = fixtures::makeRecordingState().groups[0]; // 96,000 frames
    audio.sampleRate = 44'100;
    audio.length = 200'000;
    RecordingGroup midi = fixtures::makeRecordingState().groups[1]; // 7,680 ticks
    const std::string number = "Enter a finite nonnegative number.";
    const std::string exceeds = "The phrase position exceeds this recording.";
    const std::string whole = "Enter a whole source frame or musical tick within this recording.";
    // scale is the number of frames or ticks in one unit of the text, so 0.5 at 960 is tick 480.
    // At scale 1 the text must consist of plain digits, apart from spaces around it: 1e3, +12 and
    // 1.0 are refused there, while 1e0 is accepted at 960. The scaled value is rounded before it
    // is compared with the end, so 7,680.48 becomes 7,680 and 7,680.51 is too far.
    struct Case {
        const char* text;
        const RecordingGroup* group;
        double scale;
        std::uint64_t value;
        std::string refusal;
    } cases[] = {
        {"0.5", &midi, 960, 480, ""},
        {" 2 ", &audio, 44'100, 88'200, ""},
        {"1e3", &audio, 1, 0, whole},
        {"1e3", &midi, 960, 0, exceeds},
        {"1e0", &midi, 960, 960, ""},
        {"-0", &midi, 960, 0, ""},
        {"2 s", &audio, 44'100, 0, number},
        {"-1", &audio, 44'100, 0, number},
        {"inf", &audio, 44'100, 0, number},
        {"", &audio, 44'100, 0, number},
        {"8", &midi, 960, 7'680, ""},
        {"8.0005", &midi, 960, 7'680, ""}, // 7,680.48: within half a tick of the end
        {"8.00053", &midi, 960, 0, exceeds}, // 7,680.51
        {"7680", &midi, 1, 7'680, ""},
        {"7681", &midi, 1, 0, whole},
        {" 12 ", &midi, 1, 12, ""},
        {"+12", &midi, 1, 0, whole},
        {"1.0", &midi, 1, 0, whole},
        {"", &midi, 1, 0, whole},
        {"99999999999999999999999", &midi, 1, 0, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' at " + std::to_string(c.scale));
        std::uint64_t value = 0;
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { value = parsePhrasePosition(c.text, *c.group, c.scale); }, ""),
                  c.refusal);
        // A refused parse throws before it assigns, so the value is compared only for accepted
        // texts.
        if (c.refusal.empty())
            EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(parseNonNegativeNumber("1e3"), 1'000.0);

    EXPECT_EQ(formatPhrasePosition(72'000, 48'000), "1.5");
    EXPECT_EQ(formatPhrasePosition(480, 960), "0.5");
    // A value that does not come out even is written with 15 significant digits, while 1.5 and
    // 88200 get no trailing zeros or decimal point.
    EXPECT_EQ(formatPhrasePosition(1, 3), "0.333333333333333");
    EXPECT_EQ(formatPhrasePosition(88'200, 1), "88200");

    const RecordingGroup group = fixtures::makeRecordingState().groups[0];
    EXPECT_EQ(segmentLabel(group, std::nullopt), "Silence");
    EXPECT_EQ(segmentLabel(group, ids::passTwo), "Pass 2");
    // This pass belongs to the MIDI group. A pass the group does not list gets a label of its own,
    // so it cannot be mistaken for silence.
    EXPECT_EQ(segmentLabel(group, ids::midiPass), "Unavailable pass");
}

} // namespace
} // namespace velmora
