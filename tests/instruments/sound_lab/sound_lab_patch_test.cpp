/*
 * Pins down the data side of Sound Lab: the parameter table, patch validation, the eight factory
 * patches and the pitch readout text. The table is the base for the rest, since a patch is valid
 * only with one in-range value for each row, and factory patches start from the row defaults and
 * override some. Expected values are written out in full and mostly compared exactly, so changing
 * a default, a name or a message means changing it here as well.
 */
#include "instruments/sound_lab/sound_lab_patch.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

// Gives the message of the invalid_argument that validation throws, or "accepted" when it throws
// nothing, so one string comparison covers both outcomes.
std::string refusal(const SoundLabPatch& patch)
{
    return tests::refusalOf<std::invalid_argument>([&] { patch.validate(); }, "accepted");
}

// Fills in the entries that a newly made patch lacks. The result is valid, so a test can break one
// thing at a time and know what caused the refusal.
SoundLabPatch defaultPatch()
{
    SoundLabPatch patch;
    for (const auto& row : soundLabParameterSpecs())
        patch.parameters[row.id] = row.defaultValue;
    return patch;
}

TEST(SoundLabParameterTable, OrderNamesAndUniqueIds)
{
    const auto& table = soundLabParameterSpecs();
    ASSERT_EQ(table.size(), 235u);
    // Compares addresses, not contents: both calls must return the same table object.
    EXPECT_EQ(&table, &soundLabParameterSpecs()); // built once
    EXPECT_EQ(table.front().id, "mode");
    EXPECT_EQ(table[26].id, "tone");
    // The pads begin at row 27 with 13 rows each, and 27 + 16 * 13 gives the 235 rows. Code that
    // finds a parameter by position depends on this layout.
    EXPECT_EQ(table[27].id, "pad0.type");
    EXPECT_EQ(table[27].name, "Kick type");
    EXPECT_EQ(table.back().id, "pad15.pitchDecay");
    EXPECT_EQ(table.back().name, "Ride pitch fall (s)");
    // Row 160: pad 10, offset 3.
    EXPECT_EQ(table[27 + 10 * 13 + 3].name, "Open Hat decay (s)");
    EXPECT_EQ(table[27 + 13 + 1].id, "pad1.root");
    EXPECT_EQ(table[27 + 13 + 1].name, "Rim body note");

    std::set<std::string> ids;
    for (const auto& row : table) {
        // insert() reports false in second when the id was already there, so a duplicate fails
        // under its own name.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_LE(row.minimum, row.defaultValue) << row.id;
        EXPECT_GE(row.maximum, row.defaultValue) << row.id;
        // Step 1 marks a row that takes whole numbers, and step 0 one that is continuous.
        EXPECT_TRUE(row.step == 0.0f || row.step == 1.0f) << row.id;
    }
}

TEST(SoundLabParameterTable, GlobalRowsSpotChecks)
{
    struct Case {
        std::size_t row;
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue, step;
    };
    // Literals with an f suffix have the same float value as the table's, so these rows can be
    // compared without a tolerance.
    const Case cases[] = {
        {0, "mode", "Sound mode", 0, 3, 1, 1},
        {1, "root", "Audition root (MIDI)", 0, 127, 36, 1},
        {3, "output", "Output", 0, 1, 0.35f, 0},
        {10, "cutoff", "Filter cutoff (Hz)", 25, 20000, 2400, 0},
        {11, "resonance", "Resonance", 0, 0.85f, 0.08f, 0},
        {12, "attack", "Attack (s)", 0.0005f, 3, 0.003f, 0},
        {22, "mono", "Mono / legato", 0, 1, 1, 1},
        {25, "pitchDecay", "Pitch fall (s)", 0.001f, 1, 0.018f, 0},
    };
    const auto& table = soundLabParameterSpecs();
    for (const Case& c : cases) {
        const auto& row = table[c.row];
        EXPECT_EQ(row.id, c.id);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.minimum, c.minimum) << c.id;
        EXPECT_EQ(row.maximum, c.maximum) << c.id;
        EXPECT_EQ(row.defaultValue, c.defaultValue) << c.id;
        EXPECT_EQ(row.step, c.step) << c.id;
    }
}

