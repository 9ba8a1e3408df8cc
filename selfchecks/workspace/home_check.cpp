/*
 * Drives one Workspace through the Home page's behaviour in a single run, stopping with an
 * exception at the first expectation that fails. The steps share that workspace, one
 * recent-projects file and a temporary folder of fixture projects, so each starts from what the
 * one before it left and their order matters. Work is started through the workspace, waited for
 * until it is idle, and then judged by reading back the page's rows, the list file and the saved
 * packages. The date, sample-rate and plug-in texts are checked separately as plain input and
 * output. Named faults can be switched on to show that particular expectations do fail.
 */
#include "selfchecks/workspace/home_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/main_menu.h"
#include "desktop/shell/texts/device_status_texts.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/keys/shortcut_reference.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/product_name_rule.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

// The last step clears the list file directly and puts this sentence on the status line itself.
// writeHomeReviewPictures writes the same words from its own copy, so change both together.
constexpr const char* clearedStatus = "Cleared the recent projects list. Your project files stay where they are.";
// A list marked version 2, which the steps expect to read as empty and to refuse any change. Keep
// the spacing of "version": 2, because the fault that turns it into version 1 searches for exactly
// that text.
constexpr const char* newerListText = R"({"version": 2, "projects": [{"location": "elsewhere"}]})";

// Takes a finished condition, so everything in the caller's expression has already run by the time
// it throws. Callers that index rows or lists put the size test first in the && chain for that
// reason.
void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

// Called after each open and save, before the session, the list or the rows are read, because
// those results count only once the workspace is idle.
void wait(Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::home);
}

std::int64_t localTime(int year, int month, int day, int hours, int minutes)
{
    // juce::Time counts months from 0, so November, given as 11, is passed as 10. The last
    // argument reads the fields as local time, which keeps the day boundaries in checkDates the
    // same in every time zone.
    return juce::Time(year, month - 1, day, hours, minutes, 0, 0, true).toMilliseconds();
}

std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

std::optional<juce::String> menuItemText(const juce::PopupMenu& menu, int id)
{
    // The second argument makes the iterator go into submenus, so an entry under Open recent is
    // found from the top of the File menu.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().text;
    // A missing id gives no value rather than an empty text. Comparing that with an expected
    // String is false, so an absent menu item fails the check instead of matching something.
    return std::nullopt;
}

// Shows the workspace without owning it, at the size every Home step starts from.
class HomeWindow final : public juce::DocumentWindow {
public:
    explicit HomeWindow(Workspace& workspace)
        : juce::DocumentWindow("Velmora Home", juce::Colour(0xff000000u | themePaletteColour(0)), 0)
    {
        // The window does not delete the workspace, and false keeps it from taking the workspace's
        // size. The size set next belongs to the whole window, title bar included, so the test
        // sets the workspace's own size again later.
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        setVisible(true);
    }
    // JUCE's own version asserts that it should have been overridden. Doing nothing leaves the
    // window to end with homeSmokeTest.
    void closeButtonPressed() override {}
};

// Removes the fixture folder with everything in it, passed or failed.
struct FolderGuard {
    juce::File folder;
    ~FolderGuard()
    {
        // The guard exists before the folder is chosen. If a step throws earlier, folder is still
        // the default File and there is nothing to delete.
        if (folder != juce::File())
            folder.deleteRecursively();
    }
};

// What the check reads of the Home page.
struct Home {
    // Nothing is cached here: each call goes through the workspace again, so it sees the page as
    // it is at that moment.
    Workspace& workspace;

    desktop::StartPage& page() { return *workspace.startPage; }
    desktop::StartPage::Content& content() { return page().content(); }
    std::vector<std::unique_ptr<desktop::StartPage::RecentRow>>& rows() { return content().rows; }
    void refresh() { page().refresh(); }
    juce::File listFile() const { return workspace.recentProjectsFile(); }
    // Reads the file afresh on each call, while rows() shows what the page holds. After a step
    // changes the file behind the workspace's back, refresh() must come before the rows are
    // judged.
    std::vector<desktop::RecentProject> list() const { return desktop::readRecentProjects(listFile()); }
    // Writes to the list file without going through the workspace, so no project is opened and
    // none needs to exist. It returns false when the list refuses the entry, which the step with
    // the newer list relies on. The default time is taken anew at each call.
    bool record(const juce::File& project, std::int64_t at = juce::Time::currentTimeMillis()) const
    {
        return desktop::addRecentProject(listFile(), project, at);
    }
};

