// The start page's structure, texts, commands and refresh; its geometry and
// drawing are in start_page_layout.cpp.

#include "desktop/workspace/home/start_page.h"

#include <algorithm>
#include <ctime>

#include "desktop/shell/rules/show_in_folder.h"
#include "desktop/workspace/workspace.h"
#include "project_templates/project_templates.h"
#include "theme/theme_state.h"
#include "theme/wrapped_label_text.h"

namespace velmora::desktop {

// Any square picture serves; this one is drawn here so the program carries no image file.
juce::Image makeVelmoraLogo()
{
    // The image starts cleared to transparent, then the gradient is painted corner to corner over
    // all 200 by 200 pixels, so the result is an opaque square. juce::Image is a reference-counted
    // handle, so returning it by value copies no pixels.
    juce::Image image(juce::Image::ARGB, 200, 200, true);
    juce::Graphics g(image);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff5b8cff), 0.0f, 0.0f, juce::Colour(0xff9b5bff), 200.0f, 200.0f, false));
    g.fillRect(image.getBounds());
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(120.0f, juce::Font::bold));
    g.drawText("V", image.getBounds(), juce::Justification::centred);
    return image;
}

namespace {

// Gives a label its text, font and palette colour, always top-left aligned. A caller that wants
// another alignment must set it after this call, as the studio values do.
void styleLabel(juce::Label& label, const juce::String& text, float size, bool bold, int paletteIndex)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(size, bold ? juce::Font::bold : juce::Font::plain));
    label.setJustificationType(juce::Justification::topLeft);
    // Without a border the text begins exactly at the label's bounds, so labels placed at the same
    // x line up with each other.
    label.setBorderSize({});
    // A scale of 1 stops JUCE from squeezing the letters sideways when a text is wider than its
    // label.
    label.setMinimumHorizontalScale(1.0f);
    setThemeColour(label, juce::Label::textColourId, paletteIndex);
}

// The local calendar day, 1 to 31. It goes into the signature of the recent list, so that rows are
// rebuilt after midnight: their "Saved ..." wording is worked out against the current time and
// would otherwise go stale.
int dayOfMonth()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_mday;
}

} // namespace

void styleStartPageLabel(juce::Label& label, const juce::String& text, float size, bool bold, bool muted)
{
    styleLabel(label, text, size, bold, muted ? 6 : 5);
}

void StartPage::connectCommand(juce::Button& button, Workspace& workspace, int id)
{
    // The button may outlive the workspace or be clicked while it goes away; the SafePointer turns
    // null then and the click does nothing. The id is handed to performMainMenuCommand, so a
    // button here and the menu item with the same id share one path.
    button.onClick = [self = juce::Component::SafePointer<Workspace>(&workspace), id] {
        if (self != nullptr)
            self->performMainMenuCommand(id);
    };
}

// ---- recent rows ---------------------------------------------------------------

StartPage::RecentRow::RecentRow(Workspace& owner, const juce::File& location, const RecentProjectStatus::State& state)
    : juce::Button(location.getFileNameWithoutExtension()), workspace(&owner), project(location)
{
    checked = state.checked;
    // A project that has not been checked yet counts as available, so only a completed check can
    // grey out a row: checked=false, exists=false gives true, while checked=true, exists=false
    // gives false.
    available = !(state.checked && !state.exists);
    name = location.getFileNameWithoutExtension();
    folder = location.getParentDirectory().getFullPathName();
    if (!checked)
        detail = "Checking...";
    else if (state.exists)
        detail = ("Saved " + describeOpenedDate(state.modified, juce::Time::currentTimeMillis())).trimEnd();
    else
        detail = "Not found";
    setTitle("Open recent project " + name);
    setTooltip(location.getFullPathName()
               + (available ? "\nClick to open. Right-click for more."
                            : "\nThis project was moved, renamed or deleted. Click to remove it from the list."));
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A missing project takes this path too; the row itself does not decide between opening and
    // removing, it leaves that to openRecentProject.
    onClick = [this] {
        if (workspace != nullptr)
            workspace->openRecentProject(project);
    };
}

