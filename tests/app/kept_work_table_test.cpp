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
#include "persistence/recovery/recovery_session_notes.h"
#include "persistence/recovery/saved_recovery.h"
#include "platform/files/user_folder.h"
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
enum class Answer { startNormally, recover, quit };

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
    std::optional<fs::path> documentPath; // where the document is saved; none: never saved
    int checkpoints = 0;

    // The model's knowledge: the edits of the kept work a start must offer, and how the last
    // session ended.
    std::optional<std::size_t> unsaved;
    bool lastCrashed = false;
    bool lastCrashKeptNothing = false; // crash recovery was off in the crashed session
    bool markerKnewTheCrash = false;
    bool songChanged = false; // the song changed on disk by something other than a save of the session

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
        if (answer == Answer::recover && !result.offered.empty()) {
            // Recovered work belongs to no saved song, and waits to be saved.
            document = openProjectPackage(result.offered);
            documentPath.reset();
            checkpoint();
            return result;
        }
        std::error_code missing;
        if (fs::exists(song, missing)) {
            document = openProjectPackage(song);
            documentPath = song;
        } else {
            // The song is gone: the start says so and shows a new song, never saved.
            document = createProjectFromTemplate("blank", true, "");
            document.title = "Velmora song";
            documentPath.reset();
        }
        // The start's document has nothing to save.
        noteNothingUnsaved();
        return result;
    }
    void edit()
    {
        // Each edit counts up in the title, which every save and checkpoint keeps.
        document.title = "Velmora song " + std::to_string(editsIn(document) + 1);
        checkpoint();
    }
    void checkpoint()
    {
        if (!sessionRecovery)
            return;
        fs::create_directories(recording); // made when first needed
        const auto staged = recording / ("staged-" + std::to_string(++checkpoints) + ".vlmp");
        writeProjectPackage(document, staged);
        writeRecoveryOrigin(staged, documentPath);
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
        if (!documentPath)
            documentPath = song;
        saveProjectPackage(document, *documentPath);
        if (sessionRecovery)
            noteRecoverySessionSave(package, *documentPath);
        noteNothingUnsaved();
    }
    void saveAs(const fs::path& path)
    {
        documentPath = path;
        save();
    }
    // A normal end, the document saved or its edits left unsaved on purpose ("Discard").
    void quit()
    {
        if (sessionRecovery)
            noteRecoverySessionEnded(package);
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
    // The edits of the song on disk; none when it is gone.
    std::size_t savedTracks() const
    {
        std::error_code error;
        return fs::exists(song, error) ? editsIn(openProjectPackage(song)) : 0;
    }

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
    if (start.text.contains("did not close normally"))
        EXPECT_TRUE(home.lastCrashed || home.unsaved) << "a normal end told as a crash:\n" << start.text;
    if (!start.offered.empty() && home.songChanged)
        EXPECT_TRUE(start.text.contains("changed on disk after these edits were kept")
                    || start.text.contains("is no longer on disk"))
            << "the prompt does not say the song changed:\n"
            << start.text;
    if (start.text.contains("changed on disk after these edits were kept"))
        EXPECT_TRUE(home.songChanged) << start.text;
    if (answered && !start.offered.empty()) {
        // Edits that could not be moved aside stay where they are, offered again.
        if (start.offered != home.package) {
            home.unsaved.reset();
            home.songChanged = false;
        }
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
    // A checkpoint that ran on after the save: the same song, and nothing newer. Its package
    // holds no notes of saves, as none came after it.
    fs::remove(home.package / recoverySessionNotesName);
    writeRecoveryOrigin(home.package, home.song);
    EXPECT_EQ(verdict(), KeptWork::saved) << "the package is the saved song";
    EXPECT_EQ(judgeKeptWork(home.package).song, home.song);
    writeRecoveryOrigin(home.package, std::nullopt);
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "edits of a song never saved";
    writeRecoveryOrigin(home.package, home.scratch / "gone.vlmp");
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "edits whose song is gone";
    EXPECT_EQ(judgeKeptWork(home.package).songNow, KeptSong::missing);
    // The session's notes speak only when they read whole: damaged, or naming a save that
    // is not on disk, they make nothing saved; a save on disk, or a normal end, does.
    home.edit();
    for (const char* damaged : {"{\"saves\": [], \"ended\": tr",
                                "{\"saves\": [{\"song\": \"relative.vlmp\", "
                                "\"digest\": \"00\"}], \"ended\": true}",
                                "{\"ended\": true}"}) {
        SCOPED_TRACE(damaged);
        std::ofstream(home.package / recoverySessionNotesName) << damaged;
        EXPECT_EQ(verdict(), KeptWork::unsaved) << "the notes are damaged";
    }
    fs::remove(home.package / recoverySessionNotesName);
    EXPECT_TRUE(noteRecoverySessionSave(home.package, home.scratch / "Elsewhere.vlmp") == false)
        << "a song that is not on disk was noted";
    saveProjectPackage(home.document, home.scratch / "Elsewhere.vlmp");
    EXPECT_TRUE(noteRecoverySessionSave(home.package, home.scratch / "Elsewhere.vlmp"));
    EXPECT_EQ(verdict(), KeptWork::saved) << "saved elsewhere since the checkpoint";
    EXPECT_TRUE(judgeKeptWork(home.package).inASong);
    fs::remove_all(home.scratch / "Elsewhere.vlmp");
    EXPECT_EQ(verdict(), KeptWork::unsaved) << "the save since is gone, the song not as kept";
    EXPECT_EQ(judgeKeptWork(home.package).songNow, KeptSong::changed);
    EXPECT_TRUE(noteRecoverySessionEnded(home.package));
    EXPECT_EQ(verdict(), KeptWork::saved) << "the session ended normally";
    EXPECT_TRUE(judgeKeptWork(home.package).endedNormally);
    EXPECT_FALSE(judgeKeptWork(home.package).inASong);
    fs::remove(home.package / recoverySessionNotesName);
    std::ofstream(home.package / recoveryOriginName) << "{\"song\": ";
    EXPECT_EQ(verdict(), KeptWork::unknown) << "a damaged origin, and no record";
    EXPECT_TRUE(recordRecoverySaved(home.package));
    EXPECT_EQ(judgeKeptWork(home.package).state, KeptWork::saved) << "a record that matches answers at once";
    home.quit();
}

// A copy of `from` at `to` with the file times of `from`, as `cp -a` makes it.
void copyKeepingTimes(const fs::path& from, const fs::path& to)
{
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(from))
        fs::last_write_time(to / fs::relative(entry.path(), from), fs::last_write_time(entry.path()));
    fs::last_write_time(to, fs::last_write_time(from));
}