void checkDates()
{
    // A fixed Monday afternoon, so the results do not depend on the day the check runs.
    const std::int64_t now = localTime(2026, 11, 9, 15, 30);
    using desktop::describeOpenedDate;
    expect(describeOpenedDate(localTime(2026, 11, 9, 9, 5), now).startsWith("Today "),
           "Today's date is not shown as Today.");
    // 23:50 on the 8th is only 15 hours 40 minutes before now, so a rule that counted 24 hours
    // back would call it Today; the calendar day has to decide. The fault moves the time to the
    // 7th, two days back, where Yesterday is wrong.
    const int yesterday = selfCheckFault("home.yesterday-minus-one") ? 7 : 8;
    expect(describeOpenedDate(localTime(2026, 11, yesterday, 23, 50), now).startsWith("Yesterday "),
           "Yesterday is not shown as Yesterday.");
    // 5 November 2026 is a Thursday, four days before now. JUCE numbers weekdays from 0 for
    // Sunday, so Thursday is 4.
    expect(describeOpenedDate(localTime(2026, 11, 5, 12, 0), now) == juce::Time::getWeekdayName(4, false),
           "A day this week is not named.");
    // 37 days back, well outside the week. The day is expected without a leading zero.
    expect(describeOpenedDate(localTime(2026, 10, 3, 12, 0), now) == "3 Oct 2026",
           "An older date is not shown as a date.");
    // Two days after now, as happens when the clock has been set back. It also lies within a week,
    // so a rule that looked only at the distance between the two times would wrongly give a
    // weekday name.
    expect(describeOpenedDate(localTime(2026, 11, 11, 21, 14), now) == "11 Nov 2026",
           "A later date is shown as Today.");
}

void checkSetupTexts()
{
    // The text keeps the decimals a rate needs and no trailing zeros: 48000 gives 48, while 22050
    // gives 22.05.
    const std::pair<double, const char*> rates[] = {{44100, "44.1"}, {48000, "48"}, {22050, "22.05"}, {88200, "88.2"}};
    for (const auto& [rate, text] : rates)
        expect(desktop::sampleRateKilohertzText(rate) == text, "Home shows a sample rate wrongly.");

    // The fields follow the parameter order of pluginScanSummary. The rows fix which fact wins: a
    // running scan comes before everything, ready plug-ins hide failed ones (4 ready, 1 failed
    // gives "4 ready"), and failures are told only when nothing is ready. With all counts at zero,
    // hasScanned alone separates "None found" from "Not scanned yet".
    struct ScanCase {
        bool scanning;
        int scanned, total;
        std::size_t ready, failed;
        bool hasScanned;
        const char* text;
    } const scans[] = {
        {true, 3, 9, 0, 0, false, "Scanning 3 of 9"},
        {false, 0, 0, 4, 1, true, "4 ready"},
        {false, 0, 0, 0, 2, true, "None ready (2 could not load)"},
        {false, 0, 0, 0, 0, true, "None found"},
        {false, 0, 0, 0, 0, false, "Not scanned yet"},
    };
    for (const ScanCase& c : scans)
        expect(pluginScanSummary(c.scanning, c.scanned, c.total, c.ready, c.failed, c.hasScanned) == c.text,
               "Home describes the plug-in scan wrongly.");
}

// A job that holds the workspace until the workspace cancels it while closing.
void startStuckJob(Workspace& workspace)
{
    // Started before the first wait, so that wait meets a workspace that stays busy. The loop ends
    // only when cancelling is requested, and its short sleep keeps it from using a whole processor
    // core meanwhile.
    Workspace* owner = &workspace;
    workspace.runJob("Holding Home",
                     [owner] {
                         while (!owner->isCancelRequested())
                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     },
                     {});
}