// A popup-menu press is kept from juce::Button, which would otherwise go down and fire onClick on
// release, opening the project behind the menu.
void StartPage::RecentRow::mouseDown(const juce::MouseEvent& event)
{
    rightPress = event.mods.isPopupMenu();
    if (rightPress) {
        showMenu();
        return;
    }
    juce::Button::mouseDown(event);
}

void StartPage::RecentRow::mouseUp(const juce::MouseEvent& event)
{
    // Swallows the release that belongs to the popup press and clears the flag, so the next
    // ordinary click reaches the button again.
    if (rightPress) {
        rightPress = false;
        return;
    }
    juce::Button::mouseUp(event);
}

void StartPage::RecentRow::showMenu()
{
    juce::PopupMenu menu;
    // Both items need the folder to be there, so they are disabled for a missing project; removing
    // the entry stays possible in every state.
    menu.addItem(1, "Open", available);
    menu.addItem(2, "Show in folder", available);
    menu.addSeparator();
    menu.addItem(3, "Remove from recent projects");
    // The menu returns at once and answers later, when a refresh may already have destroyed this
    // row. The callback therefore captures its own copies of the workspace pointer and the
    // location and never touches the row. Dismissing the menu gives 0, which matches no branch.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                       [owner = workspace, location = project](int result) {
                           if (owner == nullptr)
                               return;
                           if (result == 1)
                               owner->openRecentProject(location);
                           else if (result == 2)
                               showInFolder(location.getParentDirectory()); // a project is itself a folder
                           else if (result == 3)
                               owner->forgetRecentProject(location);
                       });
}

// ---- content -------------------------------------------------------------------

