// Damaged texts: every refusal names its fault, and no truncation, reordering
// or corruption of a saved text makes the reader crash or accept garbage.

#include "project_format/project_text.h"

#include "model/song.h"
#include "tests/project_format/project_text_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace velmora {
namespace {
using tests::failureOf;
using tests::replaceOnce;

// The rich song with small sources, so that a text is a few kilobytes.
const std::string& smallRichText()
{
    // Built on the first call and then shared by the tests through the reference; each test
    // damages a copy.
    static const std::string text = tests::projectText(tests::richSong(96));
    return text;
}

// Puts a space before each field, so the result can follow a count directly: "60" repeated twice
// gives " 60 60".
std::string repeated(const std::string& field, int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += " " + field;
    return text;
}

// One fault: from is replaced by to in the saved text, and the reader must refuse the result with
// exactly message. The strings are owned because some rows build theirs at run time; name only
// labels a failure.
struct Damage {
    const char* name;
    std::string from;
    std::string to;
    std::string message;
};

// Each row damages one place in a text that otherwise reads. The whole sentence is compared, so a
// reader that stops for some other reason fails the row too.
TEST(ProjectTextDamage, EachFaultIsRefusedWithItsSentence)
{
    const std::string pad129 = "\"" + std::string(129, 'x') + "\"";
    // Rows keep the rest of the text consistent where another check could strike first. The unused
    // asset raises the count from 4 to 5 and supplies the fifth record, the chord of size 129
    // brings 129 pitches, and the 33 beat groups are all present.
    const std::vector<Damage> cases = {
        {"scale", "\nscale 2\n", "\nscale 99\n", "Choose a supported scale."},
        {"repeated asset", "audioAsset \"asset-kick\"", "audioAsset \"asset-float\"",
         "Audio asset IDs must be unique and nonempty."},
        {"empty asset frames", "\"asset-kick\" \"Ramp\" 48000 1 4 ", "\"asset-kick\" \"Ramp\" 48000 1 0 ",
         "Audio asset exceeds its duration or media size limit."},
        {"unused asset", "audioAssets 4\n",
         "audioAssets 5\naudioAsset \"zz-unused\" \"x\" 8000 1 4 0 0 \"AQACAAMABAA=\"\n",
         "Damaged project: an embedded audio asset is not used by any clip."},
        {"chord size", "chord 0 9 \"Am\" 3 57 60 64", "chord 0 9 \"Am\" 129" + repeated("60", 129),
         "Damaged project: invalid chord size."},
        {"instrument count", "\ninstrument 1\n", "\ninstrument 2\n",
         "Damaged project: excessive or negative item count."},
        {"empty history step", "\"Noise cleanup\" 1\n", "\"Noise cleanup\" 0\n",
         "Invalid or excessive audio history source count."},
        {"large history step", "\"Noise cleanup\" 1\n", "\"Noise cleanup\" 257\n",
         "Invalid or excessive audio history source count."},
        {"clip track count bound", "clipTracks 6", "clipTracks 65",
         "Damaged project: excessive or negative item count."},
        {"clip track count", "clipTracks 6", "clipTracks 5", "Pattern track count mismatch."},
        {"clip track identity", "clipTrack \"track-drums\"", "clipTrack \"track-keys\"",
         "Pattern track identity mismatch."},
        {"placements", "clipTrack \"track-beat\" 2", "clipTrack \"track-beat\" 16385", "Too many pattern placements."},
        {"event track count", "eventTracks 6", "eventTracks 7", "Event track count mismatch."},
        {"event identity", "eventTrack \"track-drums\"", "eventTrack \"track-keys\"", "Event identity count mismatch."},
        {"event note count", "eventTrack \"track-beat\" 1 1", "eventTrack \"track-beat\" 2 1",
         "Event identity count mismatch."},
        {"sampler track count", "samplerTracks 6", "samplerTracks 3", "Sampler track count mismatch."},
        {"sampler identity", "samplerTrack \"track-drums\"", "samplerTrack \"x\"", "Sampler track identity mismatch."},
        {"routing identity", "routingTrack \"track-drums\"", "routingTrack \"x\"", "Routing track identity mismatch."},
        {"performance pattern count", "performancePatterns 2", "performancePatterns 1",
         "Performance pattern count mismatch."},
        {"performance pattern notes", "performancePattern \"pattern-beat\" 2", "performancePattern \"pattern-beat\" 3",
         "Performance pattern identity mismatch."},
        {"performance track count", "performanceTracks 6", "performanceTracks 5", "Performance track count mismatch."},
        {"performance track identity", "performanceTrack \"track-drums\"", "performanceTrack \"track-keys\"",
         "Performance track identity mismatch."},
        {"performance placements", "performanceTrack \"track-beat\" 1 9 2", "performanceTrack \"track-beat\" 1 9 3",
         "Performance placement count mismatch."},
        {"performance placement identity", "9 2 \"clip-beat-1\"", "9 2 \"clip-beat-2\"",
         "Performance placement identity mismatch."},
        {"shared kit count", "sharedKitTracks 6", "sharedKitTracks 5", "Shared kit track count mismatch."},
        {"shared kit identity", "sharedKitTrack \"track-drums\"", "sharedKitTrack \"x\"",
         "Shared kit track identity mismatch."},
        {"retained sources", "\"track-drums\" 1 \"\" -1 1", "\"track-drums\" 1 \"\" -1 16385",
         "Too many retained drum source placements."},
        {"appearance count", "presentationTracks 6", "presentationTracks 5", "Track appearance count mismatch."},
        {"appearance identity", "presentationTrack \"track-drums\"", "presentationTrack \"x\"",
         "Track appearance identity mismatch."},
        {"placement name count", "placementNames 2", "placementNames 3", "Placement name count mismatch."},
        {"placement name identity", "placementName \"clip-beat-1\"", "placementName \"clip-x\"",
         "Placement name identity mismatch."},
        {"tempo mode", "timingState 1 0", "timingState 2 0", "Invalid project tempo mode."},
        {"tempo curve count", "tempoCurves 3 ", "tempoCurves 2 ", "Tempo curve count mismatch."},
        {"tempo curve", "tempoCurves 3 1", "tempoCurves 3 3", "Invalid tempo curve."},
        {"beat groups", "7 8 3 2 2 3", "7 8 33" + repeated("1", 33), "Too many meter beat groups."},
        {"pattern meter count", "patternMeters 2", "patternMeters 1", "Pattern meter count mismatch."},
        {"pattern meter identity", "patternMeter \"pattern-beat\"", "patternMeter \"pattern-x\"",
         "Pattern meter identity mismatch."},
        {"pattern meter size", "patternMeter \"pattern-beat\" 1", "patternMeter \"pattern-beat\" 65537",
         "Pattern meter map too large."},
        {"section anchors", "sectionAnchors 2", "sectionAnchors 1", "Section anchor count mismatch."},
        {"chord anchors", "chordAnchors 2", "chordAnchors 3", "Chord anchor count mismatch."},
        {"step row track count", "stepRowTracks 6", "stepRowTracks 5", "Step row track count mismatch."},
        {"step row identity", "stepRowTrack \"track-drums\"", "stepRowTrack \"x\"",
         "Step row track identity mismatch."},
        {"step row count", "stepRowTrack \"track-drums\" 2", "stepRowTrack \"track-drums\" 129",
         "Too many step row settings."},
        {"step row pitch", "stepRow 38 ", "stepRow 36 ", "Duplicate step row pitch."},
        {"step row name", "stepRow 36 \"Kick\"", "stepRow 36 " + pad129,
         "Damaged project: quoted field exceeds its 128 byte limit."},
        {"data after end", "\nEND\n", "\nEND\nEND\n", "Damaged project: unexpected data after END."},
        {"missing end", "\nEND\n", "\n", "Damaged project: expected 'END'."},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        const std::string text = replaceOnce(smallRichText(), damage.from, damage.to);
        EXPECT_EQ(failureOf([&] { readProjectText(text, {}); }), damage.message);
    }
    // The undamaged text reads, and 128 chord pitches are allowed.
    EXPECT_EQ(failureOf([&] { readProjectText(smallRichText(), {}); }), "");
    // 128 pitches must read where the table above has 129 refused, so both sides of the bound are
    // pinned.
    const std::string widest =
        replaceOnce(smallRichText(), "chord 0 9 \"Am\" 3 57 60 64", "chord 0 9 \"Am\" 128" + repeated("60", 128));
    EXPECT_EQ(failureOf([&] { readProjectText(widest, {}); }), "");
}

// Item bounds shrink by what earlier tracks and patterns used: a count is held
// to what is left before any of its records is read.
TEST(ProjectTextDamage, RunningBoundsShrinkAcrossTracksAndPatterns)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    // The rows come in pairs around the bound. Two items used by the beat track leave 999,998 of
    // 1,000,000: that count passes, and the reader fails only when the next note record is absent,
    // while 999,999 is refused as a count. Three items used by the beat pattern leave 999,997 in
    // the same way; what the tracks used does not reduce the patterns' share.
    const Case cases[] = {
        // The beat track before holds one note and one controller event.
        {"notes 2\n", "notes 999998\n", "Damaged project: expected 'note'."},
        {"notes 2\n", "notes 999999\n", "Damaged project: excessive or negative item count."},
        // The beat pattern before holds two notes and one controller event.
        {"patternNotes 0", "patternNotes 999997", "Damaged project: expected 'patternNote'."},
        {"patternNotes 0", "patternNotes 999998", "Damaged project: excessive or negative item count."},
        {"audioClips 2", "audioClips 4097", "Damaged project: excessive or negative item count."},
        {"tracks 6", "tracks 1025", "Damaged project: excessive or negative item count."},
        {"tracks 6", "tracks -1", "Damaged project: excessive or negative item count."},
    };
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.to);
        EXPECT_EQ(failureOf([&] { readProjectText(replaceOnce(smallRichText(), damage.from, damage.to), {}); }),
                  damage.message);
    }
}