// How the song on disk changes between a crash and the next start.
enum class SongChange { olderCopyNewTimes, olderCopyTimesKept, savedByAnotherSession, removed };

const char* name(SongChange change)
{
    static const char* names[] = {"an older copy put back with new times (cp -r)",
                                  "an older copy put back with its times (cp -a)",
                                  "saved by another session of the user", "removed"};
    return names[static_cast<int>(change)];
}

void changeSong(Home& home, SongChange change, const fs::path& older)
{
    switch (change) {
    case SongChange::olderCopyNewTimes:
        fs::remove_all(home.song);
        fs::copy(older, home.song, fs::copy_options::recursive);
        break;
    case SongChange::olderCopyTimesKept:
        fs::remove_all(home.song);
        copyKeepingTimes(older, home.song);
        break;
    case SongChange::savedByAnotherSession: {
        // Another settings folder: this one's package hears nothing of it.
        Song other = openProjectPackage(home.song);
        other.title = "Velmora song " + std::to_string(editsIn(other) + 1);
        saveProjectPackage(other, home.song);
        break;
    }
    case SongChange::removed:
        fs::remove_all(home.song);
        break;
    }
    home.songChanged = true;
}

// A song changed on disk after a crash kept edits (or after a kill right after a save):
// whatever its times, the kept edits are in no song on disk, and are offered, with the
// prompt saying the song changed, until answered; after the answer nothing asks.
TEST(KeptWorkTable, EditsKeptBeforeTheSongChangedOnDiskAreOfferedSayingSo)
{
    tests::GuiSession gui;
    for (const bool killedAfterSave : {false, true})
        for (const SongChange change : {SongChange::olderCopyNewTimes, SongChange::olderCopyTimesKept,
                                        SongChange::savedByAnotherSession, SongChange::removed}) {
            // Saved by another session on top of a song that held the kept edits: they are
            // in it, and a start cannot know it; that row is the crash's only.
            if (killedAfterSave && change == SongChange::savedByAnotherSession)
                continue;
            SCOPED_TRACE(std::string(name(change)) + (killedAfterSave ? ", after a kill right after a save" : ""));
            Home home;
            cleanSession(home, "the normal session");
            const auto older = home.scratch / "older copy.vlmp";
            copyKeepingTimes(home.song, older);
            if (killedAfterSave) {
                const auto start = home.start(Answer::startNormally);
                check(home, start, true, "the session killed after a save");
                home.edit();
                home.save();
                home.kill();
                home.unsaved = editsIn(home.document);
            } else {
                crashWithTwoEdits(home, "the crashed session");
            }
            changeSong(home, change, older);
            const auto first = home.start(Answer::quit);
            check(home, first, false, "the start after the change, quit at the prompt");
            EXPECT_FALSE(first.offered.empty()) << "the kept edits were not offered:\n" << first.text;
            const auto second = home.start(Answer::startNormally);
            check(home, second, true, "the start answered");
            EXPECT_FALSE(second.offered.empty()) << "a quit at the prompt forgot the kept edits:\n" << second.text;
            home.quit();
            const auto third = home.start(Answer::startNormally);
            check(home, third, true, "the start after the answer");
            EXPECT_FALSE(third.asked) << third.text;
            home.quit();
        }
}

