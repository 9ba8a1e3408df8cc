#pragma once

// The one component in which the desktop is used. It owns, for its whole life, the
// services of the open project (document session, arrangement and live engines,
// quick recorder, plug-in host and catalogue, recovery persistence) and every area's
// views, and it implements the shell's interfaces through which those views reach
// the edit pipeline, the job runner, the selection, the tools and the refresh.
// Message thread only; its job thread meets it through the job runner's atomics.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/job_runner.h"
#include "desktop/shell/status_line.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/workspace/recent_projects.h"
#include "desktop/workspace/submenus.h"
#include "document/document_session.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/audio_recorder.h"
#include "engine/live/live_engine.h"
#include "persistence/file_version.h"
#include "plugins/plugin_catalog.h"
#include "plugins/plugin_format_host.h"

namespace velmora {
class PersistenceService;
struct MidiPattern;
struct Track;
}

namespace velmora::desktop {

class TimelineView;
class PianoRollView;
class Browser;
class Mixer;
class AutomationEditor;
class AudioEditor;
class SoundEditor;
class RoutingEditor;
class ChannelRack;
class TrackRack;

// The pitch the piano roll puts at the top of its view for a track: 48 for a drum
// rack, 72 otherwise; with notes in the edited pattern, their average pitch + 8,
// within 40 … 96.
int pianoRollCentrePitch(const Track& track, const MidiPattern* pattern);

class Workspace final : public juce::Component,
                        private juce::Timer,
                        public WorkspaceShell,
                        public juce::FileDragAndDropTarget {
public:
    // The running armed-track take; held while it records. Its contents come with
    // the recording commands.
    struct TrackRecording {};

    // How an edit writes the open plug-in editors' pending settings into the song.
    // The engine's by default; a check may stand in for windows it cannot open.
    struct PluginEdits {
        std::function<bool()> commit;
        std::function<bool()> hasPending;
        std::function<int()> discard;
    };

    // `isolated`: a workspace built for a self-check or a test: a temporary plug-in
    // catalogue, a synthetic MIDI session, no audio device, no recovery persistence,
    // failures on standard error instead of warning boxes.
    explicit Workspace(bool isolated);
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Filled by the main window.
    std::function<void()> onToggleFullScreen;
    std::function<void(const juce::String&)> onTitleChanged;
    // The main menus and their commands live with the application; it fills these so
    // that the workspace's own buttons and keys reach the same menus and commands.
    std::function<juce::PopupMenu(int index)> mainMenuBuilder;
    std::function<void(int id)> mainMenuCommands;

    juce::PopupMenu createMainMenu(int index);
    void performMainMenuCommand(int id);
    // A copy of `menu` whose items without an action of their own run their command
    // id through performMainMenuCommand (nothing once the workspace is gone).
    juce::PopupMenu withCommandActions(const juce::PopupMenu& menu);
    // Shows such a copy next to `target`, or at the mouse when it lies inside it.
    void showMenuFor(const juce::PopupMenu& menu, juce::Component* target);
    // Asks the workspace to close; `closed` runs when it may (now, for this stage).
    void requestClose(std::function<void()> closed);

    // Edit pipeline.
    bool canEdit() const override;
    // Whether Duplicate Track may run now: editing allowed, a track selected that may be
    // duplicated, and no gesture, pressed button or open text edit anywhere in the workspace.
    bool canRunCommand();
    const Song& currentSong() const override;
    void edit(const std::function<void(Song&)>& change) override;
    void editOnWorker(const juce::String& label, std::function<void(Song&)> change) override;
    void runGuarded(const std::function<void()>& action) override;
    void error(const std::exception& failure) override;
    void showStatus(const juce::String& text) override;
    // Undo (false) or redo (true), under the same guards as an edit.
    void applyHistory(bool redo);
    // Offers to go on without the plug-in change an editor window could not write.
    void resolveUncapturedPluginEdit(const juce::String& action, std::function<void()> retry);

    // Job runner.
    void runJob(juce::String label, std::function<void()> work, std::function<void()> done) override;
    bool isJobRunning() const override { return jobs.isBusy(); }
    bool isCancelRequested() const override { return jobs.isCancelRequested(); }
    void requestCancel() override { jobs.requestCancel(); }
    void setJobProgress(double progress) override { jobs.setProgress(progress); }
    bool isIdle() const;

    // Selection, tools and transport.
    const WorkspaceSelection& selection() const override { return selected; }
    void select(WorkspaceSelection selection) override;
    const ToolState& tools() const override { return toolState; }
    void setTools(const ToolState& tools) override;
    TransportState transport() const override;

    // Refresh and engine.
    void refresh() override;
    void updateEngine();
    void syncLoopToEngine();
    void resetTransientState();
    // The song the engine plays: the pattern audition during pattern playback, else the song.
    Song previewPattern() const;
    // The selected track, or null.
    const Track* selectedTrack() const;
    // The pattern of the piano roll's clip (the selected clip of the selected track), or null.
    const MidiPattern* currentPattern() const;

    juce::LookAndFeel& lookAndFeel() override { return getLookAndFeel(); }
    void showHoverHelp(const juce::String& text) override { hoverHelpText = text; }

    // The project's name as the title shows it.
    juce::String displayName() const;
    juce::Label& statusLine() noexcept { return status; }

    DocumentSession& session() noexcept { return documentSession; }
    ArrangementEngine& arrangementEngine() noexcept { return engine; }
    LiveEngine& live() noexcept { return liveEngine; }
    AudioRecorder& quickRecorder() noexcept { return recorder; }
    PluginCatalog& catalogue() noexcept { return *pluginCatalog; }
    PersistenceService* recoveryPersistence() noexcept { return persistence.get(); }
    const std::filesystem::path& recoveryPackage() const noexcept { return recoveryPackagePath; }
    bool isIsolated() const noexcept { return isolated; }
    juce::File recentProjectsFile() const { return isolated ? recentProjectsOverride : userRecentProjectsFile(); }
    TimelineView& timelineView() noexcept { return *timeline; }
    PianoRollView& pianoRollView() noexcept { return *pianoRoll; }
    // How many posted panel synchronisations have run.
    int panelSyncCount() const noexcept { return panelSyncs; }
    bool isLoopOn() const noexcept { return loopOn; }

    // State the recording commands own; read by canEdit and the menus.
    std::shared_ptr<TrackRecording> trackRecording;
    bool recordingOpen = false;
    // Lets a self-check workspace show real warning boxes for one call.
    bool alertsInSelfCheck = false;
    PluginEdits pluginEdits;


    // Projects: new, open and save on the job thread, replace and close, the recent
    // list, the one file chooser and drops (project_files.cpp, project_replace.cpp,
    // recent_project_commands.cpp, file_drops.cpp).
    void newProject();
    void openProject(const juce::File& file);
    // The kept recovery package at start-up: opened as unsaved work without a path.
    void openStartupProject(const juce::File& file);
    void openProjectDialog();
    // `afterSave` runs only when the save left the document fully saved.
    void save(bool saveAs, std::function<void()> afterSave);
    // Runs `continuation` once the open document may be replaced, after
    // "Save this project?" when there is unsaved work.
    void confirmReplace(std::function<void()> continuation);
    std::vector<RecentProject> loadRecentProjects() const;
    void checkRecentProjects(const std::vector<RecentProject>& list, bool force);
    void rememberRecentProject(const juce::File& project);
    void forgetRecentProject(const juce::File& project);
    void clearRecentProjects();
    void openRecentProject(const juce::File& project);
    const std::shared_ptr<RecentProjectStatus::Shared>& recentStatus() const noexcept { return recentProjectStatus; }
    // One asynchronous chooser at a time; dropped while a job runs or a chooser is open.
    void chooseFile(const juce::String& title, const juce::String& patterns, int flags,
                    std::function<void(juce::File)> callback, const juce::File& initial);
    bool isFileChooserOpen() const noexcept { return fileChooserOpen; }
    // Imports audio and MIDI files at a tick when editing is allowed.
    void importFiles(const juce::StringArray& paths, std::int64_t tick);
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    // A self-check's answer to the next chooser of an isolated workspace.
    std::optional<juce::File> syntheticFileChoice;
    // What imports dropped or chosen files; the import commands fill it.
    std::function<void(const juce::StringArray&, std::int64_t)> fileImporter;
    // The notes of the last successful open, joined with single blanks.
    juce::String lastOpenMessage;
    // The open project's destination as the last open or save left it.
    std::optional<persistence_detail::FileVersion> projectFileVersion;
    // Transport, tools and keys (transport_commands.cpp, key_commands.cpp).
    // The recording commands fill these; until then a take cannot start.
    struct RecordingCommands {
        std::function<bool()> makeRoom; // adds 32 bars as one undo step when a take needs them
        std::function<void()> begin; // starts the armed-track take; throws its refusal
        std::function<void()> cancelPreparation;
        std::function<void()> toggleQuickTake; // starts or finishes the quick audio take
        std::function<void()> finishMidiTake; // collects a stopped MIDI take into the song
    };
    RecordingCommands recordingCommands;
    void togglePlayback();
    void stopTransport();
    void startOrStopRecording();
    // Plays the edited pattern instead of the song; throws its refusals.
    void setPatternPlayback(bool on);
    bool isPatternPlayback() const noexcept { return patternPlayback; }
    bool clearTimelineLoop();
    void toggleTimelineLoop();
    // Loops the range of the selected clip; false when there is none to loop.
    bool loopSelectedClip();
    // One mixer value of a channel (track, bus, return; empty: the master) as one edit.
    void changeMix(const std::string& channelId, int parameter, double value);
    // Shows a Steps pitch in the piano roll, centred, and says how to draw it.
    void showStepsPitchHint(int pitch);
    // Main menu `menuIndex` as a popup next to `target`.
    void showCommandMenu(int menuIndex, juce::Component* target);
    // The menus also opened on their own (submenus.cpp); variant 0 is File > "Export".
    SubmenuState submenuState() const;
    juce::PopupMenu createExportMenu(int variant) const;
    juce::PopupMenu createTimeSignatureMenu() const;
    juce::PopupMenu createPositionDisplayMenu() const;
    juce::PopupMenu createKeyMenu() const;
    juce::PopupMenu createTempoMenu() const;
    void toggleMetronome();
    // The transport's position display, 1-6 (bars/beats/ticks … time remaining).
    int positionDisplay = 1;
    // The tempo at the playhead through the curve chooser's curve (step while there is none).
    void applyTempo(double bpm);
    // curve: 0 step, 1 linear, 2 smooth. A worker edit; a bad tempo fails through the job.
    void applyTempoAtPlayhead(double bpm, int curve);
    double playheadSeconds() const;
    std::int64_t playheadTick() const;
    void selectTool(int tool);
    void selectTrack(int index);
    bool isTrackHeaderFocused() const;
    bool keyPressed(const juce::KeyPress& key) override;
    // The main-menu shortcuts; true when one fired. None are bound yet.
    bool handleGlobalShortcut(const juce::KeyPress& key, bool arrangementFocus);
    bool keyStateChanged(bool isKeyDown) override;
    // Cut 2005, copy 2006, paste 2007, delete 2008, select all 2009, duplicate 2010.
    void performEditCommand(int id);
    // The workspace's clip commands, which the clip editing area fills; each empty one does nothing.
    struct ClipCommands {
        std::function<void(bool cut)> copySelectedClips;
        std::function<void()> pasteClipsAtPlayhead;
        std::function<void()> deleteSelectedClips;
        std::function<void()> selectAllClipsInArrangement;
        std::function<void()> duplicateSelectedClips;
        std::function<void()> joinSelectedClips;
        std::function<void()> duplicateFocusedTrack;
    };
    ClipCommands clipCommands;
    TrackRack& trackRackPanel() noexcept { return *trackRack; }

    // Steps editor (steps_joins.cpp).
    using ChannelRack = desktop::ChannelRack;
    ChannelRack& stepsEditor() noexcept { return *channelRack; }
    // The 20 Hz timer's call that keeps the Steps page on the playing bar.
    void followStepsPlayhead();
    DocumentSession& stepsSession() override { return documentSession; }
    bool commitOpenPluginEditors() override;
    bool forwardKeyToWorkspace(const juce::KeyPress& key) override { return keyPressed(key); }
    StepsTransport stepsTransport() const override;
    std::string focusedLiveInputTrack() const override;
    void releaseLiveNote(int pitch) override;
    void relayoutWorkspace() override { resized(); }
    // Key state: command keys that fired and are still held; whether clips (not notes)
    // take the Edit commands; MIDI pattern painting; a file chooser is open.
    std::set<int> heldKeys;
    bool clipEditTarget = true;
    bool patternPainting = false;
    // Whether a key is down now; a check may stand in for the keyboard.
    std::function<bool(int keyCode)> isKeyDown = [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); };