StartPage::Content::Content(Workspace& owner) : workspace(owner)
{
    logo = makeVelmoraLogo();
    styleLabel(title, "Welcome to Velmora", 30.0f, true, 5);
    styleLabel(subtitle, "Start a beat from a genre template, pick up a recent project, or open any song.", 15.0f,
               false, 6);
    styleStartPageLabel(version, "Version 0.20.0  |  Build " + juce::String(76), 12.0f, false, true);
    newProject.getProperties().set("velmora.primary", true);
    newProject.setTooltip("Create a new studio project (Ctrl+N)");
    connectCommand(newProject, workspace, 1001);
    openProject.setTooltip("Open a saved Velmora project or project package (Ctrl+O)");
    connectCommand(openProject, workspace, 1002);
    continueProject.setTooltip("Return to the current project without replacing it");
    continueProject.onClick = [self = juce::Component::SafePointer<Workspace>(&workspace)] {
        if (self != nullptr)
            self->showStartPage(false);
    };
    styleLabel(recentTitle, "Recent projects", 18.0f, true, 5);
    styleLabel(recentHint, "Projects you open or save appear here. File > Open recent lists them too.", 13.0f, false,
               6);
    styleLabel(recentRowHint, "Right-click a project to show it in its folder or remove it from this list.", 12.0f,
               false, 6);
    clearList.setTooltip("Forget this list of locations. Your project files stay where they are.");
    clearList.onClick = [self = juce::Component::SafePointer<Workspace>(&workspace)] {
        if (self != nullptr)
            self->clearRecentProjects();
    };
    styleLabel(studioTitle, "Your studio", 18.0f, true, 5);
    // The order must match the values array in refreshRecentList (output, format, midi, plugins),
    // because keys and values are paired by index alone.
    const char* keys[] = {"Playback", "Format", "MIDI input", "VST3 plug-ins"};
    for (int i = 0; i < 4; ++i) {
        styleLabel(studioKeys[i], keys[i], 12.0f, false, 6);
        // Left empty here; the refreshRecentList call at the end of this constructor fills it in.
        styleLabel(studioValues[i], {}, 13.0f, true, 5);
        studioValues[i].setJustificationType(juce::Justification::topRight);
    }
    settings.setTooltip("Choose the playback device, sample rate, buffer size and MIDI input (Ctrl+,)");
    connectCommand(settings, workspace, 6001);
    scan.setTooltip("Scan configured VST3 folders. Add other folders from Tools in the menu bar.");
    connectCommand(scan, workspace, 6002);
    guide.setTooltip("Open the user guide");
    connectCommand(guide, workspace, 7001);
    styleLabel(templatesTitle, "Start from a genre template", 18.0f, true, 5);
    styleLabel(templatesHint,
               "Each template sets the tempo, key, instruments and mix. Create it empty, or open its demo to see and "
               "edit the notes.",
               13.0f, false, 6);
    // Each card receives its index in the full template list, not its position among the cards.
    // Skipping "blank" therefore shifts nothing: with "blank" at index 0, the first card still
    // gets 1.
    const auto& templates = projectTemplates();
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].id != "blank")
            cards.push_back(std::make_unique<TemplateCard>(workspace, templates[i], static_cast<int>(i)));
    styleLabel(guideTitle, "Find your way around", 18.0f, true, 5);
    styleLabel(guideHint, "Where each job happens in Velmora, and the key that takes you there:", 13.0f, false, 6);
    const std::pair<const char*, const char*> guideTexts[] = {
        {"Arrange the song", "Timeline  -  F6"},
        {"Write notes and chords", "Piano  -  Ctrl+1"},
        {"Program drum hits", "Steps  -  Ctrl+5"},
        {"See every track at once", "Rack  -  Ctrl+R"},
        {"Mix and add effects", "Mixer  -  Ctrl+3"},
        {"Find sounds and samples", "Browser  -  F8"},
        {"Shape changes over time", "Automation  -  Ctrl+6"},
        {"Hear a pattern or the song", "Transport menu: Play selected pattern / Play song"},
    };
    // Components can be neither copied nor moved, so each label lives on the heap and guideRows
    // may grow without disturbing the labels it already holds.
    for (const auto& [job, place] : guideTexts) {
        auto jobLabel = std::make_unique<juce::Label>();
        auto placeLabel = std::make_unique<juce::Label>();
        styleLabel(*jobLabel, job, 13.0f, false, 6);
        styleLabel(*placeLabel, place, 13.0f, true, 5);
        guideRows.emplace_back(std::move(jobLabel), std::move(placeLabel));
    }
    connectCommand(shortcuts, workspace, 7003);
    styleLabel(settingsNotice, {}, 13.0f, true, 5);
    settingsNotice.setName("Settings notice");
    settingsNotice.setComponentID("Settings notice");
    // Wrapped as its height is measured (startPageNoticeHeight): a folder's path has no
    // spaces to break a line at, and a fitted text would end its last line with "...".
    settingsNotice.getProperties().set(wrapTextProperty, true);
    // Added without being made visible: the notice stays hidden until refreshRecentList finds a
    // sentence to show.
    addChildComponent(settingsNotice);

    for (auto& [job, place] : guideRows) {
        addAndMakeVisible(*job);
        addAndMakeVisible(*place);
    }
    // The casts give the braced list a single element type; members of different classes would not
    // let the loop deduce one.
    for (juce::Component* child :
         {static_cast<juce::Component*>(&title), static_cast<juce::Component*>(&subtitle),
          static_cast<juce::Component*>(&version), static_cast<juce::Component*>(&newProject),
          static_cast<juce::Component*>(&openProject), static_cast<juce::Component*>(&continueProject),
          static_cast<juce::Component*>(&recentTitle), static_cast<juce::Component*>(&recentHint),
          static_cast<juce::Component*>(&recentRowHint), static_cast<juce::Component*>(&clearList),
          static_cast<juce::Component*>(&studioTitle), static_cast<juce::Component*>(&settings),
          static_cast<juce::Component*>(&scan), static_cast<juce::Component*>(&guide),
          static_cast<juce::Component*>(&templatesTitle), static_cast<juce::Component*>(&templatesHint),
          static_cast<juce::Component*>(&guideTitle), static_cast<juce::Component*>(&guideHint),
          static_cast<juce::Component*>(&shortcuts)})
        addAndMakeVisible(child);
    for (int i = 0; i < 4; ++i) {
        addAndMakeVisible(studioKeys[i]);
        addAndMakeVisible(studioValues[i]);
    }
    for (auto& card : cards)
        addAndMakeVisible(*card);
    // Comes last because it calls resized(), which needs the labels, cards and guide rows to exist
    // already.
    refreshRecentList();
}