TEST(SoundLabParameterTable, PadDefaultsFollowTheirType)
{
    // Holds only what differs between pads. The defaults that are the same for all sixteen are
    // written into the checks below.
    struct Pad {
        const char* name;
        float type, root, decay, noise, gain, choke, pitchDrop;
    };
    const Pad pads[16] = {
        {"Kick", 0, 31, 0.3f, 0.04f, 0.9f, 0, 24},      {"Rim", 5, 72, 0.12f, 0.15f, 0.6f, 0, 0},
        {"Snare", 1, 54, 0.12f, 0.7f, 0.72f, 0, 0},     {"Clap", 2, 72, 0.12f, 0.7f, 0.6f, 0, 0},
        {"Low Tom", 4, 45, 0.12f, 0.15f, 0.6f, 0, 5},   {"Mid Tom", 4, 45, 0.12f, 0.15f, 0.6f, 0, 5},
        {"Closed Hat", 3, 72, 0.12f, 0.7f, 0.4f, 1, 0}, {"Percussion", 6, 72, 0.12f, 0.7f, 0.6f, 0, 0},
        {"High Tom", 4, 45, 0.12f, 0.15f, 0.6f, 0, 5},  {"Rim 2", 5, 72, 0.12f, 0.15f, 0.6f, 0, 0},
        {"Open Hat", 3, 72, 0.4f, 0.7f, 0.4f, 1, 0},    {"Cymbal", 7, 72, 0.65f, 0.7f, 0.6f, 0, 0},
        {"Clap 2", 2, 72, 0.12f, 0.7f, 0.6f, 0, 0},     {"Shaker", 3, 72, 0.12f, 0.7f, 0.4f, 0, 0},
        {"Metal Perc", 6, 72, 0.12f, 0.7f, 0.6f, 0, 0}, {"Ride", 7, 72, 0.65f, 0.7f, 0.6f, 0, 0},
    };
    const auto& table = soundLabParameterSpecs();
    const auto& names = soundLabPadNames();
    for (int p = 0; p < 16; ++p) {
        const Pad& pad = pads[p];
        SCOPED_TRACE(pad.name);
        EXPECT_STREQ(names[static_cast<std::size_t>(p)], pad.name);
        // Finds a default by pad and offset: pad 2 with offset 3 is row 27 + 26 + 3 = 56, the
        // snare's decay.
        const auto value = [&](std::size_t offset) {
            return table[27 + 13 * static_cast<std::size_t>(p) + offset].defaultValue;
        };
        EXPECT_EQ(value(0), pad.type);
        EXPECT_EQ(value(1), pad.root);
        EXPECT_EQ(value(2), 0.0f); // fine
        EXPECT_EQ(value(3), pad.decay);
        EXPECT_EQ(value(4), 0.55f); // tone
        EXPECT_EQ(value(5), pad.noise);
        EXPECT_EQ(value(6), 0.3f); // transient
        EXPECT_EQ(value(7), 2.0f); // drive
        EXPECT_EQ(value(8), pad.gain);
        EXPECT_EQ(value(9), 0.0f); // pan
        EXPECT_EQ(value(10), pad.choke);
        EXPECT_EQ(value(11), pad.pitchDrop);
        EXPECT_EQ(value(12), 0.013f); // pitch fall
        EXPECT_EQ(table[27 + 13 * static_cast<std::size_t>(p) + 10].name, std::string(pad.name) + " choke");
    }
}

// A new patch has a version, tag and name but no parameters, so it has to be filled before use.
// The default values alone are enough to make it valid.
TEST(SoundLabPatch, FreshPatchIsNotYetValid)
{
    const SoundLabPatch patch;
    EXPECT_EQ(patch.version, 1);
    EXPECT_EQ(patch.tag, 42u);
    EXPECT_EQ(patch.name, "Midnight Sub");
    EXPECT_TRUE(patch.parameters.empty());
    EXPECT_EQ(refusal(patch), "Incomplete Sound Lab patch.");
    EXPECT_EQ(refusal(defaultPatch()), "accepted");
}