// Sentences a cut text may meet before the lexical damage: a count cut short
// at the very end still reads as a number and then differs from its list.
bool acceptableTruncationMessage(const std::string& message)
{
    // A count such as 12 cut after its first digit reads as 1, and the comparison with the list
    // then fails before the reader notices the end of the text.
    static const std::set<std::string> mismatches = {
        "Event identity count mismatch.",
        "Performance pattern identity mismatch.",
        "Performance track identity mismatch.",
        "Performance placement count mismatch.",
    };
    // Searching backwards from position 0 tests for the prefix only. An empty message, which means
    // the text was accepted, meets neither condition and so fails the truncation test.
    return message.rfind("Damaged project: ", 0) == 0 || mismatches.count(message) != 0;
}

// Reads the prefixes of four texts, starting with the empty one. There is one read per length, so
// the cost grows with the square of the text size; keep the source texts small.
TEST(ProjectTextDamage, EveryTruncationIsRefused)
{
    std::vector<std::string> texts = {smallRichText()};
    for (std::uint64_t seed = 1; seed <= 3; ++seed)
        texts.push_back(tests::projectText(tests::randomSong(seed)));
    for (const std::string& text : texts) {
        // Only the final line feed may go: "END" at the end of the text is complete.
        for (std::size_t length = 0; length + 1 < text.size(); ++length) {
            // The longest prefix tried here lacks the line feed and the D of END. The view spares
            // a copy of the text for each length.
            const std::string message =
                failureOf([&] { readProjectText(std::string_view(text).substr(0, length), {}); });
            ASSERT_TRUE(acceptableTruncationMessage(message)) << "length " << length << ": " << message;
        }
        EXPECT_EQ(failureOf([&] { readProjectText(std::string_view(text).substr(0, text.size() - 1), {}); }), "");
    }
}