// Brings the recent rows, the settings notice and the studio values up to date. It runs every
// second while the page is visible, so each part is compared first and touched only when it
// differs; rebuilding rows each time would destroy a button in the middle of a click. Returns true
// when rows or notice changed, which tells StartPage::refresh to lay out again.
bool StartPage::Content::refreshRecentList()
{
    const auto list = readRecentProjects(workspace.recentProjectsFile());
    workspace.checkRecentProjects(list, false);
    auto& status = *workspace.recentStatus();
    juce::String next;
    std::vector<RecentProjectStatus::State> states;
    for (const auto& entry : list) {
        const auto state = recentProjectState(status, entry.location.getFullPathName());
        states.push_back(state);
        // One piece per entry: a project at /music/a that exists with modified 5 gives
        // "/music/a+5;", a missing one has "-" and an unchecked one "?". A check that finishes
        // between two ticks changes the text and so triggers the rebuild.
        next << entry.location.getFullPathName() << (state.checked ? (state.exists ? "+" : "-") : "?")
             << juce::String(state.modified) << ";";
    }
    // Appended even when the list is empty, so the text is never empty itself. On the 14th it ends
    // in "14", the next day in "15".
    next << juce::String(dayOfMonth());

    bool rebuilt = false;
    if (next != signature) {
        signature = next;
        rows.clear();
        // At most six rows are shown, but the signature covers the whole list, so a change in the
        // seventh entry also rebuilds them. states was filled in list order, so index i means the
        // same project in both.
        for (std::size_t i = 0; i < list.size() && rows.size() < 6; ++i) {
            rows.push_back(std::make_unique<RecentRow>(workspace, list[i].location, states[i]));
            addAndMakeVisible(*rows.back());
        }
        recentHint.setVisible(rows.empty());
        recentRowHint.setVisible(!rows.empty());
        clearList.setVisible(!rows.empty());
        // With nine entries, six rows are shown and the title reads "Recent projects  (9, more in
        // File > Open recent)"; with six or fewer it is the plain title.
        recentTitle.setText(rows.size() < list.size() ? "Recent projects  ("
                                    + juce::String(static_cast<int>(list.size())) + ", more in File > Open recent)"
                                                      : juce::String("Recent projects"),
                            juce::dontSendNotification);
        // The new rows have no bounds until this layout runs.
        resized();
        rebuilt = true;
    }

    // The sentence of a settings place that is off, said at the start, stays here too.
    if (const auto& sentence = workspace.settingsOffSentence(); sentence != settingsNotice.getText()) {
        settingsNotice.setText(sentence, juce::dontSendNotification);
        settingsNotice.setTooltip(sentence);
        settingsNotice.setVisible(sentence.isNotEmpty());
        resized();
        rebuilt = true;
    }

    const AudioSetupSummary summary = workspace.describeAudioSetup();
    const juce::String values[] = {summary.output, summary.format, summary.midi, summary.plugins};
    for (int i = 0; i < 4; ++i) {
        // A changed value does not set rebuilt, since it only replaces text inside labels that
        // keep their place.
        if (studioValues[i].getText() != values[i]) {
            studioValues[i].setText(values[i], juce::dontSendNotification);
            studioValues[i].setTooltip(values[i]);
        }
    }
    return rebuilt;
}

// ---- the page ------------------------------------------------------------------

StartPage::StartPage(Workspace& workspace) : page(workspace)
{
    setName("Home");
    setOpaque(true);
    // The false tells the viewport not to delete the page, which is a member of this class.
    view.setViewedComponent(&page, false);
    view.setScrollBarsShown(true, false);
    view.setScrollBarThickness(12);
    addAndMakeVisible(view);
}

StartPage::~StartPage()
{
    // The timer stops first so that no refresh can arrive during destruction; then the viewport
    // lets go of the page before either member is destroyed.
    stopTimer();
    view.setViewedComponent(nullptr, false);
}

void StartPage::refresh()
{
    // New rows or a new notice can change how much room the content needs, so the outer page is
    // laid out again only in that case.
    if (page.refreshRecentList())
        resized();
}

void StartPage::visibilityChanged()
{
    if (!isVisible()) {
        stopTimer();
        return;
    }
    // Refreshing at once keeps the page from showing old contents for the first second, until the
    // timer fires. While hidden the page does no polling.
    refresh();
    startTimer(1000);
}

void StartPage::timerCallback()
{
    refresh();
}

} // namespace velmora::desktop