void writeFixtureProject(const juce::File& file, const char* templateId, const char* title)
{
    // Goes straight to disk without the workspace, so a fixture enters the recent list only when a
    // later step opens it. The list can then be expected to hold exactly the projects opened.
    writeProjectPackage(createProjectFromTemplate(templateId, true, title), pathOf(file));
}

bool opened(Workspace& workspace, const juce::File& project)
{
    // Compares the whole document with what is on disk now. It can tell the fixtures apart because
    // they come from different templates and have different titles, and it holds only while the
    // open project has no unsaved edits.
    return workspace.session().document() == openProjectPackage(pathOf(project));
}

bool firstListed(const Home& home, const juce::File& project)
{
    const auto list = home.list();
    // The test for an empty list must stay first, since front() on an empty vector is undefined.
    return !list.empty() && list.front().location == project;
}

bool writeListText(const juce::File& listFile, const juce::String& text)
{
    // The two false arguments write UTF-8 without a byte order mark. The texts passed here have no
    // line breaks, so the line ending given last changes nothing in them.
    return listFile.replaceWithText(text, false, false, "\r\n");
}

} // namespace

juce::String pluginScanSummary(bool scanning, int scannedModules, int totalModules, std::size_t ready,
                               std::size_t failed, bool hasScanned)
{
    // The studio panel's own rules, fed the counts as the catalogue would report them.
    desktop::PluginSetupCounts counts;
    counts.scanning = scanning;
    // Negative counts become 0 before the cast; a -1 would otherwise turn into an enormous
    // unsigned number.
    counts.done = static_cast<std::uint64_t>(std::max(0, scannedModules));
    counts.total = static_cast<std::uint64_t>(std::max(0, totalModules));
    counts.ready = static_cast<std::int64_t>(ready);
    counts.failed = static_cast<std::int64_t>(failed);
    // Only one or none is passed on, enough to tell a finished scan that found nothing from no
    // scan at all. For example, 0 ready, 2 failed and hasScanned true give "None ready (2 could
    // not load)".
    counts.entries = hasScanned ? 1 : 0;
    return desktop::pluginSetupText(counts);
}

// Blocks the calling thread without running its message loop, so the check being waited for must
// be able to finish without that thread. Whoever ends the check has to clear running under the
// same mutex and signal changed, or the wait lasts until the deadline.
bool waitForRecentProjectCheck(desktop::RecentProjectStatus::Shared& state, int limitMs)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point now = clock::now();
    // With a limit of 0 or less the deadline is already reached, so the call only reports whether
    // a check is running at this moment.
    clock::time_point deadline = now;
    if (limitMs > 0) {
        const auto limit = std::chrono::duration_cast<clock::duration>(std::chrono::milliseconds(limitMs));
        // The room left on the clock is compared by subtraction, because adding first could
        // overflow. A limit too large for the clock becomes its last possible time.
        deadline = limit > clock::time_point::max() - now ? clock::time_point::max() : now + limit;
    }
    std::unique_lock lock(state.mutex);
    // The predicate is tested before any waiting and once more at the deadline. A check that has
    // already ended therefore returns true at once, and one that ends at the last moment is not
    // reported as late.
    return state.changed.wait_until(lock, deadline, [&] { return !state.running; });
}