TEST(SoundLabPatch, ValidationRulesInOrder)
{
    // Static, so that the lambdas below can use them without a capture. A lambda that captures
    // does not convert to the plain function pointer in Case.
    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    static constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*change)(SoundLabPatch&);
        const char* expected;
    };
    // The NUL case passes its length of 3, since the text would otherwise end after "a" and be a
    // valid name. For whole-number rows a tiny deviation is let through: root 36.00005 passes,
    // 36.01 does not.
    const Case cases[] = {
        {"version 2", [](SoundLabPatch& p) { p.version = 2; }, "Unsupported Sound Lab patch version."},
        {"version wins over a bad name",
         [](SoundLabPatch& p) {
             // Breaks two rules at once to show that the version is checked before the name.
             p.version = 0;
             p.name = std::string(200, 'x');
         },
         "Unsupported Sound Lab patch version."},
        {"160-byte name", [](SoundLabPatch& p) { p.name = std::string(160, 'n'); }, "accepted"},
        {"161-byte name", [](SoundLabPatch& p) { p.name = std::string(161, 'n'); }, "Invalid Sound Lab patch name."},
        {"empty name", [](SoundLabPatch& p) { p.name.clear(); }, "accepted"},
        {"NUL in name", [](SoundLabPatch& p) { p.name = std::string("a\0b", 3); }, "Invalid Sound Lab patch name."},
        {"236 entries", [](SoundLabPatch& p) { p.parameters["extra"] = 0.0f; }, "Incomplete Sound Lab patch."},
        {"234 entries", [](SoundLabPatch& p) { p.parameters.erase("pad15.pitchDecay"); },
         "Incomplete Sound Lab patch."},
        {"misspelt id",
         [](SoundLabPatch& p) {
             // Removing one id and adding another keeps the count at 235, so the patch gets past
             // the size check and is refused for the id itself.
             p.parameters.erase("cutoff");
             p.parameters["cutof"] = 2400.0f;
         },
         "Unknown or missing Sound Lab parameter."},
        {"mode 1.5", [](SoundLabPatch& p) { p.parameters["mode"] = 1.5f; }, "Invalid Sound Lab parameter value."},
        {"mode 4", [](SoundLabPatch& p) { p.parameters["mode"] = 4.0f; }, "Invalid Sound Lab parameter value."},
        {"cutoff 24.9", [](SoundLabPatch& p) { p.parameters["cutoff"] = 24.9f; }, "Invalid Sound Lab parameter value."},
        {"cutoff 20000", [](SoundLabPatch& p) { p.parameters["cutoff"] = 20000.0f; }, "accepted"},
        {"fine 0.37", [](SoundLabPatch& p) { p.parameters["fine"] = 0.37f; }, "accepted"},
        {"root 36.00005", [](SoundLabPatch& p) { p.parameters["root"] = 36.00005f; }, "accepted"},
        {"root 36.01", [](SoundLabPatch& p) { p.parameters["root"] = 36.01f; }, "Invalid Sound Lab parameter value."},
        {"pad choke 8.5", [](SoundLabPatch& p) { p.parameters["pad3.choke"] = 8.5f; },
         "Invalid Sound Lab parameter value."},
        {"NaN", [](SoundLabPatch& p) { p.parameters["output"] = nan; }, "Invalid Sound Lab parameter value."},
        {"infinity", [](SoundLabPatch& p) { p.parameters["pad0.gain"] = inf; }, "Invalid Sound Lab parameter value."},
        {"negative infinity", [](SoundLabPatch& p) { p.parameters["fine"] = -inf; },
         "Invalid Sound Lab parameter value."},
    };
    for (const Case& c : cases) {
        // Starts from a fresh patch each time, so one case's damage does not reach the next.
        SoundLabPatch patch = defaultPatch();
        c.change(patch);
        EXPECT_EQ(refusal(patch), c.expected) << c.what;
    }
}

