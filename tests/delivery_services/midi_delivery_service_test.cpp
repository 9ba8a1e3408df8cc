// The MIDI delivery: staging beside the destination, publication by renames that
// never replace, rollback, and no staging left after cancel, failure or release.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bounce_fixtures.h"
#include "delivery_services/midi_delivery_service.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace bounce_test;

// The song has a single track and no sections, so track index 0 is the only valid one, and a test
// that needs a section must add it.
Song midiSong()
{
    Song song = songWithBars(4);
    addMidiTrack(song, "lead", {makeNote(0, 960, 60), makeNote(1920, 960, 64)});
    return song;
}

// Directory iteration has no defined order, so the names are sorted to compare with fixed lists.
// Names that begin with a dot are included, which is how leftover staging folders show up.
// Subfolders are not entered, and a missing folder throws.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that can't be opened reads as an empty string, the same as an empty file. The callers
// compare with non-empty text, so a missing file still fails them.
std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Existing content is replaced. The temporary stream closes at the end of the statement, so the
// text is written out before the next step looks at the file.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The service is a temporary that is gone when this returns, so the prepared delivery has to work
// without it. The empty callbacks mean no cancelling and no progress reports.
MidiDeliveryResult prepareFile(const fs::path& destination, const std::string& id = "d1")
{
    return MidiDeliveryService().prepare(makeMidiDeliveryPlan(midiSong(), 0, -1, -1), destination, id, {}, {});
}

TEST(MidiDelivery, PublishesAFileAndItsManifestOverThePreviousPair)
{
    tests::ScratchFolder scratch;
    writeText(scratch / "Song.mid", "old midi");
    writeText(scratch / "Song.json", "old json");
    std::vector<double> progress;
    auto result = MidiDeliveryService().prepare(makeMidiDeliveryPlan(midiSong(), 0, -1, -1), scratch / "Song.mid",
                                                "abc-1", {}, [&](double f) { progress.push_back(f); });
    ASSERT_EQ(result.status, 0) << result.message;
    // Preparation stops at 0.9 because nothing is published yet: the old pair is still in place,
    // and the new files wait in a hidden folder named after the destination and the identifier.
    EXPECT_EQ(progress, (std::vector<double>{0.1, 0.9}));
    EXPECT_EQ(readText(scratch / "Song.mid"), "old midi");
    EXPECT_EQ(entries(scratch.path), (std::vector<std::string>{".Song.mid.abc-1.partial", "Song.json", "Song.mid"}));

    result.prepared->publish();
    // "MThd" is the chunk name that opens a Standard MIDI File, so this tells the new file from
    // the old text without fixing its whole content.
    EXPECT_EQ(readText(scratch / "Song.mid").substr(0, 4), "MThd");
    EXPECT_EQ(readText(scratch / "Song.json").substr(0, 1), "{");
    EXPECT_EQ(tests::refusalOf([&] { result.prepared->publish(); }), "MIDI delivery was already published.");
    // Releasing the delivery removes the staging folder. The exact listing also proves that no
    // backup of the old pair stays behind.
    result.prepared.reset();
    EXPECT_EQ(entries(scratch.path), (std::vector<std::string>{"Song.json", "Song.mid"}));
}

TEST(MidiDelivery, AFailedSecondRenameRestoresBothOldFiles)
{
    tests::ScratchFolder scratch;
    writeText(scratch / "Song.mid", "old midi");
    writeText(scratch / "Song.json", "old json");
    auto result = prepareFile(scratch / "Song.mid");
    ASSERT_EQ(result.status, 0) << result.message;
    // The staged manifest disappears: its rename fails after the MIDI file was placed.
    fs::remove(scratch / ".Song.mid.d1.partial" / "Song.json");
    // Only part of the message is compared, since the rest may vary with the failure. By now the
    // old MIDI file had already been displaced, so finding its text again below proves the
    // rollback.
    EXPECT_NE(tests::refusalOf([&] { result.prepared->publish(); }).find("Publish MIDI delivery"), std::string::npos);
    EXPECT_EQ(readText(scratch / "Song.mid"), "old midi");
    EXPECT_EQ(readText(scratch / "Song.json"), "old json");
    result.prepared.reset();
    EXPECT_EQ(entries(scratch.path), (std::vector<std::string>{"Song.json", "Song.mid"}));
}

