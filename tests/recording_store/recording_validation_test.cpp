/*
 * Checks which recording states validateRecordingState accepts and, for a refused one, which
 * broken rule it reports first. The table tests hand runCases a list of small mutations; each runs
 * on a fresh fixture state, and validate turns the thrown error, or its absence, into an Outcome
 * that is compared with the expected text. Since a single message comes back, a mutation has to
 * leave earlier rules intact, and the expected messages also pin the order of the checks. Boundary
 * tests that need computed states build them by hand, and one calls checkRecordingTake directly
 * with its own bookkeeping.
 */
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_validation.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora {
namespace {
using namespace std::string_literals;
using fixtures::makeRecordingState;
using fixtures::recordingDigest;
using fixtures::recordingUuid;
namespace ids = fixtures::ids;

// Stands in the message field when nothing was thrown, so accepted and refused states are compared
// in the same way. It must differ from the text of each validation error.
constexpr const char* accepted = "(accepted)";

// The message of the first broken rule, and whether it came as a capacity error.
struct Outcome {
    // The exact error text, or the accepted marker. The tables compare it whole, so rewording a
    // rule's message breaks its case here.
    std::string message;
    bool capacity = false;
};

// Runs validation and turns its result into a value. Exceptions other than the two recording types
// are not caught, so they fail the calling test instead of passing for a broken rule.
Outcome validate(const RecordingState& state)
{
    // Handlers are tried in order, so the capacity type has to be named first. Were it derived
    // from RecordingStateError and named second, the general handler would take it and capacity
    // would read false.
    try {
        validateRecordingState(state);
    } catch (const RecordingStateCapacityError& error) {
        return {error.what(), true};
    } catch (const RecordingStateError& error) {
        return {error.what(), false};
    }
    return {accepted, false};
}

// Fixture positions: groups {audio, midi}; takes {1A, 1B, 2A, 2B, midi};
// lanes {1A, 1B, 2A, 2B, midi}; comps {active audio, silent audio, midi}.
RecordingGroup& audioGroup(RecordingState& state)
{
    // The position helpers return references, so a mutation written through them changes the state
    // of the case. The index is not checked, so a case that replaces or shortens a list must not
    // use a position that is gone.
    return state.groups[0];
}
RecordingGroup& midiGroup(RecordingState& state)
{
    return state.groups[1];
}
RecordingAudioTake& audioTake(RecordingState& state, int i)
{
    // std::get throws std::bad_variant_access when the take is of the other kind, so only
    // positions 0 to 3 work here.
    return std::get<RecordingAudioTake>(state.takes[i]);
}
RecordingMidiTake& midiTake(RecordingState& state)
{
    // Position 4 holds only while the four audio takes stand before it. A case that erases one of
    // them moves the MIDI take to position 3.
    return std::get<RecordingMidiTake>(state.takes[4]);
}
RecordingComp& activeComp(RecordingState& state)
{
    return state.comps[0];
}
RecordingComp& silentComp(RecordingState& state)
{
    return state.comps[1];
}
RecordingComp& midiComp(RecordingState& state)
{
    return state.comps[2];
}

// Removes the first lane from its group's list but keeps the lane record itself. The listing check
// then no longer meets that lane, so a bad groupId in it reaches the lane's own rules.
void unlistFirstLane(RecordingState& state)
{
    auto& laneIds = state.groups[0].laneIds;
    laneIds.erase(laneIds.begin());
}

// A header-only state holding one audio group without passes, lanes or comps.
RecordingState bareAudioGroupState()
{
    // The serial keeps its default, which must be nonzero because a serial of 0 is refused. Kind
    // and unit keep theirs as well, and the anchor test relies on those defaults making a valid
    // audio group in frames.
    RecordingState state;
    state.documentId = ids::document;
    state.generationId = ids::generation;
    state.baseSha256 = recordingDigest(1);
    RecordingGroup group;
    group.id = ids::audioGroup;
    group.destinationTrackIds = {"track-a"};
    // At 48,000 frames per second the length of 48,000 is one second; callers overwrite it to
    // reach the extent limit.
    group.sampleRate = 48'000;
    group.length = 48'000;
    state.groups.push_back(group);
    return state;
}

// One row of a table: a label printed on failure, the change made to the fixture, and the result
// expected. An expected message equal to the accepted marker means that the change is legal.
struct Case {
    const char* rule;
    std::function<void(RecordingState&)> mutate;
    std::string message;
    // Defaults to false, so a row names it only when the rule must raise the capacity error type.
    bool capacity = false;
};

// Runs the rows independently: each gets its own fixture state, so no mutation leaks into the
// next. EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
// which one failed.
void runCases(const std::vector<Case>& cases)
{
    for (const Case& test : cases) {
        RecordingState state = makeRecordingState();
        test.mutate(state);
        // The copy is taken after the mutation, so the final comparison shows only what validation
        // itself changed.
        const RecordingState before = state;
        const Outcome outcome = validate(state);
        EXPECT_EQ(outcome.message, test.message) << test.rule;
        EXPECT_EQ(outcome.capacity, test.capacity) << test.rule;
        EXPECT_EQ(state, before) << test.rule << ": validation changed the state";
    }
}

// Guards the starting point of the tables. If the untouched fixture were refused, rows would
// report its fault instead of the one they introduce.
TEST(RecordingStateValidation, AcceptsTheFixtureAndTheBareHeader)
{
    EXPECT_EQ(validate(makeRecordingState()).message, accepted);

    RecordingState header;
    header.documentId = ids::document;
    header.generationId = ids::generation;
    header.baseSha256 = recordingDigest(1);
    // Two identities and a base digest are enough: a document without groups, sources, takes,
    // lanes or comps is valid.
    EXPECT_EQ(validate(header).message, accepted);

    // A default state is not a document until its identities are set.
    EXPECT_EQ(validate(RecordingState{}).message, "Recording identity must be a lowercase UUID.");
}

TEST(RecordingStateValidation, HeaderRules)
{
    // Empty text gets the general UUID message, while the well-shaped generation identity with a
    // capital A as its last digit gets the one about lowercase hexadecimal. The serial
    // 9,007,199,254,740,992 is 2^53, one above the largest integer of the exact range 2^53 - 1.
    // Zero breaks a different rule, which it shares with a generation equal to its document.
    runCases({
        {"document identity", [](RecordingState& s) { s.documentId = ""; },
         "Recording identity must be a lowercase UUID."},
        {"generation identity", [](RecordingState& s) { s.generationId = "00000000-0000-4000-8000-00000000000A"; },
         "Recording UUID must use lowercase hexadecimal."},
        {"base digest", [](RecordingState& s) { s.baseSha256.pop_back(); }, "Invalid recording SHA-256."},
        {"serial range", [](RecordingState& s) { s.serial = 9'007'199'254'740'992ULL; },
         "Recording integer exceeds the exact JSON range."},
        {"serial zero", [](RecordingState& s) { s.serial = 0; }, "Invalid recording state serial or identity."},
        {"generation is the document", [](RecordingState& s) { s.generationId = s.documentId; },
         "Invalid recording state serial or identity."},
    });
}

// Growing a list with resize appends blank records whose empty identities would break later rules.
// Getting the count message instead proves that the counts are checked before the records are
// looked at.
TEST(RecordingStateValidation, CapacitiesComeBeforeAnyRecordAndUseTheirOwnType)
{
    const std::string entities = "Recording entity count exceeds version-1 limits.";
    const std::string passes = "Too many recording passes.";
    // Rows with a trailing true expect the capacity type. The three oversized reference lists of a
    // group (destinations, lanes, comps) are refused with the ordinary error type, hence their
    // explicit false. The text row fills one lane name to the whole document limit, so the other
    // text of the state takes the sum above it.
    runCases({
        {"65 groups", [](RecordingState& s) { s.groups.resize(65); }, entities, true},
        {"4,097 audio sources", [](RecordingState& s) { s.audioSources.resize(4'097); }, entities, true},
        {"4,097 MIDI sources", [](RecordingState& s) { s.midiSources.resize(4'097); }, entities, true},
        {"16,385 takes", [](RecordingState& s) { s.takes.resize(16'385); }, entities, true},
        {"16,385 lanes", [](RecordingState& s) { s.lanes.resize(16'385); }, entities, true},
        {"257 comps", [](RecordingState& s) { s.comps.resize(257); }, entities, true},
        {"257 passes in one group", [](RecordingState& s) { audioGroup(s).passes.resize(257); }, passes, true},
        {"17 groups of 256 passes",
         [](RecordingState& s) {
             // 17 groups of 256 passes make 4,352, above the total of 4,096 that the next row
             // shows to be allowed. No single group reaches the 257 refused above, so it is the
             // sum that fails.
             s.groups.assign(17, RecordingGroup{});
             for (RecordingGroup& group : s.groups)
                 group.passes.resize(256);
         },
         passes, true},
        // 4,096 passes pass the rule; the empty identities fail later.
        {"16 groups of 256 passes",
         [](RecordingState& s) {
             // 16 times 256 is exactly 4,096. The blank groups all carry the same empty identity,
             // so the duplicate check is the first to stop them, before the text is judged as a
             // UUID.
             s.groups.assign(16, RecordingGroup{});
             for (RecordingGroup& group : s.groups)
                 group.passes.resize(256);
         },
         "Duplicate recording entity identity."},
        {"65 destinations", [](RecordingState& s) { audioGroup(s).destinationTrackIds.resize(65); },
         "Too many recording group references.", false},
        {"16,385 lane identities", [](RecordingState& s) { audioGroup(s).laneIds.resize(16'385); },
         "Too many recording group references.", false},
        {"257 comp identities", [](RecordingState& s) { midiGroup(s).compIds.resize(257); },
         "Too many recording group references.", false},
        {"16,385 segments over two comps",
         [](RecordingState& s) {
             // The two resized comps hold 16,384 segments together, and the one segment the silent
             // comp keeps makes 16,385. The count therefore runs over the whole document and not
             // per comp.
             activeComp(s).segments.resize(8'192);
             midiComp(s).segments.resize(8'192);
         },
         "Too many recording segments or transitions.", true},
        {"16,385 transitions", [](RecordingState& s) { silentComp(s).transitions.resize(16'385); },
         "Too many recording segments or transitions.", true},
        {"28,673 materialized targets over two comps",
         [](RecordingState& s) {
             // 20,000 and 8,673 add up to 28,673. The silent comp adds nothing, because an
             // inactive comp in a valid state claims no targets.
             activeComp(s).materialized.resize(20'000);
             midiComp(s).materialized.resize(8'673);
         },
         "Too many recording materialized references.", true},
        {"text budget", [](RecordingState& s) { s.lanes[0].name.assign(recordingStateDocumentByteLimit, 'x'); },
         "Recording text exceeds its document limit.", true},
    });
}

TEST(RecordingStateValidation, SourceRules)
{
    // A repeat inside one list and a repeat between lists or with the document have different
    // messages. The name with a zero byte needs the s suffix, since a plain literal converted to
    // std::string would end at that byte. The first source is stereo float, 8 bytes a frame, so
    // halving its byte count contradicts its frame count.
    runCases({
        {"duplicate lane identity in its list", [](RecordingState& s) { s.lanes[3].id = s.lanes[2].id; },
         "Duplicate recording entity identity."},
        {"source reuses the document identity", [](RecordingState& s) { s.audioSources[0].id = ids::document; },
         "Duplicate recording identity across entity kinds."},
        {"asset identity empty", [](RecordingState& s) { s.audioSources[0].assetId = ""; },
         "Invalid recording UTF-8 text or text length."},
        {"name with a zero byte", [](RecordingState& s) { s.audioSources[1].name = "a\0"s; },
         "Invalid recording UTF-8 text or text length."},
        {"source digest", [](RecordingState& s) { s.audioSources[0].sha256[5] = 'G'; }, "Invalid recording SHA-256."},
        {"source rate", [](RecordingState& s) { s.audioSources[0].sampleRate = 7'999; },
         "Recording sample rate must be 8000 through 192000."},
        {"source format",
         [](RecordingState& s) { s.audioSources[0].sampleFormat = static_cast<RecordingSampleFormat>(2); },
         "Unknown recording enum value."},
        {"channels", [](RecordingState& s) { s.audioSources[0].channels = 3; },
         "Recording audio requires mono or stereo channels."},
        {"empty source", [](RecordingState& s) { s.audioSources[0].frameCount = 0; },
         "Recording audio duration exceeds two hours or is empty."},
        {"two hours and one frame",
         [](RecordingState& s) {
             // 48,000 frames a second for 7,200 seconds is 345,600,000 frames, and one more is too
             // long. The byte count is recomputed at this source's 2 bytes a frame so that the PCM
             // size rule has nothing to object to.
             s.audioSources[1].frameCount = 48'000ULL * 7'200 + 1;
             s.audioSources[1].byteCount = s.audioSources[1].frameCount * 2;
         },
         "Recording audio duration exceeds two hours or is empty."},
        {"exactly two hours",
         [](RecordingState& s) {
             // The limit itself is allowed: 345,600,000 frames and 691,200,000 bytes.
             s.audioSources[1].frameCount = 48'000ULL * 7'200;
             s.audioSources[1].byteCount = s.audioSources[1].frameCount * 2;
         },
         accepted},
        {"stereo float byte count", [](RecordingState& s) { s.audioSources[0].byteCount /= 2; },
         "Recording PCM byte count is inconsistent or exceeds 16 GiB."},
        {"shared asset, same PCM",
         [](RecordingState& s) {
             // Copying the whole record makes both sources name one asset with identical PCM. The
             // identity must then be set apart again, or the two would be duplicates. The
             // differing name does not matter, so it is no part of the comparison.
             s.audioSources[1] = s.audioSources[0];
             s.audioSources[1].id = ids::sourceTwo;
             s.audioSources[1].name = "Another name";
         },
         accepted},
        {"shared asset, other digest",
         [](RecordingState& s) {
             // Starts from the same full copy, so apart from its own identity the second source
             // differs only in the digest. One asset cannot have two contents.
             s.audioSources[1] = s.audioSources[0];
             s.audioSources[1].id = ids::sourceTwo;
             s.audioSources[1].sha256 = recordingDigest(99);
         },
         "Conflicting recording sources share a base asset identity."},
        {"MIDI source digest", [](RecordingState& s) { s.midiSources[0].projectSha256 = ""; },
         "Invalid recording SHA-256."},
        {"MIDI source reuses an audio source identity", [](RecordingState& s) { s.midiSources[0].id = ids::sourceOne; },
         "Duplicate recording identity across entity kinds."},
    });
}

TEST(RecordingStateValidation, DeclaredAudioIsCountedOncePerDistinctPcm)
{
    // Stereo float at 192 kHz for two hours: 11,059,200,000 bytes; 100 distinct
    // such sources pass 1 TiB, 99 do not.
    auto largeSources = [](int count, bool distinct) {
        // The large sources are added to the fixture's own, whose few bytes count towards the same
        // total. No take reads the added ones.
        RecordingState state = makeRecordingState();
        for (int i = 0; i < count; ++i) {
            // Identity and asset name differ for each i, so neither the duplicate check nor the
            // shared asset check fires. Only the digest depends on distinct: 500, 501, 502 and so
            // on, or 500 for all of them.
            RecordingAudioSource source{recordingUuid(10'000 + i),
                                        "big-" + std::to_string(i),
                                        "",
                                        recordingDigest(distinct ? 500 + i : 500),
                                        RecordingSampleFormat::f32le,
                                        192'000,
                                        2,
                                        192'000ULL * 7'200,
                                        192'000ULL * 7'200 * 2 * 4};
            state.audioSources.push_back(source);
        }
        return state;
    };
    // 100 sources come to 1,105,920,000,000 bytes, above 1 TiB, which is 1,099,511,627,776. With
    // 99 the sum is 1,094,860,800,000 and leaves room for the fixture's own audio.
    const Outcome tooMuch = validate(largeSources(100, true));
    EXPECT_EQ(tooMuch.message, "Declared recording audio exceeds 1 TiB.");
    EXPECT_TRUE(tooMuch.capacity);
    // Within 1 TiB, or the same PCM under many asset identities: unused sources are orphans.
    EXPECT_EQ(validate(largeSources(99, true)).message, "Orphan recording source or take.");
    // All 100 sources share digest, format and size, so they count once, as 11,059,200,000 bytes.
    // The orphan message shows that the total was passed and that unused sources are looked for
    // after it.
    EXPECT_EQ(validate(largeSources(100, false)).message, "Orphan recording source or take.");
}

TEST(RecordingStateValidation, TakeRules)
{
    // Take 1 starts at frame 100,000 of a source of 200,000 frames. A length of 100,000 therefore
    // ends exactly at the end of the PCM, and 100,001 goes one frame past it. The start at 200,001
    // is tested on its own because frames left, computed as size minus start in unsigned
    // arithmetic, would wrap to a huge number there.
    runCases({
        {"audio source missing", [](RecordingState& s) { audioTake(s, 0).audioSourceId = recordingUuid(5'000); },
         "Recording reference is missing."},
        {"audio source not an identity", [](RecordingState& s) { audioTake(s, 0).audioSourceId = "asset-1"; },
         "Recording identity must be a lowercase UUID."},
        {"start beyond the exact range", [](RecordingState& s) { audioTake(s, 0).sourceStartFrame = 1ULL << 53; },
         "Recording integer exceeds the exact JSON range."},
        {"empty audio take", [](RecordingState& s) { audioTake(s, 0).frameCount = 0; }, "Empty recorded audio take."},
        {"take ends at the end of its PCM", [](RecordingState& s) { audioTake(s, 1).frameCount = 100'000; }, accepted},
        {"take one frame beyond its PCM", [](RecordingState& s) { audioTake(s, 1).frameCount = 100'001; },
         "Recorded take extends beyond its original PCM."},
        {"take starts beyond its PCM", [](RecordingState& s) { audioTake(s, 1).sourceStartFrame = 200'001; },
         "Recorded take extends beyond its original PCM."},
        {"take reuses a group identity", [](RecordingState& s) { audioTake(s, 0).id = ids::audioGroup; },
         "Duplicate recording identity across entity kinds."},
        {"MIDI source missing", [](RecordingState& s) { midiTake(s).midiSourceId = recordingUuid(5'000); },
         "Recording reference is missing."},
        {"MIDI source track empty", [](RecordingState& s) { midiTake(s).sourceTrackId = ""; },
         "Invalid recording UTF-8 text or text length."},
        {"MIDI length beyond the ceiling", [](RecordingState& s) { midiTake(s).lengthTick = 115'200'001; },
         "Recording tick exceeds the timeline ceiling."},
        {"empty MIDI take", [](RecordingState& s) { midiTake(s).lengthTick = 0; }, "Empty recorded MIDI take."},
        {"MIDI window past the ceiling",
         [](RecordingState& s) {
             // Start and length each stay within the tick ceiling of 115,200,000, so only their
             // sum, 115,200,001, breaks a rule.
             midiTake(s).sourceStartTick = 115'200'000;
             midiTake(s).lengthTick = 1;
         },
         "Recorded MIDI source window exceeds the timeline ceiling."},
    });
}

// Calls the take check alone, without the rest of validation. This makes its side effects visible:
// the source it marks as used and the identity it claims.
TEST(RecordingStateValidation, MidiTakeWindowEndsAtTheCeiling)
{
    // The two sets hold string views, which own no text, so the strings behind them must outlive
    // them. Being declared first, the state is destroyed last.
    RecordingState state = makeRecordingState();
    RecordingIdentityRegister identities;
    const auto audioIndex = makeRecordingIdentityIndex(state.audioSources);
    const auto midiIndex = makeRecordingIdentityIndex(state.midiSources);
    std::set<std::string_view> usedAudio;
    std::set<std::string_view> usedMidi;
    // The context works on the caller's register and sets and not on copies, which is why the
    // assertions after the call can read the result from usedMidi and usedAudio.
    RecordingTakeCheckContext context{identities, audioIndex, midiIndex, usedAudio, usedMidi};

    // 115,199,999 plus 1 is exactly the ceiling, the last window that fits. Only take fields
    // change here, so the indexes built from the source lists stay valid.
    midiTake(state).sourceStartTick = 115'199'999;
    midiTake(state).lengthTick = 1;
    EXPECT_NO_THROW(checkRecordingTake(state.takes[4], context));
    // A MIDI take marks its source in the MIDI set only. Such marks are what separates a used
    // source from an orphan.
    EXPECT_EQ(usedMidi.count(ids::midiSource), 1u);
    EXPECT_TRUE(usedAudio.empty());
    // The take's identity is now claimed.
    try {
        // The same take is checked again with the same register, so its identity is already taken.
        checkRecordingTake(state.takes[4], context);
        // FAIL records the failure and returns from the test, so the handler below runs only for
        // an error thrown by the check.
        FAIL() << "a take was claimed twice";
    } catch (const RecordingStateError& error) {
        // what() returns a character pointer, so EXPECT_STREQ is needed to compare the text and
        // not the addresses.
        EXPECT_STREQ(error.what(), "Duplicate recording identity across entity kinds.");
    }
}

TEST(RecordingStateValidation, GroupRules)
{
    // The MIDI group is 7,680 ticks long. Starting at 115,200,000 - 7,680 it ends exactly at the
    // ceiling and is accepted; starting one tick later it ends at 115,200,001 and is refused. An
    // activeCompId of "" is a present value that is not a UUID, unlike a reset one, which means no
    // active comp.
    runCases({
        {"group name too long", [](RecordingState& s) { audioGroup(s).name.assign(1'025, 'g'); },
         "Invalid recording UTF-8 text or text length."},
        {"group kind", [](RecordingState& s) { audioGroup(s).kind = static_cast<RecordingGroupKind>(2); },
         "Unknown recording enum value."},
        {"group unit", [](RecordingState& s) { midiGroup(s).unit = static_cast<RecordingUnit>(9); },
         "Unknown recording enum value."},
        {"start tick", [](RecordingState& s) { audioGroup(s).startTick = 115'200'001; },
         "Recording tick exceeds the timeline ceiling."},
        {"empty range", [](RecordingState& s) { audioGroup(s).length = 0; },
         "Recording group needs a nonempty range and destination."},
        {"no destination", [](RecordingState& s) { midiGroup(s).destinationTrackIds.clear(); },
         "Recording group needs a nonempty range and destination."},
        {"empty destination", [](RecordingState& s) { audioGroup(s).destinationTrackIds[1] = ""; },
         "Invalid recording UTF-8 text or text length."},
        {"repeated destination", [](RecordingState& s) { audioGroup(s).destinationTrackIds.push_back("track-a"); },
         "Duplicate recording group destination."},
        {"audio group in ticks", [](RecordingState& s) { audioGroup(s).unit = RecordingUnit::ticks; },
         "Audio recording group must use frames."},
        {"audio group rate", [](RecordingState& s) { audioGroup(s).sampleRate = 0; },
         "Recording sample rate must be 8000 through 192000."},
        {"audio group over two hours", [](RecordingState& s) { audioGroup(s).length = 48'000ULL * 7'200 + 1; },
         "Audio recording group exceeds two hours."},
        {"anchor 0/5",
         [](RecordingState& s) {
             // Zero has one valid form, 0/1. In 0/5 the greatest common divisor is 5, so the
             // fraction is not reduced.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{0, 5};
         },
         "Recording absolute time must be a reduced rational."},
        {"anchor 6/4",
         [](RecordingState& s) {
             // Both parts divide by 2. The reduced form, 3/2, is accepted further down.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{6, 4};
         },
         "Recording absolute time must be a reduced rational."},
        {"anchor over a zero denominator",
         [](RecordingState& s) {
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{1, 0};
         },
         "Recording absolute time must be a reduced rational."},
        {"anchor denominator too fine",
         [](RecordingState& s) {
             // 1/192,001 is already in lowest terms, so it is the size of the denominator that is
             // refused, under the same message.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{1, 192'001};
         },
         "Recording absolute time must be a reduced rational."},
        {"anchor 0/1",
         [](RecordingState& s) {
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{0, 1};
         },
         accepted},
        {"anchor 3/2",
         [](RecordingState& s) {
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{3, 2};
         },
         accepted},
        {"anchor numerator range",
         [](RecordingState& s) {
             // 2^53 seconds is also far beyond two hours, but the integer range is checked first
             // and gives the message.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{1ULL << 53, 1};
         },
         "Recording integer exceeds the exact JSON range."},
        {"anchor past two hours",
         [](RecordingState& s) {
             // Here the start alone lies past 7,200 seconds, whatever the length of the group.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{7'201, 1};
         },
         "Recording absolute time exceeds two hours."},
        {"extent past two hours",
         [](RecordingState& s) {
             // The start at 7,199 seconds is allowed by itself. The group's 96,000 frames at 48
             // kHz add two seconds, so it would end at 7,201.
             audioGroup(s).absoluteStart = RecordingAbsoluteTime{7'199, 1};
         },
         "Absolute recording extent exceeds two hours."},
        {"MIDI group with a rate", [](RecordingState& s) { midiGroup(s).sampleRate = 48'000; },
         "MIDI recording group must use ticks without an audio anchor."},
        {"MIDI group in frames", [](RecordingState& s) { midiGroup(s).unit = RecordingUnit::frames; },
         "MIDI recording group must use ticks without an audio anchor."},
        {"MIDI group with an anchor",
         [](RecordingState& s) {
             // 0/1 is a valid anchor for an audio group, so the refusal comes from the group being
             // MIDI.
             midiGroup(s).absoluteStart = RecordingAbsoluteTime{0, 1};
         },
         "MIDI recording group must use ticks without an audio anchor."},
        {"MIDI group past the ceiling", [](RecordingState& s) { midiGroup(s).startTick = 115'200'000 - 7'679; },
         "MIDI recording group exceeds the timeline ceiling."},
        {"MIDI group up to the ceiling", [](RecordingState& s) { midiGroup(s).startTick = 115'200'000 - 7'680; },
         accepted},
        {"capture not an identity", [](RecordingState& s) { audioGroup(s).passes[0].captureId = "capture"; },
         "Recording identity must be a lowercase UUID."},
        {"pass reuses a lane identity", [](RecordingState& s) { midiGroup(s).passes[0].id = ids::laneOneA; },
         "Duplicate recording identity across entity kinds."},
        {"lane listed twice", [](RecordingState& s) { audioGroup(s).laneIds.push_back(ids::laneOneA); },
         "Take lane is listed more than once."},
        {"lane listed by two groups", [](RecordingState& s) { midiGroup(s).laneIds.push_back(ids::laneOneA); },
         "Take lane is listed more than once."},
        {"lane listed by the wrong group",
         [](RecordingState& s) {
             // The lane has to leave its own group's list first. Otherwise it would be listed
             // twice, which is a different rule.
             midiGroup(s).laneIds.clear();
             audioGroup(s).laneIds.push_back(ids::midiLane);
         },
         "Take lane is listed by the wrong group."},
        {"listed lane missing", [](RecordingState& s) { audioGroup(s).laneIds.push_back(recordingUuid(7'777)); },
         "Recording reference is missing."},
        {"comp listed twice", [](RecordingState& s) { audioGroup(s).compIds.push_back(ids::silentComp); },
         "Comp is listed more than once."},
        {"comp listed by the wrong group",
         [](RecordingState& s) {
             // The MIDI group gives up both the listing and its active comp. Left in place, they
             // would be a second listing and an active comp that the group no longer lists.
             midiGroup(s).compIds.clear();
             midiGroup(s).activeCompId.reset();
             audioGroup(s).compIds.push_back(ids::midiComp);
         },
         "Comp is listed by the wrong group."},
        {"foreign active comp", [](RecordingState& s) { audioGroup(s).activeCompId = ids::midiComp; },
         "Active comp is not owned by its group."},
        {"active comp not an identity", [](RecordingState& s) { audioGroup(s).activeCompId = ""; },
         "Recording identity must be a lowercase UUID."},
    });
}

// Moves a single group across the two hour limit by one frame, once with a whole and once with a
// fractional anchor. The bare state has no comps or takes whose ranges would have to follow the
// changing length.
TEST(RecordingStateValidation, AnchorExtentIsExactToTheFrame)
{
    // 48 kHz from 7,000 s: 200 s of frames end exactly at two hours.
    RecordingState state = bareAudioGroupState();
    state.groups[0].absoluteStart = RecordingAbsoluteTime{7'000, 1};
    // 9,600,000 frames at 48 kHz are 200 seconds, and 7,000 plus 200 is 7,200. The next frame goes
    // over by 1/48,000 of a second, which a check in whole seconds would miss.
    state.groups[0].length = 9'600'000;
    EXPECT_EQ(validate(state).message, accepted);
    state.groups[0].length += 1;
    EXPECT_EQ(validate(state).message, "Absolute recording extent exceeds two hours.");

    // A fractional anchor: 14,399/2 s leaves half a second, 24,000 frames.
    state.groups[0].absoluteStart = RecordingAbsoluteTime{14'399, 2};
    // In units of 1/96,000 second the anchor is 691,152,000 and the 24,000 frames are 48,000,
    // together 691,200,000, which is exactly two hours. One more frame adds 2 units.
    state.groups[0].length = 24'000;
    EXPECT_EQ(validate(state).message, accepted);
    state.groups[0].length = 24'001;
    EXPECT_EQ(validate(state).message, "Absolute recording extent exceeds two hours.");
}

TEST(RecordingStateValidation, LaneRules)
{
    // Lane positions 0 to 3 are the two takes of each pass on the two audio destinations, so
    // moving lane 2 to the first pass puts it in the cell that lane 0 already fills. Each
    // destination and pass has at most one lane.
    runCases({
        // A listed lane with another group is refused by its group first, so these lanes are unlisted.
        {"lane group not an identity",
         [](RecordingState& s) {
             unlistFirstLane(s);
             s.lanes[0].groupId = "group";
         },
         "Recording identity must be a lowercase UUID."},
        {"lane destination empty", [](RecordingState& s) { s.lanes[0].destinationTrackId = ""; },
         "Invalid recording UTF-8 text or text length."},
        {"lane group missing",
         [](RecordingState& s) {
             // The replacement is a well-formed UUID, so it passes the identity rule and fails
             // only when the group is looked up.
             unlistFirstLane(s);
             s.lanes[0].groupId = recordingUuid(7'777);
         },
         "Recording reference is missing."},
        {"listed lane names another group", [](RecordingState& s) { s.lanes[0].groupId = ids::midiGroup; },
         "Take lane is listed by the wrong group."},
        {"lane take missing", [](RecordingState& s) { s.lanes[0].takeId = recordingUuid(7'777); },
         "Recording reference is missing."},
        // An unlisted lane is refused here, before the later count of listed lanes.
        {"lane listed by no group", [](RecordingState& s) { audioGroup(s).laneIds.pop_back(); },
         "Take lane has no owning group/pass."},
        {"lane of a foreign pass", [](RecordingState& s) { s.lanes[0].passId = ids::midiPass; },
         "Take lane has no owning group/pass."},
        {"lane of a foreign destination", [](RecordingState& s) { s.lanes[0].destinationTrackId = "track-m"; },
         "Take lane has a foreign destination."},
        {"two lanes in one cell", [](RecordingState& s) { s.lanes[2].passId = ids::passOne; },
         "Duplicate lane for one destination/pass."},
        {"audio lane shows a MIDI take", [](RecordingState& s) { s.lanes[0].takeId = ids::midiTake; },
         "Audio lane references a MIDI take."},
        {"MIDI lane shows an audio take", [](RecordingState& s) { s.lanes[4].takeId = ids::takeOneA; },
         "MIDI lane references an audio take."},
        {"source rate differs from its group", [](RecordingState& s) { s.audioSources[1].sampleRate = 44'100; },
         "Linked recording source sample rate differs from its group."},
        {"one take in two cells",
         [](RecordingState& s) {
             // Lane 3 now shows the take of lane 2, which leaves its former take without a lane.
             // That take must be erased, or the orphan rule would refuse the state; sharing one
             // take between lanes is allowed.
             s.lanes[3].takeId = ids::takeTwoA;
             s.takes.erase(s.takes.begin() + 3);
         },
         accepted},
        {"comp listed by no group", [](RecordingState& s) { audioGroup(s).compIds.pop_back(); },
         "Unlisted recording lane or comp."},
        {"take shown by no lane",
         [](RecordingState& s) {
             // The added take is valid in itself, one frame from the start of an existing source,
             // so only the lack of a lane showing it can be at fault.
             s.takes.push_back(RecordingAudioTake{recordingUuid(7'000), ids::sourceOne, 0, 1});
         },
         "Orphan recording source or take."},
        {"MIDI source read by no take",
         [](RecordingState& s) {
             s.midiSources.push_back({recordingUuid(7'000), "", recordingDigest(5)});
         },
         "Orphan recording source or take."},
    });
}

TEST(RecordingStateValidation, CompRules)
{
    // The active comp splits the group's 96,000 frames at 48,000, and the silent comp covers them
    // with one segment. Segments are half-open ranges that must join without a gap from 0 to the
    // group's length, but their order in the list is free, as the swapped pair shows. The name
    // "\xC3" is a UTF-8 lead byte without its continuation byte.
    runCases({
        {"comp name", [](RecordingState& s) { activeComp(s).name = "\xC3"; },
         "Invalid recording UTF-8 text or text length."},
        {"comp without segments", [](RecordingState& s) { silentComp(s).segments.clear(); },
         "Comp has no group listing or segments."},
        {"two segments share an identity", [](RecordingState& s) { activeComp(s).segments[1].id = ids::segmentFirst; },
         "Duplicate recording entity identity."},
        {"segment reuses a take identity",
         [](RecordingState& s) {
             // The transition is pointed at the new identity too, so its reference still resolves
             // and the reuse of the take's identity is the only fault.
             activeComp(s).segments[1].id = ids::takeOneA;
             activeComp(s).transitions[0].rightSegmentId = ids::takeOneA;
         },
         "Duplicate recording identity across entity kinds."},
        {"segment of no length", [](RecordingState& s) { activeComp(s).segments[1].end = 48'000; },
         "Invalid comp segment range."},
        {"segment past the group", [](RecordingState& s) { silentComp(s).segments[0].end = 96'001; },
         "Invalid comp segment range."},
        {"segment of a foreign pass", [](RecordingState& s) { activeComp(s).segments[1].passId = ids::midiPass; },
         "Comp selects a foreign recording pass."},
        {"segment of an incomplete pass",
         [](RecordingState& s) {
             // Lane, take and listing go together, since removing only one would trip the orphan
             // or listing rules. The second pass then has no lane on its second destination, and a
             // comp may select a pass only when its destinations are all filled.
             s.lanes.erase(s.lanes.begin() + 3);
             s.takes.erase(s.takes.begin() + 3);
             audioGroup(s).laneIds.pop_back();
         },
         "Comp selects an incomplete linked recording pass."},
        {"selection beyond its take", [](RecordingState& s) { activeComp(s).segments[1].sourceStart = 48'001; },
         "Comp selection exceeds a linked source take."},
        {"silent segment with an offset", [](RecordingState& s) { silentComp(s).segments[0].sourceStart = 1; },
         "A silent comp segment must have zero source offset."},
        {"gap between segments", [](RecordingState& s) { activeComp(s).segments[1].start = 48'001; },
         "Comp segments must partition the complete group range."},
        {"range not from zero", [](RecordingState& s) { silentComp(s).segments[0].start = 1; },
         "Comp segments must partition the complete group range."},
        {"range short of the end", [](RecordingState& s) { silentComp(s).segments[0].end = 95'999; },
         "Comp segments do not cover their group's end."},
        {"segments listed out of order",
         [](RecordingState& s) { std::swap(activeComp(s).segments[0], activeComp(s).segments[1]); }, accepted},
        {"MIDI comp with a transition",
         [](RecordingState& s) { midiComp(s).transitions.push_back(activeComp(s).transitions[0]); },
         "MIDI comps cannot contain audio transitions."},
    });
}

TEST(RecordingStateValidation, TransitionRules)
{
    // Splits the second segment so that a silent third follows it at 60,000.
    auto threeSegments = [](RecordingState& s) {
        // The second segment shrinks to 48,000 through 60,000 and the third takes the rest of the
        // group, so the range stays fully covered. The third has no pass, which makes it silent,
        // and so its source offset must be 0.
        activeComp(s).segments[1].end = 60'000;
        activeComp(s).segments.push_back({recordingUuid(75), 60'000, 96'000, std::nullopt, 0});
    };
    // A fade is centred on its boundary, half its length on each side. At boundary 48,000 a length
    // of 96,000 covers the group exactly from 0 to 96,000, while 96,002 would begin one frame
    // before it.
    runCases({
        {"length of one frame", [](RecordingState& s) { activeComp(s).transitions[0].lengthFrames = 1; },
         "Comp transition needs adjacent non-silent segments."},
        {"segments that do not meet", [](RecordingState& s) { activeComp(s).transitions[0].boundary = 47'999; },
         "Comp transition needs adjacent non-silent segments."},
        {"segments swapped",
         [](RecordingState& s) {
             // The left segment must end and the right one begin at the boundary. Once swapped,
             // both references still resolve, but neither segment meets the boundary on its side.
             std::swap(activeComp(s).transitions[0].leftSegmentId, activeComp(s).transitions[0].rightSegmentId);
         },
         "Comp transition needs adjacent non-silent segments."},
        {"segment of another comp",
         [](RecordingState& s) { activeComp(s).transitions[0].rightSegmentId = ids::segmentSilent; },
         "Recording reference is missing."},
        {"curve",
         [](RecordingState& s) { activeComp(s).transitions[0].curve = static_cast<RecordingTransitionCurve>(4); },
         "Unknown recording enum value."},
        {"reuses a segment identity", [](RecordingState& s) { activeComp(s).transitions[0].id = ids::segmentSilent; },
         "Duplicate recording identity across entity kinds."},
        {"window before the group", [](RecordingState& s) { activeComp(s).transitions[0].lengthFrames = 96'002; },
         "Comp transition leaves the group range."},
        {"window across the whole group", [](RecordingState& s) { activeComp(s).transitions[0].lengthFrames = 96'000; },
         accepted},
        {"window past the right segment",
         [&](RecordingState& s) {
             threeSegments(s);
             // Half of 30,000 is 15,000, so the window would run to 63,000, past the right
             // segment's end at 60,000.
             activeComp(s).transitions[0].lengthFrames = 30'000;
         },
         "Comp transition leaves its adjacent segments."},
        {"window inside the right segment",
         [&](RecordingState& s) {
             threeSegments(s);
             // Half of 24,000 is 12,000, so the window ends at 60,000, exactly where the right
             // segment does.
             activeComp(s).transitions[0].lengthFrames = 24'000;
         },
         accepted},
        // The right segment plays take positions from 0, so the fade needs 240 frames before its take.
        {"pre-roll before the source",
         [](RecordingState& s) {
             // With segment offset and take start both 0, the right segment begins at source frame
             // 0. The 480 frame fade begins 240 frames earlier, where the source has nothing.
             activeComp(s).segments[1].sourceStart = 0;
             audioTake(s, 2).sourceStartFrame = 0;
         },
         "Comp transition needs unavailable source pre-roll."},
        {"pre-roll at the source start",
         [](RecordingState& s) {
             activeComp(s).segments[1].sourceStart = 0;
             // The fade now begins at source frame 0. Pre-roll may come from PCM ahead of the
             // take's own start, so the limit is the source and not the take.
             audioTake(s, 2).sourceStartFrame = 240;
         },
         accepted},
        // The left segment ends exactly at the end of its source on track-b.
        {"post-roll past the source",
         [](RecordingState& s) {
             // The left segment plays take positions 48,000 through 96,000. With the take starting
             // at 104,000 it ends at source frame 200,000, the end of the PCM, and the fade's
             // further 240 frames do not exist.
             activeComp(s).segments[0].sourceStart = 48'000;
             audioTake(s, 1).sourceStartFrame = 104'000;
         },
         "Comp transition needs unavailable source post-roll."},
        {"post-roll to the source end",
         [](RecordingState& s) {
             activeComp(s).segments[0].sourceStart = 48'000;
             // Starting the take 240 frames earlier puts the segment's end at 199,760, and the
             // fade ends exactly at 200,000.
             audioTake(s, 1).sourceStartFrame = 103'760;
         },
         accepted},
    });
}

TEST(RecordingStateValidation, TransitionWindowsMayTouchButNotOverlap)
{
    // Three segments A | B | C with fades at 48,000 ([47,760, 48,240)) and at 48,300.
    auto withSecondFade = [](std::uint64_t lengthFrames) {
        // The second segment is cut down to 300 frames and a third one added after it, so two
        // fades stand close enough together for their windows to meet.
        RecordingState state = makeRecordingState();
        RecordingComp& comp = activeComp(state);
        comp.segments[1].end = 48'300;
        // The new segment covers the rest of the group, which keeps the partition complete. Its
        // offset equals its start, so it plays the first pass at the matching position.
        comp.segments.push_back({recordingUuid(76), 48'300, 96'000, ids::passOne, 48'300});
        comp.transitions.push_back({recordingUuid(86), ids::segmentSecond, recordingUuid(76), 48'300, lengthFrames,
                                    RecordingTransitionCurve::slow});
        return state;
    };
    // 120 frames around 48,300 give the window 48,240 to 48,360. It starts exactly where the first
    // one ends, and since the end is exclusive they share no frame.
    EXPECT_EQ(validate(withSecondFade(120)).message, accepted);
    // 122 frames move the start to 48,239, which is the last frame of the first window.
    EXPECT_EQ(validate(withSecondFade(122)).message, "Comp transition windows overlap.");
}

TEST(RecordingStateValidation, MaterializedTargetRules)
{
    // An artifact is claimed by its kind and identity together, so "clip-1" may appear once as an
    // audio clip and once as a MIDI clip, but not twice as the same kind. The kind must also suit
    // the comp's group, and the track must be one of that group's destinations.
    runCases({
        {"target track empty", [](RecordingState& s) { activeComp(s).materialized[0].trackId = ""; },
         "Invalid recording UTF-8 text or text length."},
        {"target kind",
         [](RecordingState& s) { activeComp(s).materialized[0].kind = static_cast<RecordingMaterializedKind>(4); },
         "Unknown recording enum value."},
        {"artifact claimed twice", [](RecordingState& s) { activeComp(s).materialized[1].id = "clip-1"; },
         "A base artifact is claimed by more than one comp reference."},
        {"same identity of another kind", [](RecordingState& s) { midiComp(s).materialized[0].id = "clip-1"; },
         accepted},
        {"audio comp claims a pattern",
         [](RecordingState& s) { activeComp(s).materialized[1].kind = RecordingMaterializedKind::pattern; },
         "Audio comp claims non-audio base artifacts."},
        {"MIDI comp claims an audio clip",
         [](RecordingState& s) { midiComp(s).materialized[0].kind = RecordingMaterializedKind::audioClip; },
         "MIDI comp claims audio base artifacts."},
        {"audio clip on a foreign track", [](RecordingState& s) { activeComp(s).materialized[0].trackId = "track-m"; },
         "Comp artifact belongs to a foreign destination."},
        {"MIDI clip on a foreign track", [](RecordingState& s) { midiComp(s).materialized[0].trackId = "track-x"; },
         "Comp artifact belongs to a foreign destination."},
        {"inactive comp claims a clip",
         [](RecordingState& s) {
             // The target has a valid track, a fitting kind and an identity of its own, so it is
             // refused only because the comp is not the active one.
             silentComp(s).materialized.push_back({"track-a", RecordingMaterializedKind::audioClip, "clip-9"});
         },
         "Inactive comp claims audible base artifacts."},
        {"no active comp, targets left", [](RecordingState& s) { midiGroup(s).activeCompId.reset(); },
         "Inactive comp claims audible base artifacts."},
        {"no active comp, no targets",
         [](RecordingState& s) {
             // A group may have comps and no active one, but then none of them may claim targets.
             // Both steps are needed: the row above resets the active comp alone and is refused.
             midiGroup(s).activeCompId.reset();
             midiComp(s).materialized.clear();
         },
         accepted},
    });
}

TEST(RecordingStateValidation, CaptureProvenanceIsCheckedLast)
{
    // A captureId is provenance and not an entity identity. Several passes may therefore carry the
    // same one, but it must not equal the identity of the document or of a record such as a lane.
    runCases({
        {"passes share a capture", [](RecordingState& s) { audioGroup(s).passes[1].captureId = ids::captureOne; },
         accepted},
        {"capture names a lane", [](RecordingState& s) { audioGroup(s).passes[0].captureId = ids::laneTwoB; },
         "Capture provenance collides with another recording identity."},
        {"capture names the document", [](RecordingState& s) { midiGroup(s).passes[0].captureId = ids::document; },
         "Capture provenance collides with another recording identity."},
        // A broken comp rule is reported before the collision.
        {"collision and a later broken rule",
         [](RecordingState& s) {
             // Both faults are placed in one state, and the silent segment's message comes back,
             // so the collision check runs after the comp rules.
             audioGroup(s).passes[0].captureId = ids::laneTwoB;
             silentComp(s).segments[0].sourceStart = 1;
         },
         "A silent comp segment must have zero source offset."},
    });
}
} // namespace
} // namespace velmora
