/*
 * Exercises the reader that pulls typed members out of a JSON object, the tables between enum
 * values and their texts, the value rules, and the budget on total text size. Reader cases start
 * in entityJson, which builds a document with a member replaced, dropped or added, and then pass
 * through parseObject and readEntity. An action run through failure comes back as a string, either
 * the message of the refusal or "(accepted)", so good and bad inputs can share one table. Messages
 * are compared exactly, so rewording one breaks these tests. The budget test instead sums the
 * texts of the fixture by hand.
 */
#include "recording_store/state/recording_fields.h"
#include "recording_store/state/recording_validation.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora {
namespace {
using namespace std::string_literals;

// Returns the object by value, because the parsed document is a temporary that dies at the end of
// the return statement.
RecordingJsonObject parseObject(const std::string& text)
{
    return parseRecordingJsonDocument(text, recordingStateDocumentByteLimit).asObject();
}

// A refusal of a type unrelated to RecordingStateError is not turned into a message here, so it
// fails the test instead of matching a row.
std::string failure(const std::function<void()>& action)
{
    return tests::refusalOf<RecordingStateError>(action, "(accepted)");
}

// A test entity of every field kind: a text, a 32-bit, a 64-bit, a flag,
// an optional text, an optional time, a text list and an enum.
struct Entity {
    std::string text;
    std::uint32_t narrow = 0;
    std::uint64_t wide = 0;
    bool flag = false;
    std::optional<std::string> optional;
    std::optional<RecordingAbsoluteTime> time;
    std::vector<std::string> list;
    RecordingTransitionCurve curve = RecordingTransitionCurve::linear;
};

Entity readEntity(const std::string& json)
{
    // Held in a named local so that the members outlive the reader built on them.
    const RecordingJsonObject object = parseObject(json);
    RecordingJsonFieldReader reader(object);
    Entity entity;
    reader.readText("text", entity.text);
    reader.readUInt32("narrow", entity.narrow);
    reader.readUInt64("wide", entity.wide);
    reader.readBoolean("flag", entity.flag);
    reader.readOptionalText("optional", entity.optional);
    reader.readOptionalAbsoluteTime("time", entity.time);
    reader.readTextList("list", entity.list);
    reader.readEnum("curve", entity.curve);
    // Has to follow the last read. The reader learns the expected names only from the calls above,
    // so until they have run it cannot tell a surplus member from one not yet asked for.
    reader.finish();
    return entity;
}

// With no arguments this gives a document that readEntity accepts, since the empty replaceKey
// matches no member. The replacement is raw JSON, so a text value must bring its own quotes, and
// extra is pasted in before the closing brace, so it must bring its own leading comma. For
// example, entityJson("narrow", "\"1\"") turns the number into a text and leaves the other members
// alone.
std::string entityJson(const std::string& replaceKey = "", const std::string& replacement = "", bool drop = false,
                       const std::string& extra = "")
{
    // The two integers sit at the top of their ranges: 4294967295 is the largest 32-bit value, and
    // 9007199254740991 is 2^53 - 1, the largest integer the recording JSON allows.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"text", "\"t\""},         {"narrow", "4294967295"},     {"wide", "9007199254740991"},
        {"flag", "true"},          {"optional", "\"\""},         {"time", "{\"numerator\":3,\"denominator\":2}"},
        {"list", "[\"a\",\"b\"]"}, {"curve", "\"equal_power\""},
    };
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (key == replaceKey && drop)
            continue;
        // Tests what has been written and not the loop position, so dropping the first member
        // leaves no stray comma: the text is still "{" when "narrow" is reached.
        if (text.size() > 1)
            text += ",";
        text += "\"" + key + "\":" + (key == replaceKey ? replacement : value);
    }
    return text + extra + "}";
}