TEST(SoundLabFactoryPatches, IdentityNameAndMode)
{
    const char* names[8] = {"Trap Blueprint Kit", "Dust Circuit Kit", "Midnight Sub", "Concrete 808",
                            "Round Mono Bass",    "Acid Current",     "Velvet Poly",  "Glass Skyline"};
    for (int index = 0; index < 8; ++index) {
        const SoundLabPatch patch = makeSoundLabFactoryPatch(index);
        EXPECT_EQ(patch.name, names[index]);
        // The tag is a fixed base plus the index, so each factory patch has its own and can be
        // told apart even if its name is changed.
        EXPECT_EQ(patch.tag, 0x414953594E544800ull + static_cast<std::uint64_t>(index));
        EXPECT_EQ(patch.version, 1);
        EXPECT_EQ(patch.parameters.size(), 235u);
        // Two patches per mode, in mode order: 0 and 1 are drums, 2 and 3 are 808, 4 and 5 are
        // bass, 6 and 7 are synth.
        EXPECT_EQ(patch.parameters.at("mode"), static_cast<float>(index / 2));
    }
    // The indices just outside the range on both sides, and one far beyond it.
    for (const int bad : {-1, 8, 1000}) {
        try {
            makeSoundLabFactoryPatch(bad);
            // Reached only when nothing was thrown. It records the failure without throwing, so
            // the loop goes on to the next index.
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Unknown Sound Lab preset.");
        }
    }
}

TEST(SoundLabFactoryPatches, DrumKitOverridesInFloatArithmetic)
{
    const SoundLabPatch trap = makeSoundLabFactoryPatch(0);
    const SoundLabPatch dust = makeSoundLabFactoryPatch(1);
    // What the two kits have in common: the levels and pans on top of the table's defaults. Pad 0
    // stays in the centre.
    for (const SoundLabPatch* patch : {&trap, &dust}) {
        EXPECT_EQ(patch->parameters.at("root"), 36.0f);
        EXPECT_EQ(patch->parameters.at("output"), 0.68f);
        EXPECT_EQ(patch->parameters.at("pad7.pan"), -0.15f);
        EXPECT_EQ(patch->parameters.at("pad13.pan"), -0.15f);
        EXPECT_EQ(patch->parameters.at("pad6.pan"), 0.1f);
        EXPECT_EQ(patch->parameters.at("pad0.pan"), 0.0f);
    }
    EXPECT_EQ(trap.parameters.at("pad0.tone"), 0.55f);
    EXPECT_EQ(trap.parameters.at("pad0.drive"), 2.0f);

    // The products are formed in float, as the factory patch must form them. A product taken in
    // double, or a rounded decimal literal, could differ in the last bit and fail the exact
    // comparison.
    const float tone = 0.55f * 0.63f;
    const float kickDecay = 0.3f * 0.8f;
    const float hatDecay = 0.4f * 0.8f;
    EXPECT_EQ(dust.parameters.at("pad0.tone"), tone);
    EXPECT_EQ(dust.parameters.at("pad15.tone"), tone);
    EXPECT_EQ(dust.parameters.at("pad0.decay"), kickDecay);
    EXPECT_EQ(dust.parameters.at("pad10.decay"), hatDecay);
    // The second kit also raises the drive from the table's default of 2.
    EXPECT_EQ(dust.parameters.at("pad9.drive"), 3.5f);
}

TEST(SoundLabFactoryPatches, TonalOverrides)
{
    struct Case {
        int index;
        const char* id;
        float value;
    };
    // The first number is the factory index, so the rows run through the 808, bass and synth
    // patches.
    const Case cases[] = {
        {2, "root", 29},     {2, "tone", 0.16f},     {2, "cutoff", 1500},     {2, "pitchDrop", 0},
        {3, "tone", 0.58f},  {3, "drive", 7},        {3, "pitchDrop", 7},     {3, "cutoff", 4200},
        {4, "wave1", 3},     {4, "wave2", 0},        {4, "cutoff", 850},      {4, "resonance", 0.14f},
        {5, "wave1", 1},     {5, "filterEnv", 4800}, {5, "resonance", 0.55f}, {5, "drive", 5},
        {6, "mono", 0},      {6, "attack", 0.025f},  {6, "release", 0.9f},    {6, "output", 0.23f},
        {7, "wave1", 3},     {7, "sustain", 0.09f},  {7, "attack", 0.0015f},  {7, "lfoDepth", 0.05f},
        {7, "pad0.type", 0}, {6, "glide", 0.055f}, // rows without an override keep their default
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeSoundLabFactoryPatch(c.index).parameters.at(c.id), c.value) << c.index << " " << c.id;
}