    // Browser and Sound panel (browser_joins.cpp).
    Browser& browserPanel() noexcept { return *browser; }
    SoundEditor& soundPanel() noexcept { return *soundEditor; }
    void selectTimelineClip(int trackIndex, const std::string& clipId, bool add) override;
    void choosePanelFile(const juce::String& title, const juce::String& patterns, int flags,
                         std::function<void(juce::File)> callback) override;
    void importFileAtPlayhead(const juce::File& file) override;
    void importFilesAtPlayhead(const juce::StringArray& paths) override;
    void openProjectFromPanel(const juce::File& file) override { openProject(file); }
    void startPluginScan() override;
    bool isStepsEditorBusy() override;
    bool hasSoundDraft() const override;
    bool isSoundEditorBusy() override;
    double enginePositionSeconds() const override { return engine.positionSeconds(); }
    bool ensureAudioEngineReady() override;
    std::uint64_t auditionNote(const std::string& trackId, int pitch, int velocity) override;
    void releaseAuditionNote(std::uint64_t identity) override;
    void addSampleDrumKit() override;
    void openPadSound(int note) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;
    void initializeRecordingPersistence();
    void syncPanels();
    void openProjectFile(juce::File file, bool recovered);
    void saveTo(juce::File file, bool saveAs, std::function<void()> afterSave);
    std::shared_ptr<RecentProjectStatus::Shared> recentProjectStatus =
        std::make_shared<RecentProjectStatus::Shared>();
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool fileChooserOpen = false;

