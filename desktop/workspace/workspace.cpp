/*
 * Builds the workspace and answers the small questions other parts ask of it: whether it is idle,
 * what it is called, whether there is work to save. The constructor creates the panels and views,
 * joins the commands to them, restores the layout and starts the ticks last. An isolated workspace
 * goes through the same steps but keeps its catalogue and recent projects in temporary files and
 * skips recording persistence. Menus are copied before they are shown, so that choosing an item
 * leads to performMainMenuCommand, which does nothing once closing is set.
 */
#include "desktop/workspace/workspace.h"

#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"

#include <atomic>
#include <iostream>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "theme/theme_state.h"
#include "desktop/shell/rules/recording_root.h"
#include "desktop/workspace/projects/project_storage.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/midi_links/midi_links_port.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/projects/starter_song.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "platform/files/user_folder.h"
#include "persistence/message_thread_dispatcher.h"
#include "persistence/persistence_service.h"

namespace velmora::desktop {

namespace {

// A default-constructed File means no override, and catalogPath then keeps the option's own
// default. The scan timeout is in milliseconds, so 30000 gives 30 seconds.
PluginCatalogOptions catalogueOptions(const juce::File& privateCatalogue)
{
    PluginCatalogOptions options;
    options.scanTimeoutMs = 30000;
    options.includeDefaults = true;
    if (privateCatalogue != juce::File())
        options.catalogPath = privateCatalogue.getFullPathName().toStdString();
    return options;
}

// The places of the user's settings folder that cannot be used now.
std::vector<UnusableSettingsPlace> settingsPlacesReport()
{
    try {
        // Called only to see whether it throws; the path itself is not used. A failure ends the
        // report with the recording folder as its single entry, and the other places are not
        // examined.
        recordingWorkspaceRoot(false);
    } catch (const std::exception&) {
        return {{recordingFolderName, "its path cannot be resolved"}};
    }
    return unusableSettingsPlaces(userVelmoraFolder());
}

// An empty string means the recording folder is not in the list. The constructor keeps the result
// as recordingFolderProblem.
std::string recordingReasonIn(const std::vector<UnusableSettingsPlace>& places)
{
    for (const auto& place : places)
        if (place.name == recordingFolderName)
            return place.reason;
    return {};
}

} // namespace

namespace {
// One flag for the whole process, not for a workspace, so it can be set before a workspace exists.
// It is atomic, so threads may read it while another sets it.
std::atomic<bool> selfCheckProcess{false};
} // namespace

void Workspace::markSelfCheckProcess(bool on) noexcept
{
    // The release store pairs with the acquire load in runsSelfChecks: a thread that sees the new
    // value also sees what was written before it.
    selfCheckProcess.store(on, std::memory_order_release);
}

bool Workspace::runsSelfChecks() noexcept
{
    return selfCheckProcess.load(std::memory_order_acquire);
}

// Several members are initialised from earlier ones: pluginCatalog from pluginHost and
// catalogueOverride, unusablePlaces from settingsWritable, recordingFolderProblem from
// unusablePlaces. C++ initialises in the order of declaration in the class, so the declarations
// must keep these dependencies in order. An isolated workspace counts its settings as writable and
// reports no unusable places.
Workspace::Workspace(bool isolated_)
    : catalogueOverride(isolated_ ? juce::File::createTempFile("velmora-plugin-catalog.json") : juce::File()),
      documentSession(makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr),
      pluginHost(makePluginFormatHost()),
      pluginCatalog(std::make_unique<PluginCatalog>(*pluginHost, catalogueOptions(catalogueOverride))),
      isolated(isolated_),
      settingsWritable(isolated_ || userVelmoraFolderWritable()),
      unusablePlaces(isolated_ || !settingsWritable ? std::vector<UnusableSettingsPlace>() : settingsPlacesReport()),
      recordingFolderProblem(recordingReasonIn(unusablePlaces)),
      jobs(*this,
           JobRunner::Hooks{
               [this] { return closing; },
               [this] {
                   releaseAudition(0);
                   // The hooks are set up before the constructor's body has made the browser,
                   // hence the null test.
                   if (browser != nullptr)
                       browser->stopPreview(true, true);
               },
               [this](const juce::String& text) { status.setText(text, juce::dontSendNotification); },
               [this](const std::exception& failure) { error(failure); },
               [this](const std::function<void()>& action) { runGuarded(action); },
               [this] { refresh(); },
               // A folder that is off for the session stays said while nothing else is.
               [this] { return foldersOffStatus.isNotEmpty() ? foldersOffStatus : juce::String("Ready"); },
           })
{
    // A catalogue the session may not replace keeps what a scan finds in memory only.
    if (namesPlace(unusablePlaces, pluginCatalogueName))
        pluginCatalog->keepFileUnchanged();
    // The workspace's own engine makes the built-in processors and loads a song's outside
    // plug-ins only as this workspace's catalogue allows, whatever the process default is.
    engine.setProcessorFactory(makeArrangementProcessorFactory(
        [this] { return pluginCatalog != nullptr ? pluginCatalog->entries() : std::vector<PluginCatalogEntry>{}; }));
    // These three functions let other code settle plug-in edits without knowing the engine. A
    // false from commit makes setPatternPlayback and showWorkflowEditor refuse to go on.
    pluginEdits.commit = [this] { return engine.commitPluginEditors(); };
    pluginEdits.hasPending = [this] { return engine.hasPendingPluginEdits(); };
    pluginEdits.discard = [this] { return engine.discardPluginEdits(); };

    browser = std::make_unique<Browser>(*this);
    mixer = std::make_unique<Mixer>(*this);
    channelRack = std::make_unique<ChannelRack>(*this);
    automationEditor = std::make_unique<AutomationEditor>(*this);
    routingEditor = std::make_unique<RoutingEditor>(*this);
    audioEditor = std::make_unique<AudioEditor>(*this);
    soundEditor = std::make_unique<SoundEditor>(*this);
    installPanelJoins();
    trackRack = std::make_unique<TrackRack>(*this);
    timeline = std::make_unique<TimelineView>(*this);
    pianoRoll = std::make_unique<PianoRollView>(*this);
    // The false leaves ownership with the unique_ptr members. With true the viewport would delete
    // the view as well, and it would be destroyed twice.
    timelineViewport.setViewedComponent(timeline.get(), false);
    pianoRollViewport.setViewedComponent(pianoRoll.get(), false);
    addAndMakeVisible(timelineViewport);
    addAndMakeVisible(pianoRollViewport);
    joinClipCommands();
    joinAreas();
    joinRoutingSolo();
    buildRulers();
    joinTrackList();
    joinTakeLanes();
    // The key column, velocity lane and ruler band are each given a reference to the piano roll,
    // so they can only be made after it.
    pianoKeyColumn = std::make_unique<PianoKeys>(*this, *pianoRoll);
    pianoVelocityLane = std::make_unique<VelocityLane>(*this, *pianoRoll);
    addAndMakeVisible(*pianoKeyColumn);
    addAndMakeVisible(*pianoVelocityLane);
    pianoRulerBand = std::make_unique<PianoRulerBand>(*pianoRoll);
    addAndMakeVisible(*pianoRulerBand);
    joinRecordingCommands();
    joinQuickTake();
    joinTakeCommands();
    joinTakeOperations();
    joinRecordingWindows();
    // This join and the two after it each put their own closing step behind the earlier ones in
    // closeEditorWindows, so swapping the calls changes the order in which the windows close.
    joinWorkflowEditors();
    joinUndoHistory();
    joinRecentMidi();
    watchHeldKeys();

    if (isolated) {
        // Keeps an isolated workspace away from the user's own list of recent projects.
        recentProjectsOverride = juce::File::createTempFile("velmora-recent-projects.json");
        liveEngine.beginSyntheticSession();
    }

    // The workspace owns the theme from now on: dark, following the system's
    // dark-mode flag, normal contrast until the layout says otherwise.
    const bool systemDark = juce::Desktop::getInstance().isDarkModeActive();
    initialiseThemeState(ThemeMode::dark, systemDark, false);
    setThemeOwnedByWorkspace();

    initialiseReadouts();
    setWantsKeyboardFocus(true);
    status.setInterceptsMouseClicks(true, false);
    // Returns true only when the activation was used to cancel a running job; with no job it
    // reports the activation as not handled.
    status.onActivate = [this] {
        if (!jobs.isBusy())
            return false;
        jobs.requestCancel();
        return true;
    };
    // Makes clicks on the status line arrive in this component's mouseDown, which recognises them
    // by eventComponent.
    status.addMouseListener(this, false);
    addAndMakeVisible(status);
    showStatus("Ready | Draw notes or load a project to start producing.");

    startPage = std::make_unique<StartPage>(*this);
    // Added without being made visible; showStartPage(true) near the end brings it up.
    addChildComponent(*startPage);

    // The toolbar, the dock panels and the saved layout, in the theme's colours.
    logo = makeVelmoraLogo();
    setLookAndFeel(&theme);
    buildControls();
    initialisePanels();
    setActivePanel(1);
    restoreWorkspaceLayout();
    joinMidiLinks(); // after the layout, as the links load at start-up
    applyThemeChange();
    refreshColours();

    setSize(1600, 928);
    // Comes after restoreWorkspaceLayout so that the layout's contrast choice counts. Either that
    // choice or the system's high-contrast setting is enough to turn it on.
    setSystemAppearance(systemDark, increaseContrast || isSystemHighContrast());
    resized();
    // Before the first refresh, whose title then knows the song as the untouched starter.
    starterEditContext = documentSession.beginEdit();
    refresh();
    if (!isolated)
        initializeRecordingPersistence();
    tellSettingsFolderOff();
    // Home is what the user sees first; a check's workspace opens on it as well and
    // hides it when it drives the editors.
    showStartPage(true);
    // Both tick sources start last, when the views, controls and panels built above exist for the
    // ticks to use.
    startTimerHz(tickRateHz);
    verticalBlankTicks = std::make_unique<juce::VBlankAttachment>(this, [this] { tickOnVerticalBlank(); });
}

juce::PopupMenu Workspace::createMainMenu(int index)
{
    return mainMenuBuilder ? mainMenuBuilder(index) : juce::PopupMenu();
}

void Workspace::performMainMenuCommand(int id)
{
    // Menu choices arrive asynchronously, so one may still come in after closing has begun.
    if (closing)
        return;
    if (mainMenuCommands)
        mainMenuCommands(id);
}

// Rebuilds the menu and its submenus as a copy in which plain items act on their own. An item with
// id 5651 and no action gets one that calls performMainMenuCommand(5651). Items that already have
// an action keep it, and items without a positive id, such as separators, are copied unchanged.
juce::PopupMenu Workspace::withCommandActions(const juce::PopupMenu& menu)
{
    juce::PopupMenu result;
    // The false keeps the iterator on this level. Submenus are handled by the recursive call,
    // which preserves the nesting; a recursive iterator would add their items a second time,
    // flattened into this menu.
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        juce::PopupMenu::Item item(it.getItem());
        if (item.subMenu != nullptr) {
            item.subMenu = std::make_unique<juce::PopupMenu>(withCommandActions(*item.subMenu));
        } else if (item.itemID > 0 && !item.action) {
            // The menu is shown asynchronously and may outlast the workspace, so the action holds
            // a SafePointer and does nothing once that is null.
            juce::Component::SafePointer<Workspace> self(this);
            item.action = [self, id = item.itemID] {
                if (self != nullptr)
                    self->performMainMenuCommand(id);
            };
        }
        result.addItem(std::move(item));
    }
    return result;
}

