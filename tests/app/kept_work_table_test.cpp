// The kept-work decision over every place it reads, each way a place can be broken and
// each sequence of sessions, with the files a session leaves modelled as the program
// writes them (a checkpoint with its origin per edit while crash recovery is on, the
// record at each moment nothing is unsaved, the marker while it can be written). At every
// start: nothing older than the saved song is offered, kept unsaved edits are offered
// until answered, nothing asks after a clean end with nothing unsaved, and the prompt says
// what is true. (Read-only files and root's files stop only another user: the real
// program's rows, ProgramKeptWork.*, run those as nobody.)

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kept_aside_packages.h"
#include "app/kept_work_offer.h"
#include "app/launch_recovery.h"
#include "model/song.h"
#include "persistence/recovery/kept_work_verdict.h"
#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/saved_recovery.h"
#include "platform/user_folder.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/gui_session.h"
#include "tests/support/inode_marks.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The edits a song holds, as its title counts them.
std::size_t editsIn(const Song& song)
{
    const auto space = song.title.rfind(' ');
    const auto count = song.title.substr(space + 1);
    return count.find_first_not_of("0123456789") == std::string::npos ? std::stoul(count) : 0;
}

juce::File toFile(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

// origin: the file inside the package that says which song it belongs to.
enum class Place { marker, record, package, folder, origin };
enum class Way { folder, link, immutable, damaged, removed };
enum class Sequence {
    twoCleanSessions,
    editsThenKill, // a save, two edits, kill -9; the next start answers "Start normally"
    killAfterSave,
    killAtThePrompt, // as editsThenKill, the next two starts killed at the prompt
    repairedAfterCrash, // as editsThenKill, the place broken before and repaired after
    brokenAfterCrash, // as editsThenKill, the place broken after, then repaired
};
enum class Answer { startNormally, quit };

const char* name(Place place)
{
    switch (place) {
    case Place::marker:
        return "Session.json";
    case Place::record:
        return "Recovery saved.json";
    case Place::package:
        return "Recovery.vlmp";
    case Place::folder:
        return "Recording";
    case Place::origin:
        return recoveryOriginName;
    }
    return "";
}
const char* name(Way way)
{
    switch (way) {
    case Way::folder:
        return "a folder (a file, for the Recording folder)";
    case Way::link:
        return "a link";
    case Way::immutable:
        return "immutable";
    case Way::damaged:
        return "damaged";
    case Way::removed:
        return "removed";
    }
    return "";
}

// What one start did.
struct Start {
    bool asked = false;
    bool markerSaidUnclean = false; // before the start: a crash, or a stale marker put back
    juce::String text;
    fs::path offered; // the package offered, where it is after the answer; empty: none
};

// A settings folder with a song, and sessions on it as the program runs them.
struct Home {
    tests::ScratchFolder scratch;
    const fs::path settings = scratch / "Velmora";
    const fs::path recording = settings / "Recording";
    const fs::path package = recording / "Recovery.vlmp";
    const fs::path record = recording / savedRecoveryRecordName;
    const fs::path marker = settings / "Session.json";
    const fs::path song = scratch / "Velmora song.vlmp";
    const fs::path aside = scratch / "aside";
    Song document; // the session's
    int checkpoints = 0;

    // The model's knowledge: the edits of the kept work a start must offer, and how the last
    // session ended.
    std::optional<std::size_t> unsaved;
    bool lastCrashed = false;
    bool lastCrashKeptNothing = false; // crash recovery was off in the crashed session
    bool markerKnewTheCrash = false;

    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    ~Home()
    {
        // An immutable mark can travel with the package a start moved aside: none may stay
        // to keep the scratch folder from going.
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(scratch.path, error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
            if (!entry->is_symlink())
                tests::setInodeMark(entry->path(), FS_IMMUTABLE_FL, false);
    }
    Home()
    {
        fs::create_directories(recording);
        document = createProjectFromTemplate("blank", true, ""); // small: written hundreds of times
        document.title = "Velmora song";
        saveProjectPackage(document, song);
    }

    fs::path at(Place place) const
    {
        switch (place) {
        case Place::marker:
            return marker;
        case Place::record:
            return record;
        case Place::package:
            return package;
        case Place::folder:
            return recording;
        case Place::origin:
            return package / recoveryOriginName;
        }
        return {};
    }
    bool markerUsable() const { return unusableSettingsEntryReason(marker, SettingsEntry::file).empty(); }
    bool recoveryOn() const
    {
        std::string folder;
        try {
            folder = unusableFolderReason(recording, false);
        } catch (const std::exception&) {
            folder = "unresolved";
        }
        return folder.empty() && unusableSettingsEntryReason(package, SettingsEntry::package).empty()
            && unusableSettingsEntryReason(record, SettingsEntry::file).empty();
    }
    // Whether the package can be looked at where it belongs.
    bool packageReachable() const
    {
        std::error_code error;
        return fs::is_directory(fs::symlink_status(recording, error))
            && fs::is_directory(fs::symlink_status(package, error)) && !damagedPackage;
    }

    // The way a place is broken: what was there goes aside, and is put back at the repair.
    void breakPlace(Place place, Way way)
    {
        const auto path = at(place);
        fs::remove_all(aside);
        std::error_code error;
        const bool existed = fs::exists(fs::symlink_status(path, error));
        if (existed)
            fs::rename(path, aside);
        broken = {place, way, existed};
        // Kept edits removed or damaged with their place are gone: nothing can offer them.
        if ((way == Way::removed || way == Way::damaged) && (place == Place::package || place == Place::folder))
            unsaved.reset();
        switch (way) {
        case Way::folder:
            if (place == Place::folder || place == Place::package)
                std::ofstream(path) << "not a folder";
            else
                fs::create_directory(path);
            break;
        case Way::link:
            if (existed)
                fs::create_symlink(aside, path);
            break;
        case Way::immutable:
            if (existed)
                fs::rename(aside, path);
            else if (place == Place::folder || place == Place::package)
                fs::create_directory(path);
            else
                std::ofstream(path) << "";
            immutable = tests::setInodeMark(path, FS_IMMUTABLE_FL, true);
            break;
        case Way::damaged:
            if (!existed)
                break;
            fs::copy(aside, path, fs::copy_options::recursive);
            if (place == Place::package) {
                std::ofstream(path / "Project.vlm") << "\x01 not a project";
                damagedPackage = true;
            } else if (place == Place::folder) {
                // A folder's contents cannot be damaged; a stray file beside them.
                std::ofstream(path / "stray") << "x";
            } else {
                std::ofstream(path) << "{\"uncleanSession\": tr";
            }
            break;
        case Way::removed:
            break;
        }
    }
    void repair()
    {
        if (!broken)
            return;
        const auto path = at(broken->place);
        if (immutable)
            tests::setInodeMark(path, FS_IMMUTABLE_FL, false);
        immutable = false;
        // What was removed or damaged is made anew by the program, as it needs it; so is
        // the origin, and an older one put back would speak for a newer package.
        if (broken->place == Place::origin) {
            std::error_code error;
            fs::remove_all(path, error);
            fs::remove_all(aside, error);
            broken.reset();
            return;
        }
        if (broken->way == Way::removed || broken->way == Way::damaged) {
            std::error_code error;
            fs::remove(recording / "stray", error);
            fs::remove_all(aside, error);
            broken.reset();
            return;
        }
        if (broken->way == Way::immutable) {
            broken.reset();
            return;
        }
        std::error_code error;
        fs::remove_all(path, error);
        if (broken->existed)
            fs::rename(aside, path);
        broken.reset();
    }
    bool isBroken(Place place) const { return broken && broken->place == place; }
    bool immutableUnavailable() const { return broken && broken->way == Way::immutable && !immutable; }

    // A start as the program makes it, answered as asked. The session it begins, if any,
    // runs until end().
    Start start(Answer answer)
    {
        Start result;
        result.markerSaidUnclean = static_cast<bool>(juce::JSON::parse(toFile(marker))["uncleanSession"]);
        const bool recovery = recoveryOn();
        if (!markerUsable()) {
            lr.reset();
            const auto kept = keptWorkWithoutMarker(toFile(package));
            if (kept != juce::File()) {
                result.asked = true;
                const auto moved = keptAsideName(kept);
                result.text = keptWorkWithoutMarkerMessage(toFile(marker), kept, moved);
                result.offered = kept.getFullPathName().toStdString();
                if (answer == Answer::quit)
                    return result;
                std::error_code failure;
                if (moveAsideTo(kept, moved, failure)) {
                    result.offered = moved.getFullPathName().toStdString();
                    noteKeptAsideAnswered(moved);
                }
            } else if (const auto earlier = unansweredKeptAside(toFile(package)); earlier != juce::File()) {
                // Edits an earlier start moved aside and was never answered at: aside already.
                result.asked = true;
                result.text = keptWorkWithoutMarkerMessage(toFile(marker), earlier);
                result.offered = earlier.getFullPathName().toStdString();
                if (answer == Answer::quit)
                    return result;
                noteKeptAsideAnswered(earlier);
            }
        } else {
            lr = std::make_unique<LaunchRecovery>(toFile(marker), toFile(package));
            const auto previous = lr->readPrevious();
            result.asked = needsSafeStartPrompt(previous, false);
            result.text = safeStartMessage(previous);
            if (previous.keptRecovery != juce::File())
                result.offered = previous.keptRecovery.getFullPathName().toStdString();
            if (answer == Answer::quit && result.asked)
                return result;
            lr->mark(true, {});
            if (!recovery)
                lr->noteCrashRecoveryOff();
        }
        sessionRecovery = recovery;
        document = openProjectPackage(song);
        // The start's document has nothing to save.
        noteNothingUnsaved();
        return result;
    }
    void edit()
    {
        // Each edit counts up in the title, which every save and checkpoint keeps.
        document.title = "Velmora song " + std::to_string(editsIn(document) + 1);
        if (!sessionRecovery)
            return;
        fs::create_directories(recording); // made when first needed
        const auto staged = recording / ("staged-" + std::to_string(++checkpoints) + ".vlmp");
        writeProjectPackage(document, staged);
        writeRecoveryOrigin(staged, song);
        std::error_code error;
        fs::remove_all(package, error);
        // A package that cannot be replaced (an immutable file in it) keeps what it held,
        // as the program's checkpoint does when its publication fails.
        fs::rename(staged, package, error);
        checkpointKept = !error;
        if (error) {
            fs::remove_all(staged, error);
            return;
        }
        damagedPackage = false;
    }
    void save()
    {
        saveProjectPackage(document, song);
        noteNothingUnsaved();
    }
    void quit()
    {
        noteNothingUnsaved();
        if (lr != nullptr)
            lr->mark(false, {});
        lr.reset();
        lastCrashed = false;
    }
    void kill()
    {
        lastCrashed = true;
        lastCrashKeptNothing = !sessionRecovery;
        markerKnewTheCrash = lr != nullptr;
        lr.reset();
    }
    void noteNothingUnsaved()
    {
        if (sessionRecovery)
            recordRecoverySaved(package);
    }
    std::size_t savedTracks() const { return editsIn(openProjectPackage(song)); }

private:
    struct Broken {
        Place place;
        Way way;
        bool existed;
    };
    std::optional<Broken> broken;
    bool immutable = false;
    bool damagedPackage = false;
    bool sessionRecovery = true;

public:
    bool checkpointKept = true; // the last edit's checkpoint replaced the package

private:
    std::unique_ptr<LaunchRecovery> lr;
};

// The checks of every start, and the model's knowledge updated by it.
void check(Home& home, const Start& start, bool answered, const std::string& when)
{
    SCOPED_TRACE(when);
    const auto saved = home.savedTracks();
    if (!start.offered.empty()) {
        std::size_t edits = 0;
        try {
            edits = editsIn(openProjectPackage(start.offered));
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "the offered package " << start.offered << " does not open: " << failure.what();
        }
        EXPECT_GT(edits, saved) << "offered work not newer than the saved song";
        if (home.unsaved)
            EXPECT_EQ(edits, *home.unsaved) << "offered other work than the kept edits";
        EXPECT_TRUE(start.text.contains(juce::String::fromUTF8(start.offered.string().c_str()))
                    || start.text.contains(toFile(home.package).getFullPathName()))
            << "the prompt does not say where the edits are:\n"
            << start.text;
    } else if (home.unsaved && home.packageReachable()) {
        ADD_FAILURE() << "the kept edits were not offered";
    }
    if (!home.lastCrashed && !home.unsaved && !start.markerSaidUnclean)
        EXPECT_FALSE(start.asked) << "asked after a clean end with nothing unsaved:\n" << start.text;
    if (start.text.contains("none of it was lost"))
        EXPECT_TRUE((home.lastCrashed || start.markerSaidUnclean) && !home.unsaved
                    && !(home.lastCrashed && home.lastCrashKeptNothing))
            << start.text;
    if (home.lastCrashed && home.lastCrashKeptNothing && home.markerKnewTheCrash && home.markerUsable())
        EXPECT_TRUE(start.text.contains("Crash recovery was off in that session")) << start.text;
    if (start.text.contains("Crash recovery was off"))
        EXPECT_TRUE(home.lastCrashed && home.lastCrashKeptNothing) << start.text;
    if (answered && !start.offered.empty()) {
        // Edits that could not be moved aside stay where they are, offered again.
        if (start.offered != home.package)
            home.unsaved.reset();
        EXPECT_TRUE(fs::exists(start.offered)) << "the prompt named a place that does not hold the edits";
    }
}

void cleanSession(Home& home, const std::string& when)
{
    const auto start = home.start(Answer::startNormally);
    check(home, start, true, when);
    home.edit();
    home.save();
    home.quit();
}

// A save, two edits and a kill: the edits are kept when crash recovery is on.
void crashWithTwoEdits(Home& home, const std::string& when)
{
    const auto start = home.start(Answer::startNormally);
    check(home, start, true, when);
    home.edit();
    home.save();
    home.edit();
    home.edit();
    const bool kept = home.recoveryOn() && home.packageReachable() && home.checkpointKept;
    home.kill();
    if (kept)
        home.unsaved = editsIn(home.document);
}

// False when the file system refuses the immutable mark: the row did not run.
bool run(Home& home, Place place, Way way, Sequence sequence)
{
    cleanSession(home, "the normal session");
    const auto startAndCheck = [&](Answer answer, const std::string& when) {
        const auto start = home.start(answer);
        check(home, start, answer != Answer::quit || !start.asked, when);
        if (answer != Answer::quit || !start.asked)
            home.quit();
    };
    if (sequence != Sequence::brokenAfterCrash)
        home.breakPlace(place, way);
    if (home.immutableUnavailable()) {
        home.repair();
        return false;
    }
    switch (sequence) {
    case Sequence::twoCleanSessions:
        cleanSession(home, "first clean session");
        cleanSession(home, "second clean session");
        startAndCheck(Answer::startNormally, "the start after them");
        break;
    case Sequence::editsThenKill:
        crashWithTwoEdits(home, "the crashed session");
        startAndCheck(Answer::startNormally, "the start after the crash");
        startAndCheck(Answer::startNormally, "the start after that");
        break;
    case Sequence::killAfterSave: {
        const auto start = home.start(Answer::startNormally);
        check(home, start, true, "the session killed after a save");
        home.edit();
        home.save();
        home.kill();
        startAndCheck(Answer::startNormally, "the start after the kill");
        break;
    }
    case Sequence::killAtThePrompt:
        crashWithTwoEdits(home, "the crashed session");
        startAndCheck(Answer::quit, "the first start, killed at the prompt");
        startAndCheck(Answer::quit, "the second start, killed at the prompt");
        startAndCheck(Answer::startNormally, "the start answered");
        startAndCheck(Answer::startNormally, "the start after the answer");
        break;
    case Sequence::repairedAfterCrash:
        crashWithTwoEdits(home, "the crashed session");
        home.repair();
        startAndCheck(Answer::startNormally, "the start after the repair");
        startAndCheck(Answer::startNormally, "the start after that");
        break;
    case Sequence::brokenAfterCrash:
        crashWithTwoEdits(home, "the crashed session");
        home.breakPlace(place, way);
        if (home.immutableUnavailable()) {
            home.repair();
            return false;
        }
        startAndCheck(Answer::startNormally, "the start with the place broken");
        home.repair();
        startAndCheck(Answer::startNormally, "the start after the repair");
        startAndCheck(Answer::startNormally, "the start after that");
        break;
    }
    home.repair();
    return true;
}

struct Row {
    Place place;
    Way way;
    Sequence sequence;
};

std::vector<Row> everyRow()
{
    std::vector<Row> rows;
    for (const Place place : {Place::marker, Place::record, Place::package, Place::folder, Place::origin})
        for (const Way way : {Way::folder, Way::link, Way::immutable, Way::damaged, Way::removed})
            for (const Sequence sequence :
                 {Sequence::twoCleanSessions, Sequence::editsThenKill, Sequence::killAfterSave,
                  Sequence::killAtThePrompt, Sequence::repairedAfterCrash, Sequence::brokenAfterCrash})
                rows.push_back({place, way, sequence});
    return rows;
}

const char* name(Sequence sequence)
{
    static const char* names[] = {"two clean sessions",   "a save, two edits and a kill", "a kill right after a save",
                                  "a kill at the prompt", "repaired after a crash",       "broken after a crash"};
    return names[static_cast<int>(sequence)];
}

// One test for the whole table: each row is a few sessions of file work, and one process
// runs them all in seconds.
TEST(KeptWorkTable, OffersExactlyTheEditsNewerThanTheSavedSongAndSaysWhatIsTrue)
{
    tests::GuiSession gui;
    int skipped = 0;
    for (const Row& row : everyRow()) {
        SCOPED_TRACE(std::string(name(row.place)) + ", " + name(row.way) + ", " + name(row.sequence));
        Home home;
        if (!run(home, row.place, row.way, row.sequence))
            ++skipped;
    }
    if (skipped > 0)
        std::cout << "This file system refuses the immutable mark: " << skipped << " rows did not run.\n";
}

// Two places broken at once: the marker unusable and the record damaged or removed. The
// package equal to the saved song is not offered; edits newer than it are.
TEST(KeptWorkTable, WithoutMarkerOrRecordAPackageEqualToTheSavedSongIsNotOffered)
{
    tests::GuiSession gui;
    for (const Way recordWay : {Way::damaged, Way::removed}) {
        SCOPED_TRACE(name(recordWay));
        Home home;
        cleanSession(home, "the normal session");
        fs::remove(home.marker);
        fs::create_directory(home.marker);
        home.breakPlace(Place::record, recordWay);
        cleanSession(home, "a clean session");
        const auto start = home.start(Answer::startNormally);
        check(home, start, true, "the start after it");
        EXPECT_FALSE(start.asked) << start.text;
        home.edit();
        home.save();
        home.edit();
        home.kill();
        home.unsaved = editsIn(home.document);
        const auto crashed = home.start(Answer::startNormally);
        check(home, crashed, true, "the start after a crash");
        EXPECT_TRUE(
            crashed.text.contains("Whatever you answer, Velmora then moves them to:\n" + crashed.offered.string()))
            << crashed.text;
    }
}

// The verdict alone, where no record speaks for the package: a checkpoint written after
// the save that covers it (the same song) holds nothing unsaved; one of a song saved since
// holds nothing newer; one whose song is as it was holds the edits; a song never saved, or
// gone, leaves them unsaved; a damaged origin is read as an older build's package.
TEST(KeptWorkTable, TheVerdictComparesThePackageWithItsSongOnDisk)
{
    tests::GuiSession gui;
    Home home;
    const auto verdict = [&] {
        std::error_code ignored;
        fs::remove(home.record, ignored);
        return judgeKeptWork(home.package).state;
    };
    home.start(Answer::startNormally);
    home.edit();
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "the song is as it was when the edit was kept";
    home.save();
    EXPECT_EQ(verdict(), KeptWork::saved) << "the song was saved after the checkpoint";
    home.edit();
    home.save();
    // A checkpoint that ran on after the save: the same song, and nothing newer.
    writeRecoveryOrigin(home.package, home.song);
    EXPECT_EQ(verdict(), KeptWork::saved) << "the package is the saved song";
    EXPECT_EQ(judgeKeptWork(home.package).song, home.song);
    writeRecoveryOrigin(home.package, std::nullopt);
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "edits of a song never saved";
    writeRecoveryOrigin(home.package, home.scratch / "gone.vlmp");
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "edits whose song is gone";
    std::ofstream(home.package / recoveryOriginName) << "{\"song\": ";
    EXPECT_EQ(verdict(), KeptWork::unknown) << "a damaged origin, and no record";
    EXPECT_TRUE(recordRecoverySaved(home.package));
    EXPECT_EQ(judgeKeptWork(home.package).state, KeptWork::saved) << "a record that matches answers at once";
    home.quit();
}

} // namespace
} // namespace velmora