// From the step that opens it through File > Open recent, the Sunrise Session project stays the
// open one, so both later saves write to that package. Moving or removing a step in between
// changes what those saves prove.
void homeSmokeTest(std::ostream& out)
{
    // Destroyed in reverse: the fixture folder first, then the window, then the workspace.
    auto owned = std::make_unique<Workspace>(true);
    Workspace& w = *owned;
    useApplicationMenus(w);
    std::unique_ptr<juce::Component> foreignTitle;
    if (selfCheckFault("home.foreign-title")) {
        // Puts a forbidden wording in the title of a hidden child, so the later product-name check
        // of the main window has to look at titles and at components not on screen to catch it.
        // The child is declared after the workspace, so it is destroyed first and takes itself out
        // of its parent.
        foreignTitle = std::make_unique<juce::Component>();
        foreignTitle->setTitle("Open the Channel rack");
        w.addChildComponent(*foreignTitle); // never shown
    }
    HomeWindow window(w);
    FolderGuard fixture;
    Home home{w};

    // 1-2: Home at launch, with no one's recent projects.
    if (selfCheckFault("home.stuck-job"))
        startStuckJob(w);
    wait(w);
    // Gives the workspace itself the full size; inside the window it had that size less the frame
    // and title bar.
    w.setSize(1280, 800);
    // The first answer is the workspace's own. The second is JUCE's, which also needs every parent
    // and the window to be visible.
    expect(w.isStartPageShowing() && w.startPage->isShowing(), "Home is not shown at launch.");
    // Must come before any step that writes: everything below adds to, damages and clears this
    // list file, so it may not be one that already holds entries.
    expect(home.list().empty() && home.rows().empty(), "A test session read someone's recent projects.");

    // 3-9: the texts Home shows.
    checkDates();
    checkSetupTexts();

    // 10-13: projects opened are listed newest first and shown on Home.
    fixture.folder = juce::File::createTempFile("velmora-home");
    expect(fixture.folder.createDirectory().wasOk() && fixture.folder.isDirectory(),
           "Cannot create the Home test folder.");
    const juce::File nightDrive = fixture.folder.getChildFile("Night Drive.vlmp");
    const juce::File sunrise = fixture.folder.getChildFile("Sunrise Session.vlmp");
    // Deliberately not written to disk, so that the list can hold a project that is not there.
    const juce::File movedAway = fixture.folder.getChildFile("Moved Away.vlmp");
    writeFixtureProject(nightDrive, "trap", "Night Drive");
    writeFixtureProject(sunrise, "lo-fi", "Sunrise Session");
    w.openProject(nightDrive);
    wait(w);
    expect(opened(w, nightDrive), "Opening a project for Home did not open it.");
    w.openProject(sunrise);
    wait(w);
    {
        const auto list = home.list();
        expect(list.size() == 2 && list[0].location == sunrise && list[1].location == nightDrive,
               "Opened projects are not listed newest first.");
    }
    // No refresh() comes before this: opening a project must bring the rows up to date by itself.
    expect(home.rows().size() == 2 && home.rows()[0]->location() == sunrise && home.rows()[0]->available,
           "Home does not show the projects just opened.");

    // 14-16: opening from File > Open recent and from a Home row.
    expect(menuItemText(w.createMainMenu(0), 1081) == juce::String("Night Drive"),
           "File > Open recent does not list the second-newest project.");
    // triggerClick posts the click as a message, so it takes effect only when messages run, and
    // the result may be read only after the wait.
    home.rows()[1]->triggerClick();
    wait(w);
    expect(opened(w, nightDrive) && firstListed(home, nightDrive), "Clicking a recent project did not open it.");
    w.showStartPage(true);
    // The click has moved Night Drive to the front, so the same command 1081 now means Sunrise
    // Session.
    w.performMainMenuCommand(1081);
    wait(w);
    expect(opened(w, sunrise) && firstListed(home, sunrise), "File > Open recent did not open the project.");

    // 17-19: forgetting leaves the project alone; saving lists it again.
    desktop::removeRecentProject(home.listFile(), sunrise);
    home.refresh();
    expect(home.list().size() == 1, "Forgetting a project did not remove it.");
    expect(sunrise.getChildFile("Project.vlm").existsAsFile(), "Forgetting a recent project touched the project.");
    // A new tempo gives the save something to write and a value to look for in the package
    // afterwards.
    w.edit([](Song& song) { song.settings.baseTempo = 97.0; });
    w.save(false, {});
    wait(w);
    expect(firstListed(home, sunrise) && openProjectPackage(pathOf(sunrise)).settings.baseTempo == 97.0,
           "Saving did not list the saved project.");

    // 20-24: a moved project is marked and never replaces the open one.
    auto& status = *w.recentStatus();
    home.record(movedAway);
    // Lets a check left running by earlier steps end first, so that the second wait is for the
    // check started just below, which is given the list with the missing project in it.
    expect(waitForRecentProjectCheck(status, 5000), "The recent projects check did not finish.");
    w.checkRecentProjects(home.list(), true);
    expect(waitForRecentProjectCheck(status, 5000), "The recent projects check did not finish.");
    home.refresh();
    // isChecked() is asked as well, so a row whose project has not been looked for yet cannot pass
    // as one found missing.
    expect(!home.rows().empty() && home.rows()[0]->location() == movedAway && home.rows()[0]->isChecked()
               && !home.rows()[0]->available,
           "A moved project is not marked as not found.");
    expect(menuItemText(w.createMainMenu(0), 1080) == juce::String("Moved Away  - not found"),
           "File > Open recent does not mark a moved project as not found.");
    // A copy, not a reference, since a reference would follow the session and always compare
    // equal.
    const Song beforeMoved = w.session().document();
    w.openRecentProject(movedAway);
    wait(w);
    expect(w.session().document() == beforeMoved && w.statusLine().getText().contains("not found"),
           "Opening a moved project replaced the current one or said nothing.");

    // 25-26: the newest twelve, once each; Home shows six.
    desktop::removeRecentProject(home.listFile(), movedAway);
    home.refresh();
    const auto song = [&](int i) { return fixture.folder.getChildFile("Song " + juce::String(i) + ".vlmp"); };
    // Fourteen songs, dated 1 to 14 January, are added to the two projects already listed. With
    // room for twelve, both projects and songs 0 and 1 fall out, leaving song 13 first and song 2
    // last.
    for (int i = 0; i <= 13; ++i)
        home.record(song(i), localTime(2026, 1, i + 1, 12, 0));
    // Names the file inside the package instead of the package. It must count as song 13 again:
    // the list stays at twelve with song 12 second, not a repeat of song 13.
    home.record(song(13).getChildFile("Project.vlm"));
    {
        const auto list = home.list();
        expect(list.size() == 12 && list[0].location == song(13) && list[1].location == song(12)
                   && list.back().location == song(2),
               "The recent list is not the newest twelve, once each.");
    }
    home.refresh();
    expect(home.rows().size() == 6, "Home does not show the six newest projects.");

    // 27-33: a damaged list is replaced; a later version's list never is.
    expect(writeListText(home.listFile(), "{not json"), "Cannot damage the test list.");
    expect(home.list().empty(), "A damaged recent list was not ignored.");
    // Reading ignores the damaged text and recording writes a new list over it, so exactly one
    // entry is left.
    expect(home.record(nightDrive) && home.list().size() == 1, "A damaged recent list could not be replaced.");
    juce::String newer = newerListText;
    // As version 1 the list is no longer from a later version, so the refusals expected below
    // should fail.
    if (selfCheckFault("home.newer-list-version-1"))
        newer = newer.replace("\"version\": 2", "\"version\": 1");
    expect(writeListText(home.listFile(), newer), "Cannot write the newer test list.");
    // Read back from the file, so that later comparisons are between two readings of the same file
    // and not affected by how the text was written.
    const juce::String newerAsWritten = home.listFile().loadFileAsString();
    {
        // The three calls are made before the condition is built. Inside one && chain an early
        // failure would skip the others, and the comparison of the file must come after all of
        // them.
        const bool empty = home.list().empty();
        const bool recorded = home.record(nightDrive);
        const bool cleared = desktop::clearRecentProjectsFile(home.listFile());
        expect(empty && !recorded && !cleared && home.listFile().loadFileAsString() == newerAsWritten,
               "A recent list from a later Velmora was overwritten.");
    }
    // 98 differs from the 97 saved before, so the earlier save cannot pass for this one. The save
    // has to succeed even though the list refuses the entry.
    w.edit([](Song& edited) { edited.settings.baseTempo = 98.0; });
    w.save(false, {});
    wait(w);
    expect(openProjectPackage(pathOf(sunrise)).settings.baseTempo == 98.0
               && home.listFile().loadFileAsString() == newerAsWritten,
           "Saving failed or replaced a recent list from a later Velmora.");
    {
        // The newer list refuses every entry, so the file has to go before a fresh one can be
        // started.
        const bool deleted = home.listFile().deleteFile();
        const bool recorded = home.record(nightDrive);
        expect(deleted && recorded, "Cannot restore the test list.");
    }

    // 34-35: clearing forgets locations, never projects.
    w.clearRecentProjects();
    expect(home.list().empty() && nightDrive.getChildFile("Project.vlm").existsAsFile(),
           "Clearing the list failed or touched a project.");
    home.refresh();
    expect(home.rows().empty(), "Home still shows cleared projects.");

    // 36-39: the studio panel and the template cards show what is real.
    const desktop::AudioSetupSummary setup = w.describeAudioSetup();
    auto& values = home.content().studioValues;
    expect(
        std::none_of(std::begin(values), std::end(values), [](const juce::Label& l) { return l.getText().isEmpty(); }),
        "Home's studio panel has an empty value.");
    // Labels 0 and 3 hold the output and the plug-in text; comparing them with the summary shows
    // that the panel is filled from the studio and not with placeholders.
    expect(values[0].getText() == setup.output && values[3].getText() == setup.plugins,
           "Home's studio panel does not match the studio.");
    const auto& templates = projectTemplates();
    const auto blank = std::find_if(templates.begin(), templates.end(), [](const auto& t) { return t.id == "blank"; });
    const auto& cards = home.content().cards;
    // The name is read only if the blank template was found; otherwise the text stays empty and
    // the condition below fails on the missing template.
    const juce::String blankCard =
        blank == templates.end() ? juce::String() : juce::String::fromUTF8(blank->name.c_str()) + " template";
    // Home has one card for each template but the blank one, so there is one card fewer than there
    // are templates, and none may carry the blank template's name.
    expect(
        cards.size() + 1 == templates.size() && blank != templates.end()
            && std::none_of(cards.begin(), cards.end(), [&](const auto& card) { return card->getName() == blankCard; }),
        "Home does not offer every genre template.");
    for (const auto& card : cards)
        expect(!card->previewNotes.empty(), "A template card has no preview of its demo.");

    // 40-42: no screen names another product, and the rule can see the Rack tooltip.
    checkNoForeignProductName(home.content(), "Home");
    checkNoForeignProductName(w, "The main window");
    // Guards against a check that passes because it sees nothing: the rule must object to a known
    // bad wording, and the tooltip it is meant to read must really be there.
    expect(containsForeignProductName("Open the channel rack")
               && w.toolbar().rackButton.getTooltip().startsWith("Rack:"),
           "The product-name check cannot see the Rack tooltip.");
    const juce::String shortcuts = desktop::shortcutHelpText();
    expect(shortcuts.contains("Ctrl+R / Ctrl+K") && !containsForeignProductName(shortcuts),
           "The keyboard shortcut list names another product.");

    // 43: the layout holds from 700 to 1920 pixels.
    home.record(nightDrive);
    home.record(sunrise);
    w.showStartPage(true);
    home.refresh();
    checkHomeLayout(w, {{0, 0, 900, 600}, {0, 0, 1280, 800}, {0, 0, 1920, 1080}, {0, 0, 700, 560}});

    // 44: the review pictures, when asked for.
    if (const juce::File folder = reviewOutputFolder(); folder != juce::File())
        writeHomeReviewPictures(w, folder);

    // 45: Home is left as a cleared list leaves it.
    desktop::clearRecentProjectsFile(home.listFile());
    home.refresh();
    w.statusLine().setText(clearedStatus, juce::dontSendNotification);

    out << "Home checks passed: recent projects open from Home and File > Open recent, saving and opening list "
           "them, moved projects are safe, the list keeps twelve and survives damage, the studio panel and "
           "template previews are real, and the layout fits 700 to 1920 pixels."
        << std::endl;
}

} // namespace velmora::selfchecks