TEST(MidiDelivery, RefusesADestinationThatChangedWhileExporting)
{
    // Locals are destroyed in reverse order, so declaring the scratch folder first keeps it alive
    // until both prepared deliveries have released their staging.
    tests::ScratchFolder scratch;
    writeText(scratch / "Song.mid", "old midi");
    writeText(scratch / "Song.json", "old json");
    auto result = prepareFile(scratch / "Song.mid");
    ASSERT_EQ(result.status, 0);
    // Only the companion changes, yet the MIDI file must stay as it was too: the pair is published
    // together or not at all.
    writeText(scratch / "Song.json", "changed by someone else");
    EXPECT_EQ(tests::refusalOf([&] { result.prepared->publish(); }),
              "A MIDI or companion destination changed while exporting; existing files were left unchanged.");
    EXPECT_EQ(readText(scratch / "Song.mid"), "old midi");
    EXPECT_EQ(readText(scratch / "Song.json"), "changed by someone else");

    // A companion that appears meanwhile is not replaced either.
    auto fresh = prepareFile(scratch / "New.mid", "d2");
    ASSERT_EQ(fresh.status, 0);
    writeText(scratch / "New.json", "appeared");
    EXPECT_EQ(tests::refusalOf([&] { fresh.prepared->publish(); }),
              "A MIDI or companion destination changed while exporting; existing files were left unchanged.");
    EXPECT_EQ(readText(scratch / "New.json"), "appeared");
    EXPECT_FALSE(fs::exists(scratch / "New.mid"));
}