TEST(SoundLabPitchReadout, NoteNames)
{
    struct Case {
        int note;
        const char* name;
    };
    // Note 60 is C4, and octaves must round downwards below zero: -1 divided by 12 counts as -1,
    // not 0, so it is B-2, and -13 becomes B-3. Sharps and flats are mixed on purpose: C# but Eb,
    // Ab and Bb.
    const Case cases[] = {{60, "C4"},  {0, "C-1"},   {69, "A4"},   {61, "C#4"}, {63, "Eb4"}, {127, "G9"},
                          {-1, "B-2"}, {-12, "C-2"}, {-13, "B-3"}, {31, "G1"},  {70, "Bb4"}, {68, "Ab4"}};
    for (const Case& c : cases)
        EXPECT_EQ(noteNameWithOctave(c.note), c.name) << c.note;
}

TEST(SoundLabPitchReadout, TonalAndDrumLines)
{
    SoundLabPatch patch = defaultPatch(); // 808 mode, root 36, no fine tuning, no pitch drop
    // A note of -1 means nothing has been played, so the line falls back to the audition root.
    EXPECT_EQ(soundLabPitchReadout(patch, 0, -1),
              "Audition root C2 +0.0 cents · 65.41 Hz · MIDI notes determine musical key");
    // Notes above the MIDI range are held at 127, which is G9.
    EXPECT_EQ(soundLabPitchReadout(patch, 0, 200),
              "MIDI target G9 +0.0 cents · 12543.85 Hz · MIDI notes determine musical key");
    // Pad 99 does not exist, but outside drum mode the pad is not looked at and so is not refused.
    EXPECT_EQ(soundLabPitchReadout(patch, 99, 69),
              "MIDI target A4 +0.0 cents · 440.00 Hz · MIDI notes determine musical key");

    // 12.5 cents down from 440 Hz is 440 * 2^(-12.5 / 1200), or 436.83 Hz.
    patch.parameters["fine"] = -12.5f;
    patch.parameters["pitchDrop"] = 7.0f;
    EXPECT_EQ(soundLabPitchReadout(patch, 0, 69),
              "MIDI target A4 -12.5 cents · 436.83 Hz · pitch envelope moves toward this pitch");
    // Note 60 plus 60 cents is 60.6, nearest to 61, so the readout names C#4 and gives the
    // remainder as -40 cents.
    patch.parameters["fine"] = 60.0f; // rounds up to the next note
    patch.parameters["pitchDrop"] = 0.01f; // not above 0.01: no drop
    EXPECT_EQ(soundLabPitchReadout(patch, 0, 60),
              "MIDI target C#4 -40.0 cents · 270.85 Hz · MIDI notes determine musical key");

    patch = defaultPatch();
    // Mode 0 switches the readout to the selected pad, whose type decides whether there is a pitch
    // to name at all.
    patch.parameters["mode"] = 0.0f;
    EXPECT_EQ(soundLabPitchReadout(patch, 2, 60), "Snare · Unpitched / inharmonic — no single musical key");
    EXPECT_EQ(soundLabPitchReadout(patch, 0, 60),
              "Body / tail pitch G1 +0.0 cents · 49.00 Hz · pitch envelope moves toward this pitch");
    EXPECT_EQ(soundLabPitchReadout(patch, 0, -1), soundLabPitchReadout(patch, 0, 127)); // MIDI note plays no part
    // Without a pitch drop the line ends after the frequency. The low tom's body note is 45, A2 at
    // 110 Hz, and 25 cents more gives 111.60.
    patch.parameters["pad4.pitchDrop"] = 0.0f;
    patch.parameters["pad4.fine"] = 25.0f;
    EXPECT_EQ(soundLabPitchReadout(patch, 4, 60), "Body / tail pitch A2 +25.0 cents · 111.60 Hz");

    // In drum mode the pad must be 0 to 15, since its rows are needed for the line.
    for (const int pad : {-1, 16}) {
        try {
            soundLabPitchReadout(patch, pad, 60);
            ADD_FAILURE() << pad;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Choose a drum pad.");
        }
    }
    // The drum readout has no use for the cutoff, yet the value below its minimum of 25 is
    // refused, so the whole patch is validated and not just the rows that are shown.
    patch.parameters["cutoff"] = 1.0f;
    try {
        soundLabPitchReadout(patch, 0, 60);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid Sound Lab parameter value.");
    }
}

} // namespace
} // namespace velmora