TEST(RecordingJsonFieldReader, ReadsEveryFieldKind)
{
    const Entity entity = readEntity(entityJson());
    EXPECT_EQ(entity.text, "t");
    EXPECT_EQ(entity.narrow, 4'294'967'295u);
    EXPECT_EQ(entity.wide, 9'007'199'254'740'991ULL);
    EXPECT_TRUE(entity.flag);
    ASSERT_TRUE(entity.optional.has_value()); // an empty string is present and empty
    EXPECT_EQ(*entity.optional, "");
    ASSERT_TRUE(entity.time.has_value());
    EXPECT_EQ(*entity.time, (RecordingAbsoluteTime{3, 2}));
    EXPECT_EQ(entity.list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entity.curve, RecordingTransitionCurve::equalPower);

    // A null is how an optional member says it has no value. The key must still be there, and a
    // null in the required "text" member is refused below as a wrong type.
    const Entity absent = readEntity(entityJson("optional", "null"));
    EXPECT_FALSE(absent.optional.has_value());
    const Entity noTime = readEntity(entityJson("time", "null"));
    EXPECT_FALSE(noTime.time.has_value());
}

TEST(RecordingJsonFieldReader, RefusesMembersByPresenceKindWidthAndTable)
{
    struct Case {
        std::string json;
        std::string message;
    };
    // Each row departs from the accepted document in the members it names, and the rows separate
    // the kinds of refusal. A number in the wrong kind of field is a type error, while 4294967296
    // in "narrow" has the right kind and is one too large for 32 bits. Nested values follow the
    // same rules: a time with a third member or without its denominator is refused just as the
    // outer object would be. Enum texts match exactly, so a capital, a leading space or a hyphen
    // in place of the underscore is unknown.
    const Case cases[] = {
        {entityJson("text", "", true), "Missing required recording JSON field."},
        {entityJson("", "", false, ",\"extra\":null"), "Unknown recording JSON field."},
        // A missing field is reported before a surplus one.
        {entityJson("curve", "", true, ",\"extra\":1"), "Missing required recording JSON field."},
        {entityJson("text", "null"), "Wrong recording JSON field type."},
        {entityJson("text", "1"), "Wrong recording JSON field type."},
        {entityJson("narrow", "4294967296"), "Recording JSON integer exceeds field type."},
        {entityJson("narrow", "\"1\""), "Wrong recording JSON field type."},
        {entityJson("wide", "true"), "Wrong recording JSON field type."},
        {entityJson("flag", "0"), "Wrong recording JSON field type."},
        {entityJson("optional", "1"), "Wrong recording JSON field type."},
        {entityJson("optional", "[]"), "Wrong recording JSON field type."},
        {entityJson("time", "\"3/2\""), "Wrong recording JSON field type."},
        {entityJson("time", "{\"numerator\":3,\"denominator\":2,\"sign\":0}"), "Unknown recording JSON field."},
        {entityJson("time", "{\"numerator\":3}"), "Missing required recording JSON field."},
        {entityJson("time", "{}"), "Missing required recording JSON field."},
        {entityJson("list", "[\"a\",1]"), "Wrong recording JSON field type."},
        {entityJson("list", "[null]"), "Wrong recording JSON field type."},
        {entityJson("list", "\"a\""), "Wrong recording JSON field type."},
        {entityJson("curve", "0"), "Wrong recording JSON field type."},
        {entityJson("curve", "\"Linear\""), "Unknown recording enum string."},
        {entityJson("curve", "\" linear\""), "Unknown recording enum string."},
        {entityJson("curve", "\"equal-power\""), "Unknown recording enum string."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(failure([&] { readEntity(test.json); }), test.message) << test.json;
}

// The two directions fail differently. A value without a text throws, while a text without a value
// comes back as an empty optional and leaves the refusal to the caller. A new enumerator can take
// over one of the numbers cast below, and that expectation then has to move to a number still
// unused.
TEST(RecordingEnums, MapEveryValueToItsTextAndBack)
{
    EXPECT_EQ(recordingEnumText(RecordingTransitionCurve::fast), "fast");
    EXPECT_EQ(recordingEnumText(RecordingGroupKind::midi), "midi");
    EXPECT_EQ(recordingEnumText(RecordingMaterializedKind::automationLane), "automation_lane");
    EXPECT_EQ(recordingEnumText(RecordingSampleFormat::f32le), "f32le");
    EXPECT_EQ(recordingEnumText(RecordingUnit::ticks), "ticks");
    EXPECT_EQ(recordingEnumFromText<RecordingMaterializedKind>("pattern"), RecordingMaterializedKind::pattern);
    EXPECT_EQ(recordingEnumFromText<RecordingUnit>("Frames"), std::nullopt);

    EXPECT_EQ(failure([] { recordingEnumText(static_cast<RecordingTransitionCurve>(4)); }),
              "Unknown recording enum value.");
    EXPECT_EQ(failure([] { recordingEnumText(static_cast<RecordingGroupKind>(2)); }), "Unknown recording enum value.");
    EXPECT_EQ(failure([] { recordingEnumText(static_cast<RecordingMaterializedKind>(99)); }),
              "Unknown recording enum value.");
    EXPECT_EQ(failure([] { recordingEnumText(static_cast<RecordingSampleFormat>(2)); }),
              "Unknown recording enum value.");
    EXPECT_EQ(failure([] { recordingEnumText(static_cast<RecordingUnit>(0xFFFFFFFF)); }),
              "Unknown recording enum value.");
}

TEST(RecordingValueRules, IdentitiesAreLowercaseNonZeroUuids)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // The rows fix the order of the checks as well as their outcome. The braced text is 38
    // characters long and fails on its form before any digit is looked at. In "123e4567e-89b-..."
    // the length is still 36, so the scan runs and stops at index 8, where a dash is due and an
    // "e" stands. The zero check comes after the scan: the row with an underscore has only zero
    // digits, yet its separator is what gets reported.
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", "(accepted)"},
        {"00000000-0000-0000-0000-000000000001", "(accepted)"},
        {"123E4567-e89b-12d3-a456-426614174000", "Recording UUID must use lowercase hexadecimal."},
        {"123e4567-e89b-12d3-a456-42661417400g", "Recording UUID must use lowercase hexadecimal."},
        {"{123e4567-e89b-12d3-a456-426614174000}", "Recording identity must be a lowercase UUID."},
        {"", "Recording identity must be a lowercase UUID."},
        {"123e4567e-89b-12d3-a456-426614174000", "Invalid recording UUID separator."},
        // The first offending position decides.
        {"G23e4567e-89b-12d3-a456-426614174000", "Recording UUID must use lowercase hexadecimal."},
        {"00000000-0000-0000-0000-000000000000", "Recording identity cannot be the zero UUID."},
        {"00000000_0000-0000-0000-000000000000", "Invalid recording UUID separator."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(failure([&] { requireRecordingUuid(test.text); }), test.message) << test.text;
}

TEST(RecordingValueRules, TextsDigestsRatesTicksAndWindows)
{
    // The lambdas in the table capture this string and textMessage by reference, so both must live
    // until the loop at the end has run.
    const std::string digest(64, 'f');
    struct Case {
        std::function<void()> rule;
        std::string message;
    };
    const std::string textMessage = "Invalid recording UTF-8 text or text length.";
    // Limits are tested in pairs, the last accepted value beside the first refused one. A text
    // must hold 1 through 4096 bytes, while a name may be empty and ends at 1024. The s suffix on
    // the literals with \0 keeps the whole string; without it "a\0b" would be cut to "a" and
    // accepted. "\xC3" is a lead byte with nothing after it, and "\xED\xA0\x80" encodes a
    // surrogate, which UTF-8 forbids. A window is a start and a length: 1 plus UINT64_MAX wraps to
    // 0, so a rule that merely compared the sum with the ceiling would let it through.
    const Case cases[] = {
        {[&] { requireRecordingSha256(digest); }, "(accepted)"},
        {[] { requireRecordingSha256(std::string(64, '0')); }, "(accepted)"},
        {[] { requireRecordingSha256(std::string(63, 'a')); }, "Invalid recording SHA-256."},
        {[] { requireRecordingSha256(std::string(63, 'a') + "A"); }, "Invalid recording SHA-256."},
        {[] { requireRecordingText(std::string(4'096, 'a')); }, "(accepted)"},
        {[&] { requireRecordingText(std::string(4'097, 'a')); }, textMessage},
        {[&] { requireRecordingText(""); }, textMessage},
        {[&] { requireRecordingText("a\0b"s); }, textMessage},
        {[&] { requireRecordingText("\xC3"); }, textMessage},
        {[] { requireRecordingName(""); }, "(accepted)"},
        {[] { requireRecordingName(std::string(1'024, 'a')); }, "(accepted)"},
        {[&] { requireRecordingName(std::string(1'025, 'a')); }, textMessage},
        {[&] { requireRecordingName("\0"s); }, textMessage},
        {[&] { requireRecordingName("\xED\xA0\x80"); }, textMessage},
        {[] { requireRecordingSampleRate(8'000); }, "(accepted)"},
        {[] { requireRecordingSampleRate(192'000); }, "(accepted)"},
        {[] { requireRecordingSampleRate(7'999); }, "Recording sample rate must be 8000 through 192000."},
        {[] { requireRecordingSampleRate(192'001); }, "Recording sample rate must be 8000 through 192000."},
        {[] { requireExactRecordingInteger(9'007'199'254'740'991ULL); }, "(accepted)"},
        {[] { requireExactRecordingInteger(9'007'199'254'740'992ULL); },
         "Recording integer exceeds the exact JSON range."},
        {[] { requireRecordingTick(115'200'000); }, "(accepted)"},
        {[] { requireRecordingTick(115'200'001); }, "Recording tick exceeds the timeline ceiling."},
        {[] { requireRecordingWindow(115'200'000, 0, 115'200'000, "window"); }, "(accepted)"},
        {[] { requireRecordingWindow(0, 115'200'001, 115'200'000, "window"); }, "window"},
        {[] { requireRecordingWindow(115'200'001, 0, 115'200'000, "window"); }, "window"},
        {[] { requireRecordingWindow(1, UINT64_MAX, 115'200'000, "window"); }, "window"},
        {[] { requireRecordingCondition(true, "condition"); }, "(accepted)"},
        {[] { requireRecordingCondition(false, "condition"); }, "condition"},
    };
    // Reports the row by index, because a std::function has nothing readable to print.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(failure(cases[i].rule), cases[i].message) << "case " << i;
}

TEST(RecordingTextBudget, CountsEveryTextUpToTheDocumentLimit)
{
    // The fixture's texts plus one audio source's name padded to land exactly on the limit.
    RecordingState state = fixtures::makeRecordingState();
    // Emptied before counting so that this name adds nothing to the sum and can later take up
    // exactly what remains.
    state.audioSources[0].name.clear();
    std::size_t used = 0;
    // Adds up bytes, not characters. The walk below has to visit the same texts as
    // checkRecordingTextBudget: if the state gains a counted text, it must be added here too, or
    // the padding comes out too long and the exact-limit check fails.
    auto add = [&used](const std::string& text) { used += text.size(); };
    add(state.documentId), add(state.generationId), add(state.baseSha256);
    for (const auto& source : state.audioSources)
        add(source.id), add(source.assetId), add(source.name), add(source.sha256);
    for (const auto& source : state.midiSources)
        add(source.id), add(source.name), add(source.projectSha256);
    for (const auto& group : state.groups) {
        add(group.id), add(group.name);
        for (const auto& track : group.destinationTrackIds)
            add(track);
        for (const auto& pass : group.passes)
            add(pass.id), add(pass.name), add(pass.captureId);
        for (const auto& lane : group.laneIds)
            add(lane);
        for (const auto& comp : group.compIds)
            add(comp);
        // An absent optional reference contributes nothing, and so does a segment without a pass
        // further down.
        if (group.activeCompId)
            add(*group.activeCompId);
    }
    for (const auto& take : state.takes) {
        // The two kinds of take hold different references: an audio take names its source, and a
        // MIDI take names its source and also the source track.
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
            add(audio->id), add(audio->audioSourceId);
        else
            add(std::get<RecordingMidiTake>(take).id), add(std::get<RecordingMidiTake>(take).midiSourceId),
                add(std::get<RecordingMidiTake>(take).sourceTrackId);
    }
    for (const auto& lane : state.lanes)
        add(lane.id), add(lane.groupId), add(lane.passId), add(lane.destinationTrackId), add(lane.takeId),
            add(lane.name);
    for (const auto& comp : state.comps) {
        add(comp.id), add(comp.groupId), add(comp.name);
        for (const auto& segment : comp.segments) {
            add(segment.id);
            if (segment.passId)
                add(*segment.passId);
        }
        for (const auto& transition : comp.transitions)
            add(transition.id), add(transition.leftSegmentId), add(transition.rightSegmentId);
        for (const auto& target : comp.materialized)
            add(target.trackId), add(target.id);
    }

    // Lands the total on the limit: if the other texts took 2000 bytes, the name gets the limit
    // minus 2000. The subtraction relies on the fixture being smaller than the limit.
    state.audioSources[0].name.assign(recordingStateDocumentByteLimit - used, 'n');
    EXPECT_NO_THROW(checkRecordingTextBudget(state));

    state.audioSources[0].name.push_back('n');
    // Catches the capacity error by its own type, so a refusal of another type escapes and fails
    // the test even if its text were the same.
    try {
        checkRecordingTextBudget(state);
        FAIL() << "one byte over the budget passed";
    } catch (const RecordingStateCapacityError& error) {
        EXPECT_STREQ(error.what(), "Recording text exceeds its document limit.");
    }

    // Counted wherever the text lives: a materialized target's identity, an optional pass reference.
    state = fixtures::makeRecordingState();
    // This text fills the budget alone, so the fixture's remaining identities push the total over.
    // The refusal comes only if this field is counted.
    state.comps[0].materialized[0].id.assign(recordingStateDocumentByteLimit, 'x');
    EXPECT_THROW(checkRecordingTextBudget(state), RecordingStateCapacityError);
    // Starts again from a fresh fixture, since the oversized text of the previous check would
    // cause the refusal by itself.
    state = fixtures::makeRecordingState();
    // Needs a fixture whose first segment names a pass, because writing through an empty optional
    // is undefined.
    state.comps[0].segments[0].passId->assign(recordingStateDocumentByteLimit, 'x');
    EXPECT_THROW(checkRecordingTextBudget(state), RecordingStateCapacityError);
}
} // namespace
} // namespace velmora