// How a session ends, each normally but the last.
enum class Ending { discardAtTheQuit, recoveredThenSavedElsewhere, savedAsAnotherFile, savedAsAnotherFileThenKilled };
// What then happens to the record beside the package (two places: with the marker).
enum class RecordChange { removed, damaged, olderCopyPutBack, settingsFolderRestored, removedWithTheMarkerAFolder };

const char* name(Ending ending)
{
    static const char* names[] = {"Discard at the quit", "recovered, then saved to another file",
                                  "Save As another file and a quit", "Save As another file and a kill"};
    return names[static_cast<int>(ending)];
}
const char* name(RecordChange change)
{
    static const char* names[] = {"the record removed", "the record damaged", "an older record put back",
                                  "the settings folder restored from a copy",
                                  "the record removed, the marker a folder"};
    return names[static_cast<int>(change)];
}

// What a session decided at its end holds whatever becomes of the record: a normal end is
// never told as a crash, and nothing left unsaved on purpose or saved elsewhere is offered.
TEST(KeptWorkTable, WhatASessionDecidedAtItsEndHoldsWhateverTheRecordSays)
{
    tests::GuiSession gui;
    for (const Ending ending : {Ending::discardAtTheQuit, Ending::recoveredThenSavedElsewhere,
                                Ending::savedAsAnotherFile, Ending::savedAsAnotherFileThenKilled})
        for (const RecordChange change :
             {RecordChange::removed, RecordChange::damaged, RecordChange::olderCopyPutBack,
              RecordChange::settingsFolderRestored, RecordChange::removedWithTheMarkerAFolder}) {
            SCOPED_TRACE(std::string(name(ending)) + ", " + name(change));
            Home home;
            cleanSession(home, "the normal session");
            const auto olderRecord = home.scratch / "older record";
            fs::copy_file(home.record, olderRecord);
            const auto elsewhere = home.scratch / "Another song.vlmp";
            switch (ending) {
            case Ending::discardAtTheQuit: {
                check(home, home.start(Answer::startNormally), true, "the session discarded");
                home.edit();
                home.save();
                home.edit();
                home.edit();
                home.quit();
                break;
            }
            case Ending::recoveredThenSavedElsewhere: {
                crashWithTwoEdits(home, "the crashed session");
                const auto start = home.start(Answer::recover);
                check(home, start, true, "the start recovered");
                ASSERT_FALSE(start.offered.empty()) << start.text;
                home.saveAs(elsewhere);
                home.quit();
                break;
            }
            case Ending::savedAsAnotherFile:
            case Ending::savedAsAnotherFileThenKilled: {
                check(home, home.start(Answer::startNormally), true, "the session saved as another file");
                home.edit();
                home.save();
                home.edit();
                home.saveAs(elsewhere);
                if (ending == Ending::savedAsAnotherFile)
                    home.quit();
                else
                    home.kill();
                break;
            }
            }
            std::error_code error;
            switch (change) {
            case RecordChange::removed:
                fs::remove(home.record);
                break;
            case RecordChange::damaged:
                std::ofstream(home.record) << "{\"savedPackage\": \"da";
                break;
            case RecordChange::olderCopyPutBack:
                fs::remove(home.record);
                fs::copy_file(olderRecord, home.record);
                break;
            case RecordChange::settingsFolderRestored: {
                const auto copy = home.scratch / "settings copy";
                fs::copy(home.settings, copy, fs::copy_options::recursive);
                fs::remove_all(home.settings);
                fs::rename(copy, home.settings);
                break;
            }
            case RecordChange::removedWithTheMarkerAFolder:
                fs::remove(home.record);
                fs::remove(home.marker);
                fs::create_directory(home.marker);
                break;
            }
            for (const char* when : {"the start after the change", "the start after that"}) {
                const auto start = home.start(Answer::startNormally);
                check(home, start, true, when);
                EXPECT_TRUE(start.offered.empty()) << start.text;
                EXPECT_FALSE(start.text.contains("did not close normally")) << start.text;
                home.quit();
            }
        }
}