void Workspace::showMenuFor(const juce::PopupMenu& menu, juce::Component* target)
{
    juce::PopupMenu shown = withCommandActions(menu);
    // The copy is a new menu and does not take over a look set on the one passed in, so the theme
    // is set here.
    shown.setLookAndFeel(&theme);
    shown.showMenuAsync(menuOptionsFor(target));
}

const Song& Workspace::currentSong() const
{
    return documentSession.document();
}

void Workspace::runJob(juce::String label, std::function<void()> work, std::function<void()> done)
{
    // Whether the job was accepted is not passed on. A caller that has to know asks jobs.runJob
    // itself, as the workflow port does.
    jobs.runJob(std::move(label), std::move(work), std::move(done));
}

// Recording has three separate sources: an audio track recording, a live MIDI take and the
// recorder. Each is asked, since the job runner does not stand for them.
bool Workspace::isIdle() const
{
    return !jobs.isBusy() && trackRecording == nullptr && !liveEngine.isRecording() && !recorder.isRecording();
}

// Replaces the selection as a whole. To change one field, start from a copy of the current
// selection, or the other fields are reset.
void Workspace::select(WorkspaceSelection selection)
{
    selected = std::move(selection);
    refresh();
}

void Workspace::setTools(const ToolState& tools)
{
    toolState = tools;
    // A tool chosen by key or command shows on its toolbar button as a click would.
    if (controls != nullptr) {
        // Tool numbers start at 1 and button indexes at 0, so noteTool 3 lights the button at
        // index 2 and turns the others off. Number 6 belongs to the separate paint button. No
        // notification is sent, so setting the buttons does not act as a click.
        for (std::size_t i = 0; i < controls->pianoToolButtons.size(); ++i)
            controls->pianoToolButtons[i].setToggleState(tools.noteTool == static_cast<int>(i) + 1,
                                                         juce::dontSendNotification);
        controls->paintToolButton.setToggleState(tools.noteTool == 6, juce::dontSendNotification);
    }
}

TransportState Workspace::transport() const
{
    return {loopOn, patternPlayback, metronomeOn};
}

juce::String Workspace::displayName() const
{
    return projectDisplayName(documentSession.document(), documentSession.projectPath());
}

bool Workspace::hasWorkToSave() const
{
    // The context taken at the end of construction stays current only while the starter song is
    // unedited. Until then, unsaved changes are not counted as the user's work.
    const bool untouchedStarter = starterEditContext.has_value() && documentSession.isCurrent(*starterEditContext);
    return documentSession.hasUnsavedChanges() && !untouchedStarter;
}

void Workspace::mouseDown(const juce::MouseEvent& event)
{
    // Clicks on the workspace itself arrive here too and are ignored. On the status line, a click
    // cancels a running job; with no job, it shows the full text in a box, which helps when the
    // line is cut short.
    if (event.eventComponent != &status)
        return;
    if (jobs.isBusy()) {
        jobs.requestCancel();
        return;
    }
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Velmora status", status.getText(),
                                           "Close", this);
}

} // namespace velmora::desktop