    juce::File recentProjectsOverride;
    juce::File catalogueOverride; // a check's own plug-in catalogue, never the user's
    DocumentSession documentSession;
    ArrangementEngine engine;
    LiveEngine liveEngine;
    AudioRecorder recorder;
    PluginFormatHostPtr pluginHost;
    std::unique_ptr<PluginCatalog> pluginCatalog;
    std::optional<EditContext> starterEditContext;
    std::unique_ptr<PersistenceService> persistence;
    std::filesystem::path recoveryPackagePath;
    bool persistenceFailed = false;

    std::unique_ptr<Browser> browser;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<ChannelRack> channelRack;
    std::unique_ptr<AutomationEditor> automationEditor;
    std::unique_ptr<RoutingEditor> routingEditor;
    std::unique_ptr<AudioEditor> audioEditor;
    std::unique_ptr<SoundEditor> soundEditor;
    std::unique_ptr<TrackRack> trackRack;
    std::unique_ptr<TimelineView> timeline;
    std::unique_ptr<PianoRollView> pianoRoll;
    juce::Viewport timelineViewport;
    juce::Viewport pianoRollViewport;

    const bool isolated;
    bool closing = false;
    bool panelSyncPending = false;
    int panelSyncs = 0;
    bool pluginPromptOpen = false;
    std::uint64_t documentIdentity = 0;
    std::string pianoTrackId; // the track the piano roll last centred on
    bool loopOn = false;
    bool metronomeOn = false;
    bool patternPlayback = false;
    double patternPlaybackPosition = 0.0;
    double patternTempo = 120.0;
    WorkspaceSelection selected;
    ToolState toolState;
    juce::String hoverHelpText;

    StatusLine status;
    juce::TooltipWindow tooltipWindow{this, 600}; // tips of every child after 600 ms
    JobRunner jobs; // last: its thread is joined before anything above goes
};

} // namespace velmora::desktop