// Swaps neighbouring records with different keywords, one pair at a time, and expects the reader
// to stop at a record it was not looking for. The order of records is thus part of the format.
TEST(ProjectTextDamage, SwappedRecordsAreRefused)
{
    // Records of a text without line feeds inside its quoted fields.
    Song song = tests::richSong(96);
    // The text is split at line feeds below, and one inside a quoted field would cut a record in
    // two. Any other field of the rich song that gains a line feed has to be replaced here as
    // well.
    song.settings.prompt = "one line";
    const std::string text = tests::projectText(song);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Takes the text before the first space; a line without a space, such as END, comes back whole
    // because find returns npos.
    auto keyword = [](const std::string& line) { return line.substr(0, line.find(' ')); };

    int swapped = 0;
    for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
        // Swapping two records with the same keyword leaves the sequence of keywords intact, so
        // the refusal demanded below could not be expected.
        if (keyword(lines[index]) == keyword(lines[index + 1]))
            continue;
        std::vector<std::string> changed = lines;
        std::swap(changed[index], changed[index + 1]);
        std::string damaged;
        for (const std::string& line : changed)
            damaged += line + "\n";
        const std::string message = failureOf([&] { readProjectText(damaged, {}); });
        EXPECT_EQ(message.rfind("Damaged project: expected '", 0), 0u)
            << "swap at line " << index << " (" << keyword(lines[index]) << "): " << message;
        ++swapped;
    }
    // Keeps the test from passing without work if the split or the skip left few pairs to swap.
    EXPECT_GT(swapped, 100);
}

// Makes 3000 damaged copies with one to three random edits each. A single copy may be refused or
// read; the test asks that the reader survives them all and refuses more than 2000.
TEST(ProjectTextDamage, CorruptedBytesNeverCrashTheReader)
{
    const std::string& text = smallRichText();
    // The seed is fixed and the standard defines this generator's sequence, so each run makes the
    // same edits and a failure can be repeated.
    std::mt19937_64 random(20260911);
    // Digits, sign, point and exponent can alter numbers; space, line feed, quote and backslash
    // can move field borders; the zero byte and 0xFF are not printable text. The elements are
    // single chars, so sizeof is also their number.
    static const char replacements[] = {'0', '9', '-', ' ', '\n', '"', '\\', 'x', '\0', '\xFF', '.', 'e'};
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int edit = 0; edit < edits; ++edit) {
            // The size is taken anew for each edit, because an earlier erase or insert may have
            // changed it.
            const std::size_t position = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[position] = replacements[random() % sizeof replacements];
                break;
            case 1:
                // Removes 1 to 8 bytes; near the end, erase stops at the last byte.
                damaged.erase(position, 1 + random() % 8);
                break;
            default:
                damaged.insert(position, 1, replacements[random() % sizeof replacements]);
                break;
            }
        }
        // Some edits leave a readable text, for example a changed letter inside a quoted name or a
        // byte replaced by itself, so a round without a refusal is not a failure.
        if (!failureOf([&] { readProjectText(damaged, {}); }).empty())
            ++refused;
    }
    EXPECT_GT(refused, 2000);
}
} // namespace
} // namespace velmora