// A package whose project was cut in half after a crash is said for what it is, and kept
// as it is where the prompt says; it is never offered as work to recover.
TEST(KeptWorkTable, APackageCutInHalfIsNamedAsDamagedAndKept)
{
    tests::GuiSession gui;
    for (const bool markerSaysClean : {false, true}) {
        SCOPED_TRACE(markerSaysClean ? "the marker says the session ended" : "after a crash");
        Home home;
        cleanSession(home, "the normal session");
        crashWithTwoEdits(home, "the crashed session");
        if (markerSaysClean)
            std::ofstream(home.marker) << "{\"uncleanSession\": false, \"loadingPlugin\": \"\"}";
        const auto manifest = home.package / "Project.vlm";
        fs::resize_file(manifest, fs::file_size(manifest) / 2);
        std::ifstream cut(manifest, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(cut)), std::istreambuf_iterator<char>());
        home.unsaved.reset(); // nothing in it can be recovered
        const auto start = home.start(Answer::startNormally);
        check(home, start, true, "the start after the damage");
        EXPECT_TRUE(start.asked);
        EXPECT_TRUE(start.offered.empty()) << start.text;
        EXPECT_FALSE(start.text.contains("Unsaved work")) << start.text;
        const juce::String said = "is damaged: its project cannot be opened, so nothing can be recovered from it. It "
                                  "is kept as it is at:\n";
        ASSERT_TRUE(start.text.contains(said)) << start.text;
        const fs::path kept = start.text.fromFirstOccurrenceOf(said, false, false)
                                  .upToFirstOccurrenceOf("\n", false, false)
                                  .toStdString();
        std::ifstream keptManifest(kept / "Project.vlm", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keptManifest)), std::istreambuf_iterator<char>()), bytes)
            << "the damaged package is not kept as it was at " << kept;
        home.quit();
        const auto after = home.start(Answer::startNormally);
        check(home, after, true, "the start after that");
        EXPECT_FALSE(after.asked) << after.text;
        home.quit();
    }
}

} // namespace
} // namespace velmora