TEST(MidiDelivery, PublishesStemsIntoANewOrEmptyFolder)
{
    tests::ScratchFolder scratch;
    MidiDeliveryService service;
    // Kind 1 writes a MIDI file and a manifest for each track, plus one arrangement file for the
    // set. With one track that makes three files, the count expected again for the second folder.
    auto plan = makeMidiDeliveryPlan(midiSong(), 1, -1, -1);
    auto result = service.prepare(plan, scratch / "Stems", "s1", {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    result.prepared->publish();
    EXPECT_EQ(entries(scratch / "Stems"),
              (std::vector<std::string>{"01_lead.json", "01_lead.mid", "arrangement.json"}));
    result.prepared.reset();
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{"Stems"});

    // A folder that already exists is accepted as long as it is empty.
    fs::create_directory(scratch / "Empty");
    result = service.prepare(plan, scratch / "Empty", "s2", {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    result.prepared->publish();
    result.prepared.reset();
    EXPECT_EQ(entries(scratch / "Empty").size(), 3u);
    EXPECT_EQ(entries(scratch.path), (std::vector<std::string>{"Empty", "Stems"}));

    fs::create_directory(scratch / "Later");
    result = service.prepare(plan, scratch / "Later", "s3", {}, {});
    ASSERT_EQ(result.status, 0);
    // The folder was empty during preparation, so only the check made by publish can notice this
    // file.
    writeText(scratch / "Later" / "mine.txt", "keep");
    // The folder's fingerprint changed, unless its time stamp is too coarse to show it.
    const std::string refusal = tests::refusalOf([&] { result.prepared->publish(); });
    EXPECT_TRUE(refusal == "The MIDI stem destination changed while exporting; existing files were left unchanged."
                || refusal == "The MIDI stem destination is no longer empty.")
        << refusal;
    result.prepared.reset();
    EXPECT_EQ(entries(scratch / "Later"), std::vector<std::string>{"mine.txt"});
    // Now the folder is occupied from the start, so preparation itself refuses, and the listing
    // below shows that it left no staging.
    EXPECT_EQ(service.prepare(plan, scratch / "Later", "s4", {}, {}).message,
              "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    EXPECT_EQ(entries(scratch.path), (std::vector<std::string>{"Empty", "Later", "Stems"}));
}

TEST(MidiDelivery, CancelAndFailuresLeaveNoStaging)
{
    tests::ScratchFolder scratch;
    const auto plan = makeMidiDeliveryPlan(midiSong(), 0, -1, -1);

    // Cancelled before staging, and after the writer ran.
    int asked = 0;
    auto result = MidiDeliveryService().prepare(plan, scratch / "Song.mid", "c1", [&] { return ++asked >= 1; }, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "MIDI export cancelled.");
    // Starting at -1 makes the first question return false (0 >= 1) and the second return true (1
    // >= 1), so the export gets past the first check and is cancelled at the second.
    asked = -1;
    result = MidiDeliveryService().prepare(plan, scratch / "Song.mid", "c2", [&] { return ++asked >= 1; }, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.prepared);

    // A writer that fails after writing part of its output.
    MidiDeliveryService failing([](const MidiDeliveryPlan&, const fs::path& target) {
        writeText(target, "half");
        throw std::runtime_error("Disk full.");
    });
    result = failing.prepare(plan, scratch / "Song.mid", "f1", {}, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.message, "Disk full.");
    EXPECT_TRUE(entries(scratch.path).empty());

    // A leftover staging folder of the same name is reported and kept.
    fs::create_directory(scratch / ".Song.mid.f2.partial");
    result = prepareFile(scratch / "Song.mid", "f2");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.message, "A MIDI staging directory already exists; it was left unchanged.");
    // Cleanup after a failure may remove only a staging folder that this attempt created.
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{".Song.mid.f2.partial"});

    struct Case {
        fs::path destination;
        std::string identifier;
        std::string message;
    };
    // An identifier becomes part of the staging folder's name, so its length and characters are
    // restricted. Underscores and dots are refused, while the hyphen in "abc-1" was accepted
    // earlier.
    const Case cases[] = {
        {scratch / "Song.json", "x", "Use a .mid or .midi file name, not .json."},
        {scratch / "Song.mid", std::string(129, 'a'), "Choose a unique MIDI delivery identifier."},
        {scratch / "Song.mid", "", "Choose a unique MIDI delivery identifier."},
        {scratch / "Song.mid", "a_b", "Choose a filename-safe MIDI delivery identifier."},
        {scratch / "Song.mid", "a.b", "Choose a filename-safe MIDI delivery identifier."},
        {scratch / "missing" / "Song.mid", "x", "Choose an existing MIDI export directory."},
        // A folder "below" a plain file is as missing as any other.
        {scratch / "Plain.txt" / "sub" / "Song.mid", "x", "Choose an existing MIDI export directory."},
        {fs::path(), "x", "Choose a valid MIDI destination."},
    };
    // The cases hold only paths, so the plain file can be created after the table, but it must
    // exist before the loop runs.
    std::ofstream(scratch / "Plain.txt") << "not a folder";
    for (const Case& c : cases)
        EXPECT_EQ(prepareFile(c.destination, c.identifier).message, c.message) << c.destination;
    // Generated identifiers have to pass the same checks as those refused above.
    EXPECT_EQ(prepareFile(scratch / "Song.mid", makeMidiDeliveryIdentifier()).status, 0);
    EXPECT_EQ(MidiDeliveryService().prepare(nullptr, scratch / "Song.mid", "x", {}, {}).message,
              "Capture an existing MIDI source before exporting.");
}

TEST(MidiDelivery, PlansFormatsTracksAndSections)
{
    Song song = midiSong();
    Section section;
    // Bars count from zero, so the section covers bars 1 and 2: ticks 1 x 3840 to (1 + 2) x 3840 =
    // 11520. A track of -1 means that no single track is chosen.
    section.startBar = 1;
    section.barCount = 2;
    song.sections = {section};
    auto plan = makeMidiDeliveryPlan(song, 4, -1, 0);
    EXPECT_EQ(plan->range, (MidiExportRange{-1, 3840, 3 * 3840, true}));
    EXPECT_EQ(makeMidiDeliveryPlan(song, 2, 0, -1)->range.track, 0);
    EXPECT_EQ(makeMidiDeliveryPlan(song, 1, -1, -1)->kind, 1);
    EXPECT_EQ(tests::refusalOf([&] { makeMidiDeliveryPlan(song, 5, -1, -1); }), "Unknown MIDI export format.");
    // Index 1 is just past the end for both the one track here and the one section below, so each
    // is refused rather than clamped.
    EXPECT_EQ(tests::refusalOf([&] { makeMidiDeliveryPlan(song, 2, 1, -1); }), "Select a part to export.");
    EXPECT_EQ(tests::refusalOf([&] { makeMidiDeliveryPlan(song, 3, -1, 1); }), "Select a section to export.");
    EXPECT_NE(makeMidiDeliveryIdentifier(), makeMidiDeliveryIdentifier());
}

} // namespace
} // namespace velmora
