// The packages starts moved aside are found again without the marker that named them, and
// offered until a prompt offering them was answered.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/kept_aside_packages.h"
#include "app/launch_recovery.h"
#include "model/song.h"
#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/saved_recovery.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

juce::File toFile(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

// A package of a song never saved, as a checkpoint writes it: its edits are in no song.
// Without the origin it is as an older build wrote it, which nothing can judge.
void makeUnsavedPackage(const fs::path& package, bool origin = true)
{
    Song song = createProjectFromTemplate("house", true, "");
    song.title = "Never saved";
    fs::create_directories(package.parent_path());
    writeProjectPackage(song, package);
    if (origin)
        writeRecoveryOrigin(package, std::nullopt);
}

struct Recording {
    tests::ScratchFolder folder;
    const juce::File marker = toFile(folder / "Velmora" / "Session.json");
    const fs::path package = folder / "Recording" / "Recovery.vlmp";

    // A crash, then a start that moved the package aside and was killed at its prompt.
    juce::File keptAtAKilledPrompt()
    {
        makeUnsavedPackage(package);
        LaunchRecovery(marker, toFile(package)).mark(true, {});
        return LaunchRecovery(marker, toFile(package)).readPrevious().keptRecovery;
    }
    LaunchRecovery::Previous next() { return LaunchRecovery(marker, toFile(package)).readPrevious(); }
};

// Removed, damaged or emptied: the marker names nothing, and the package is still offered
// at every start until its prompt is answered; then never again.
TEST(KeptAsidePackages, APackageMovedAsideIsOfferedWithoutTheMarkerUntilAnswered)
{
    for (const char* lost : {"removed", "damaged", "emptied"}) {
        SCOPED_TRACE(lost);
        Recording recording;
        const auto kept = recording.keptAtAKilledPrompt();
        ASSERT_NE(kept, juce::File());
        const std::string how = lost;
        if (how == "removed")
            recording.marker.deleteFile();
        else
            recording.marker.replaceWithText(how == "damaged" ? "{\"uncleanSession\": tr" : "");
        for (int start = 0; start < 2; ++start) {
            const auto previous = recording.next();
            EXPECT_FALSE(previous.uncleanSession);
            EXPECT_EQ(previous.keptRecovery, kept) << start;
            EXPECT_TRUE(safeStartMessage(previous).contains(
                "An earlier Velmora session did not close normally, and its unsaved work is in the recording folder."));
            EXPECT_TRUE(safeStartMessage(previous).endsWith("\n" + kept.getFullPathName()));
        }
        ASSERT_TRUE(noteKeptAsideAnswered(kept));
        EXPECT_EQ(recording.next().keptRecovery, juce::File());
        EXPECT_TRUE(kept.isDirectory()) << "the answered package was not kept";
    }
}

// The marker still names the package (its session's first mark could not be written), but
// the answer is noted inside it: no start offers it again. The session's first mark notes it.
TEST(KeptAsidePackages, AnAnsweredPackageIsNotOfferedAlthoughTheMarkerNamesIt)
{
    Recording recording;
    const auto kept = recording.keptAtAKilledPrompt();
    ASSERT_NE(kept, juce::File());
    EXPECT_EQ(recording.next().keptRecovery, kept);
    ASSERT_TRUE(noteKeptAsideAnswered(kept));
    EXPECT_EQ(recording.next().keptRecovery, juce::File());

    Recording another;
    const auto offered = another.keptAtAKilledPrompt();
    LaunchRecovery session(another.marker, toFile(another.package));
    ASSERT_EQ(session.readPrevious().keptRecovery, offered);
    EXPECT_FALSE(keptAsideAnswered(offered));
    session.mark(true, {});
    EXPECT_TRUE(keptAsideAnswered(offered));
    another.marker.deleteFile();
    EXPECT_EQ(another.next().keptRecovery, juce::File());
}

// Of several unanswered packages the newest is offered first, the next once it is
// answered. One of an older build (no origin) or one damaged past opening holds nothing
// that can be shown unsaved (the record beside them speaks of the recovery package, and
// differs from them), and a package outside the recording folder or of another name is
// not one a start moved aside.
TEST(KeptAsidePackages, TheNewestUnansweredPackageThatHoldsUnsavedEditsComesFirst)
{
    Recording recording;
    const auto folder = recording.package.parent_path();
    const auto older = folder / "Recovery before restart 2026-01-02 10-00-00 0123abcd.vlmp";
    const auto newer = folder / "Recovery before restart 2026-03-04 10-00-00 89abcdef.vlmp";
    makeUnsavedPackage(older);
    makeUnsavedPackage(newer);
    makeUnsavedPackage(folder / "Recovery before restart 2026-05-06 10-00-00 00000000.vlmp", false);
    makeUnsavedPackage(folder / "Recovery before restart 2026-05-07 10-00-00 11111111.vlmp");
    std::ofstream(folder / "Recovery before restart 2026-05-07 10-00-00 11111111.vlmp" / "Project.vlm") << "{\"cut";
    makeUnsavedPackage(folder / "Elsewhere 2026-06-01.vlmp");
    fs::create_directories(recording.folder / "Other");
    makeUnsavedPackage(recording.folder / "Other" / "Recovery before restart 2026-07-01 10-00-00 22222222.vlmp");
    makeUnsavedPackage(recording.package);
    ASSERT_TRUE(recordRecoverySaved(recording.package));

    const auto previous = recording.next();
    EXPECT_EQ(previous.keptRecovery, toFile(newer));
    EXPECT_TRUE(previous.keptFromEarlier);
    ASSERT_TRUE(noteKeptAsideAnswered(toFile(newer)));
    EXPECT_EQ(recording.next().keptRecovery, toFile(older));
    ASSERT_TRUE(noteKeptAsideAnswered(toFile(older)));
    EXPECT_EQ(recording.next().keptRecovery, juce::File());
}

// A crash whose package holds only saved work, beside an earlier package never answered:
// the prompt says both, each of its own session.
TEST(KeptAsidePackages, AnEarlierSessionsPackageIsSaidAsAnEarlierOnes)
{
    Recording recording;
    const auto kept = recording.keptAtAKilledPrompt();
    ASSERT_NE(kept, juce::File());
    LaunchRecovery::Previous previous;
    previous.uncleanSession = true;
    previous.nothingUnsaved = true;
    previous.keptRecovery = kept;
    previous.keptFromEarlier = true;
    const auto text = safeStartMessage(previous);
    EXPECT_TRUE(text.contains("so none of it was lost.\n\nUnsaved work of an earlier session is at:\n"
                              + kept.getFullPathName()))
        << text;
    EXPECT_FALSE(text.contains("from that session was kept")) << text;
}

} // namespace
} // namespace velmora
