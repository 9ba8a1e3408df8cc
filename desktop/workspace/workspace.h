#pragma once

// The one component in which the desktop is used. It owns, for its whole life, the
// services of the open project (document session, arrangement and live engines,
// quick recorder, plug-in host and catalogue, recovery persistence) and every area's
// views, and it implements the shell's interfaces through which those views reach
// the edit pipeline, the job runner, the selection, the tools and the refresh.
// Message thread only; its job thread meets it through the job runner's atomics.

#include <array>
#include <filesystem>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/texts/device_status_texts.h"
#include "desktop/shell/painting/hover_help.h"
#include "desktop/shell/job_runner.h"
#include "desktop/shell/texts/note_status.h"
#include "desktop/shell/painting/transport_readouts.h"
#include "desktop/shell/painting/status_line.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/takes/windows/recording_window.h"
#include "desktop/takes/windows/take_editor_panel.h"
#include "desktop/takes/take_operations.h"
#include "desktop/takes/recording/track_recording.h"
#include "desktop/workflow/audition_guards.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workflow/midi_links.h"
#include "desktop/workflow/workflow_editors.h"
#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/midi_links/midi_learn_input.h"
#include "desktop/workspace/layout/dock_panels.h"
#include "desktop/workspace/layout/layout_file.h"
#include "desktop/workspace/recent_midi/recent_midi_memory.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/projects/settings_folder.h"
#include "desktop/workspace/transport/submenus.h"
#include "document/document_session.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/audio_recorder.h"
#include "engine/live/live_engine.h"
#include "midi_files/audio_import_tempo.h"
#include "persistence/file_version.h"
#include "plugins/plugin_catalog.h"
#include "plugins/plugin_format_host.h"
#include "theme/desktop_theme.h"
#include "recording_rules/track_input_apply.h"
#include "recording_store/recording_settings.h"

namespace velmora {
class PersistenceService;
struct Note;
struct MidiPattern;
struct Track;
} // namespace velmora

namespace velmora {
struct WindowsProjectWriteReceipt; // the recovery save's receipt (recording II)
}

namespace velmora::desktop {

class TimelineView;
class LoopRuler;
class TempoGraph;
class ArrangementOverview;
class PianoRollView;
class Browser;
class Mixer;
class AutomationEditor;
class AudioEditor;
class SoundEditor;
class RoutingEditor;
class ChannelRack;
class TrackRack;
class StartPage;
struct WorkspaceControls;
class PianoKeys;
class VelocityLane;
class PianoRulerBand;
class LiveKeyboardWindow;
class TrackList;
enum class AudioExportPreset : int;
struct ImportFlow;

// Whether two songs are equal once every plug-in slot's saved state is taken from `current`.
bool equalExceptPluginStates(const Song& before, const Song& current);

// The pitch the piano roll puts at the top of its view for a track: 48 for a drum
// rack, 72 otherwise; with notes in the edited pattern, their average pitch + 8,
// within 40 … 96.
int pianoRollCentrePitch(const Track& track, const MidiPattern* pattern);

class Workspace final : public juce::Component,
                        private juce::Timer,
                        public WorkspaceShell,
                        public juce::MidiKeyboardState::Listener,
                        public juce::FileDragAndDropTarget {
public:
    // The running armed-track take; held while it records (desktop/takes).
    using TrackRecording = desktop::TrackRecording;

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
    // Shows such a copy in the theme, where menuOptionsFor places menus for `target`.
    void showMenuFor(const juce::PopupMenu& menu, juce::Component* target);
    // Asks the workspace to close; `closed` runs when it may (now, for this stage). One
    // question at a time: a request while "Velmora is still working" is open brings it
    // forward (the close goes on by itself once the job ends, after any box the job's
    // end opened has been answered; a report such as "Export finished" is closed
    // instead when the close asks nothing), and one while a "Save this project?" is pending
    // (the box, or the Save chooser its answer opened) takes that question over instead
    // of asking again.
    void requestClose(std::function<void()> closed);

    // Edit pipeline.
    bool canEdit() const override;
    // Whether Duplicate Track may run now: editing allowed, a track selected that may be
    // duplicated, and no gesture, pressed button or open text edit anywhere in the workspace.
    bool canRunCommand();
    // A clip, note, velocity or mix gesture pressed and not yet released anywhere.
    bool hasHeldGesture();
    // The first track-list row whose header holds a level or pan gesture; -1 when none.
    int trackHeaderMixGestureRow();
    const Song& currentSong() const override;
    bool edit(const std::function<void(Song&)>& change) override;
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
    // True between a refresh and the panel synchronisation it posts.
    bool arePanelsRefreshing() const noexcept { return panelSyncPending; }
    // A check's stand-in for a refresh whose panel synchronisation never arrives.
    void markPanelsRefreshing() noexcept { panelSyncPending = true; }
    // A check holds the job runner busy without a job, standing for unrelated running work.
    bool holdBusyForCheck(const juce::String& label) { return jobs.occupy(label); }
    void releaseBusyForCheck() noexcept { jobs.vacate(); }
    // The label of the last job handed to runJob.
    const juce::String& lastJobLabel() const noexcept { return jobs.label(); }
    // The docked editor's "Expand"/"Collapse" state, as its toolbar button sets it.
    bool isEditorExpanded() const noexcept { return editorExpanded; }
    void setEditorExpanded(bool expanded);
    // A check drives the workspace step by step without the 20 Hz refresh.
    void stopRefreshTimer() { stopTimer(); }
    // The part of the piano roll in view, in piano-roll pixels.
    juce::Rectangle<int> pianoRollViewArea() const { return pianoRollViewport.getViewArea(); }
    bool isCancelRequested() const override { return jobs.isCancelRequested(); }
    void requestCancel() override { jobs.requestCancel(); }
    void setJobProgress(double progress) override { jobs.setProgress(progress); }
    bool isIdle() const;

    // Selection, tools and transport.
    const WorkspaceSelection& selection() const override { return selected; }
    void select(WorkspaceSelection selection) override;
    // For checks that change the selection between two refreshes, as a gesture in progress does.
    void setSelectionWithoutRefresh(WorkspaceSelection selection) { selected = std::move(selection); }
    const ToolState& tools() const override { return toolState; }
    void setTools(const ToolState& tools) override;
    TransportState transport() const override;

    // Refresh and engine.
    void refresh() override;
    void updateEngine() override;
    void syncLoopToEngine();
    void resetTransientState();
    // The song the engine plays: the pattern audition during pattern playback, else the song.
    Song previewPattern() const;
    // The selected track, or null.
    const Track* selectedTrack() const override;
    // The pattern of the piano roll's clip (the selected clip of the selected track), or null.
    const MidiPattern* currentPattern() const override;

    juce::LookAndFeel& lookAndFeel() override { return getLookAndFeel(); }
    void showHoverHelp(const juce::String& text) override { hoverHelpText = text; }

    // The project's name as the title shows it.
    juce::String displayName() const override;
    // Whether the document holds changes a close would lose: its unsaved changes, unless it
    // is still the starter song the workspace opened with, which is nobody's work yet.
    bool hasWorkToSave() const;
    juce::Label& statusLine() noexcept { return status; }
    TempoReadoutSlider& tempoField() noexcept { return tempoReadout; }

    DocumentSession& session() noexcept { return documentSession; }
    ArrangementEngine& arrangementEngine() noexcept { return engine; }
    LiveEngine& live() noexcept { return liveEngine; }
    AudioRecorder& quickRecorder() noexcept { return recorder; }
    PluginCatalog& catalogue() noexcept { return *pluginCatalog; }
    PersistenceService* recoveryPersistence() noexcept { return persistence.get(); }
    // A check's workspace sets recovery up itself, as the desktop does at start-up; once
    // that failed, the workspace runs on without it.
    void initializeRecordingPersistenceForChecks() { initializeRecordingPersistence(); }
    bool isRecordingPersistenceUnavailable() const noexcept { return persistenceFailed; }
    const std::filesystem::path& recoveryPackage() const noexcept { return recoveryPackagePath; }
    bool isIsolated() const noexcept { return isolated; }
    // Whether Velmora's settings folder took a file when this workspace was made. When it
    // did not, what lives there (recovery, Project History, recent projects, the layout,
    // controller links) is off for the session, and recordings go to a temporary folder.
    bool settingsFolderWritable() const noexcept { return settingsWritable; }
    // Why the recording folder inside a writable settings folder could not be used when
    // this workspace was made (unusableFolderReason); empty when it could, or when the
    // settings folder itself is off. Then recovery and Project History, which keep their
    // files in it, are off too, and recordings go to a temporary folder.
    const std::string& recordingFolderUnusable() const noexcept { return recordingFolderProblem; }
    // What the start said of the settings folder's places that are off; empty when none is.
    const juce::String& settingsOffSentence() const noexcept { return foldersOffSentence; }
    // The status line's form of it.
    const juce::String& settingsOffStatus() const noexcept { return foldersOffStatus; }
    // Says what the start's check for a running copy found that the user should know (a
    // lock file it could not use): in a box, on the start page before the settings
    // sentence, and on the status line where a finished job would say "Ready", the way the
    // settings places that are off are said. Nothing when `sentence` is empty.
    void tellRunningCopyNotice(const juce::String& sentence);
    // The places of the settings folder that are off for this session, with why.
    const std::vector<UnusableSettingsPlace>& unusableSettings() const noexcept { return unusablePlaces; }
    // Whether crash recovery keeps checkpoints this session: not when the settings folder,
    // the session marker (which tells the next start of a crash), the recording folder or
    // what recovery keeps in it cannot be used.
    bool crashRecoveryOn() const;
    // While it is off: where crash recovery keeps unsaved work and why that cannot be used
    // (crashRecoveryOffPlace in settings_folder.h); empty when it is on, or off for want of
    // a settings folder of the user's (a check's workspace).
    std::string crashRecoveryOffPlace() const;
    // Why the settings place `name` (settings_folder.h) cannot be used; empty when it can.
    std::string settingsPlaceProblem(const char* name) const;
    bool recordsInTemporaryFolder() const noexcept
    {
        return isolated || !settingsWritable || !recordingFolderProblem.empty();
    }
    bool hoverHelpShown() const noexcept { return hoverHelp; }
    juce::File recentProjectsFile() const { return isolated ? recentProjectsOverride : userRecentProjectsFile(); }
    TimelineView& timelineView() noexcept { return *timeline; }
    PianoRollView& pianoRollView() noexcept { return *pianoRoll; }
    // How many posted panel synchronisations have run.
    int panelSyncCount() const noexcept { return panelSyncs; }
    bool isLoopOn() const noexcept { return loopOn; }

    // State the recording commands own; read by canEdit and the menus.
    std::shared_ptr<TrackRecording> trackRecording;
    bool finishPending = false;
    // Lets a self-check workspace show real warning boxes for one call.
    bool alertsInSelfCheck = false;
    PluginEdits pluginEdits;

    // Projects: new, open and save on the job thread, replace and close, the recent
    // list, the one file chooser and drops (project_files.cpp, project_replace.cpp,
    // recent_project_commands.cpp, file_drops.cpp).
    void newProject();
    // A new project from a genre template, empty or as its demo, after "Save this project?".
    void newProjectFromTemplate(const std::string& templateId, bool demo);
    void openProject(const juce::File& file);
    // The kept recovery package at start-up: opened as unsaved work without a path.
    void openStartupProject(const juce::File& file);
    void openProjectDialog();
    // `afterSave` runs only when the save left the document fully saved. A save that
    // needs the chooser while the project's Save chooser is open joins that chooser:
    // its `afterSave`, when given, runs after the save the chooser makes.
    void save(bool saveAs, std::function<void()> afterSave);
    // Runs `continuation` once the open document may be replaced, after
    // "Save this project?" when there is unsaved work. While that question (or the Save
    // chooser its answer opened) is open, another request (a later start's project)
    // brings it forward and waits: once the answer has done its own request, the waiting
    // one goes on, asking again where there is unsaved work.
    void confirmReplace(std::function<void()> continuation);
    // The waiting request goes on once nothing else is asked or running.
    void goOnWithWaitingReplace();
    // The close the job held up goes on once the boxes open now have been answered; a
    // report does not wait for its answer when the close asks nothing.
    void closeOnceBoxesAnswered(std::function<void()> closed);
    // A quit closes an open chooser as Escape would, but the project's Save chooser, whose
    // save a close may be waiting for.
    void closeChooserForQuit();
    // The close a take being finished held up goes on once that take has ended.
    void goOnWithCloseAfterTake();
    // A close now would end the program without a question: nothing unsaved, nothing asked.
    bool closeAsksNothing() const;
    std::vector<RecentProject> loadRecentProjects() const;
    void checkRecentProjects(const std::vector<RecentProject>& list, bool force);
    void rememberRecentProject(const juce::File& project);
    void forgetRecentProject(const juce::File& project);
    void clearRecentProjects();
    // Whether the recent-projects file may be changed this session; says why not when not.
    bool recentProjectsChangeable();
    void openRecentProject(const juce::File& project);
    const std::shared_ptr<RecentProjectStatus::Shared>& recentStatus() const noexcept { return recentProjectStatus; }
    // One asynchronous chooser at a time; dropped while a job runs or a chooser is open.
    // An open's chooser says why it cannot enter a folder this user may not list, with
    // `refusal`'s sentence for a path typed into such a folder (UnreachableFolderWords).
    void chooseFile(const juce::String& title, const juce::String& patterns, int flags,
                    std::function<void(juce::File)> callback, const juce::File& initial,
                    std::function<juce::String(const juce::File&)> refusal = {});
    bool isFileChooserOpen() const noexcept { return fileChooserOpen; }
    // A check stands in for a native chooser that has not answered yet.
    void markFileChooserOpen(bool open) noexcept { fileChooserOpen = open; }
    // Imports audio and MIDI files at a tick when editing is allowed.
    void importFiles(const juce::StringArray& paths, std::int64_t tick);
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    // A self-check's answer to the next chooser of an isolated workspace.
    std::optional<juce::File> syntheticFileChoice;
    // Stands in for the import of dropped or chosen files (checks of the drop rules).
    std::function<void(const juce::StringArray&, std::int64_t)> fileImporter;
    // The notes of the last successful open, joined with single blanks.
    juce::String lastOpenMessage;
    // The open project's destination as the last open or save left it.
    std::optional<persistence_detail::FileVersion> projectFileVersion;
    // Transport, tools and keys (transport_commands.cpp, key_commands.cpp).
    // The recording commands fill these while the workspace is built; a test may stand in.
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
    void showStepsPitchHint(int pitch) override;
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
    // The workspace's clip commands, which the clip editing area fills while the workspace is built.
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
    // Clip editing: the clip selection, the two clip clipboards and the clip edit
    // transaction (clip_joins.cpp); the commands themselves are in desktop/clips.
    using TimelineClipRef = velmora::TimelineClipRef;
    using MultiTrackClipboard = velmora::MultiTrackClipboard;
    void setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary) override;
    void selectTimelineClip(int trackIndex, const std::string& clipId, bool additive) override;
    std::vector<TimelineClipRef> selectedTimelineClipRefs() const override;
    std::vector<std::string> selectedClipsInOrder() const override;
    bool selectionSpansTracks() const override;
    bool requireSingleTrackSelection() override;
    void selectAllClipsInArrangement() override;
    void selectAllClipsOnTrack() override;
    ClipExportSelection selectedClipsByKind() const override;
    std::vector<TrackClipGroup> selectedClipsByTrack() const override;
    bool hasClipboardClips() const override;
    std::shared_ptr<const ClipClipboard> clipClipboard() const override { return heldClipClipboard; }
    std::shared_ptr<const MultiTrackClipboard> multiTrackClipboard() const override { return heldMultiTrackClipboard; }
    void setClipClipboard(std::shared_ptr<const ClipClipboard> clipboard) override;
    void setMultiTrackClipboard(std::shared_ptr<const MultiTrackClipboard> clipboard) override;
    void runClipEdit(const juce::String& label, ClipEdit edit, std::shared_ptr<const ClipClipboard> clipboard,
                     std::shared_ptr<std::vector<TimelineClipRef>> selection,
                     std::function<void()> completion) override;
    std::uint64_t documentSessionIdentity() const override { return documentSession.identity(); }
    double arrangementPlayheadSeconds() const override { return playheadSeconds(); }
    TrackRack& trackRackPanel() noexcept { return *trackRack; }
    // Clip editing, continued: the Fades dialog, hidden duplicate clips and what the clip
    // commands read of the workspace (clip_repair_joins.cpp).
    void showFadeEditor();
    void removeHiddenDuplicates();
    bool hasHiddenDuplicateClips() const;
    void setStatusText(const juce::String& text) override;
    std::uint64_t projectStamp() const override { return documentIdentity; }
    bool isFileDialogOpen() const override { return fileChooserOpen; }
    DocumentSession* clipDocumentSession() override { return &documentSession; }
    juce::Component* workspaceComponent() override { return this; }
    // After an open that found `count` hidden duplicates: asks whether to remove them now.
    void offerHiddenDuplicateRemoval(std::size_t count);

    // Steps editor: its focus layout and its dock panel (steps_layout_joins.cpp).
    EditorLayoutFlags editorLayoutFlags() const override;
    void setEditorLayoutFlags(const EditorLayoutFlags& flags) override;
    bool isStepsPanelFloating() const override;
    void dockStepsPanel() override;
    void setStepsPanelTitle(const juce::String& text) override;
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
    // Drops the held keys that are no longer down. A key's release goes to the window
    // with the focus: after the focus moved (the live keyboard opened, a dialog, another
    // program), or from a window whose keys the workspace takes (the live keyboard, a
    // floating panel), the workspace's own key-state changes never see it. Reads the
    // modifier keys afresh as well, as the server last reported them.
    void forgetReleasedKeys();
    bool clipEditTarget = true;
    bool patternPainting = false;
    // Whether a key is down now; a check may stand in for the keyboard.
    std::function<bool(int keyCode)> isKeyDown = [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); };
    // Calls forgetReleasedKeys whenever the keyboard focus moves (key_commands.cpp).
    void watchHeldKeys();
    std::unique_ptr<juce::FocusChangeListener> heldKeyWatcher;

    // Timeline: its view settings, playhead seeks and song-length commands (timeline_joins.cpp).
    EditContext beginTimelineEdit() const override;
    bool isEditCurrent(const EditContext& context) const override;
    FolderTreePointer trackFolders() const override;
    double playheadPositionSeconds() const override;
    void seekPlayhead(double tick, bool prepareAudio) override;
    bool isTimelineLoopOn() const override { return loopOn; }
    TimelineViewSettings timelineViewSettings() const override { return timelineSettings; }
    void setTimelineZoomFactor(double factor) override;
    // The track height, with the view at `viewY` (by default the rows in view stay in view).
    void setTimelineRowHeight(int height, std::optional<int> viewY = std::nullopt);
    void beginRowResize(int row, int screenY) override;
    void updateTrackHeightDrag(int screenY) override;
    void endTrackHeightDrag() override { heightDrag.reset(); }
    // A row-height drag: the height, the pointer and the view position at its start, the
    // rows from the top of the list down to the dragged edge (0: no edge in view) and that
    // edge's distance from the top of the view.
    struct HeightDrag {
        int startHeight = 48;
        int startY = 0;
        int startView = 0;
        int rows = 1;
        int edge = 48;
    };
    std::optional<HeightDrag> heightDrag;
    void selectTrackAt(int trackIndex) override { selectTrack(trackIndex); }
    std::string currentPatternId() const override;
    bool isPatternPainting() const override { return patternPainting; }
    void focusClipEditing() override { clipEditTarget = true; }
    void reportSongGrowth(std::int64_t previousLengthTicks) override;
    void reportClipWidening(const MidiClip& before, std::int64_t grownPatternLength) override;
    bool setSongLength(int bars) override;
    void showSongLengthDialog() override;
    bool makeRecordingRoom() override;
    // Shows the sentence now and once more after the refreshes an edit posts.
    void showLastingStatus(const juce::String& text);
    TimelineViewSettings timelineSettings;
    int lastPlayheadPixel = -1;
    // Mixer: the panel's services and the joins its strips open (mixer_joins.cpp).
    DocumentSession& mixerSession() override { return documentSession; }
    ArrangementEngine& mixerEngine() override { return engine; }
    void mixerUpdateEngine() override;
    bool commitPluginEdits() override { return pluginEdits.commit(); }
    void mixerChangeMix(const std::string& channelId, int parameter, double value) override;
    void mixerSelectTrack(int index) override;
    const Track* mixerSelectedTrack() const override { return selectedTrack(); }
    std::uint64_t activeProjectToken() const override { return documentSession.identity(); }
    MixerJoins& mixerJoins() override { return mixerHooks; }
    Mixer& mixerPanel() noexcept { return *mixer; }
    // Filled by the areas that own each command while the workspace is built.
    MixerJoins mixerHooks;
    // ---- Toolbar and transport controls, dock panels, layout, layout file and View menu ----
    // (controls.cpp, panel_commands.cpp, workspace_layout.cpp, layout_file.cpp, view_menu.cpp)
    // The theme comes first so that it outlives every component that paints with it.
    DesktopTheme theme;
    // The notes of the computer keys and the on-screen keyboard; before the controls,
    // whose keyboard plays on it and lets go of it when they go.
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<WorkspaceControls> controls;
    static constexpr int panelCount = 9;
    std::array<std::unique_ptr<DockPanel>, panelCount> panels;
    std::unique_ptr<LayoutSurface> pianoRollSurface;
    std::unique_ptr<juce::Viewport> mixerViewport;
    WorkspaceDivider timelineDivider{false};
    WorkspaceDivider browserDivider{true};
    // Panel state.
    bool browserVisible = true;
    bool editorVisible = true;
    int editorMode = 1;
    bool editorExpanded = false;
    int browserWidth = 232;
    float timelineFraction = 0.55f;
    std::array<bool, panelCount> hiddenByStartPage{};
    std::uint64_t pianoRollLayoutGeneration = 0;
    // View switches kept in the layout file (followPlayhead, hoverHelp, increaseContrast) sit with the readouts.
    bool tempoGraphVisible = false;
    // Timeline view.
    // Bars per view and the rows' height are the timeline's settings (timelineSettings).
    int noteHeight = 8;
    std::int64_t pianoViewTicks = 15'360;
    // What the last layout left, for painting and the panel commands.
    juce::Rectangle<int> layoutArea, loopRulerArea, timelineDividerArea, lcdPanelArea, lcdCaptionArea;
    std::array<int, 2> lcdSeparators{};
    std::array<juce::Rectangle<int>, 3> controlGroupFrames;
    juce::Image logo; // painted at the left of the top band
    // Where the components of other areas go: the transport readouts, the hover-help
    // strip, the track list, the arrangement overview and the tempo graph. Their owners
    // place them from here after every layout, through onLayoutSlotsPlaced.
    struct LayoutSlots {
        juce::Rectangle<int> position, tempo, timeSignature, key, hoverHelp;
        juce::Rectangle<int> trackList, overview, tempoGraph;
        bool keyVisible = false;
        bool timeSignatureCaption = false; // "TIME SIG" under the time signature
        bool shortWindow = false;
    };
    LayoutSlots layoutSlots;
    std::function<void()> onLayoutSlotsPlaced;
    // The theme revision the colours were last applied for (hides the free function).
    std::int64_t themeRevision = -1;
    juce::File layoutFileOverride; // a check's layout file; empty: the user's

    void initialisePanels();
    void floatPanel(int index, bool floating);
    void showPanel(int index, bool visible);
    void setActivePanel(int index) override;
    bool isPanelVisible(int index) const override;
    void arrangeLayout(int preset);
    void autoSizeTimeline();
    void toggleBrowser();
    void toggleRackPanel();
    bool isEditorDocked() const;
    void resizeEditors();
    void refreshColours();
    void refreshControls();
    void updateSongLengthControls();
    void scrollTimelineToTrack(int track);
    // Refreshes, moves a piano-roll editor over to "Audio" and scrolls the track into view.
    void revealTrack(int track);
    void beginMixGesture(bool pan);
    void previewMix(bool pan);
    void finishMix();
    juce::PopupMenu createViewMenu();
    bool performViewCommand(int id);
    void showViewMenu();
    void restoreWorkspaceLayout();
    void saveWorkspaceLayout();
    juce::File workspaceLayoutFile() const;
    LayoutSettings captureLayoutSettings() const;
    void applyLayoutSettings(const LayoutSettings& settings);
    // Re-applies the theme state (contrast from the switch or the system) and recolours.
    void applyThemeChange();
    WorkspaceControls& toolbar() noexcept { return *controls; }
    void buildControls();
    void applyTypedTempo();
    void tapTempoAt(double nowSeconds);
    void changeTempoMode();
    void showNewProjectMenu();
    // 0 go to start, 1 one bar back, 2 one bar forward, 3 go to end.
    void seekTransport(int which);
    int curveChoice() const;
    // ---- end of the layout block ----
    // ---- Loop ruler, loop range, tempo graph and commands, markers, overview (ruler_joins.cpp) ----
    double timelineScale() const override;
    int timelineScrollX() const override;
    void scrollTimelineX(int x) override;
    void repaintTimeline() override;
    bool setTimelineLoop(std::optional<TimelineLoopRange> range, std::optional<EditContext> context) override;
    void toggleLoopFromRuler() override { toggleTimelineLoop(); }
    void showMarkerMenu() override;
    void seekFromRuler(std::int64_t tick) override;
    void seekFromOverview(double tick) override;
    int newTempoPointCurve() const override;
    void followTempo(Song& song) const override;
    // The exact-bounds dialog and the range of the selected clips on every track.
    void showLoopRangeEditor();
    void applyLoopRangeText(const std::string& startText, const std::string& endText, const EditContext& context);
    bool loopSelectedClips();
    // The ruler menu over a copy of the markers, and what its own entries do.
    juce::PopupMenu createMarkerMenu(const std::vector<Marker>& listed);
    void performMarkerMenuResult(int result, const std::vector<Marker>& listed);
    void showTempoMenu();
    void showTempoTools();
    // 1 show or hide the graph, 2 the tempo dialog, 3-7 the map edits at the playhead.
    void applyTempoTool(int id);
    void buildRulers();
    void placeRulers();
    void refreshRulers();
    LoopRuler& loopRuler() noexcept { return *loopRulerStrip; }
    std::optional<TimelineLoopRange> loopRangeShown() const override;
    bool loopRulerDragging() const override;
    TempoGraph& tempoGraph() noexcept { return *tempoGraphStrip; }
    ArrangementOverview& arrangementOverview() noexcept { return *overviewStrip; }
    // Shared so that this header needs only their names.
    std::shared_ptr<LoopRuler> loopRulerStrip;
    std::shared_ptr<TempoGraph> tempoGraphStrip;
    std::shared_ptr<ArrangementOverview> overviewStrip;
    std::shared_ptr<juce::ScrollBar::Listener> rulerScrollFollower;
    // ---- end of the ruler block ----
    // Piano roll: its key column and velocity lane, and what they ask of the workspace
    // (piano_roll_joins.cpp).
    PianoKeys& pianoKeys() noexcept { return *pianoKeyColumn; }
    VelocityLane& velocityLane() noexcept { return *pianoVelocityLane; }
    juce::Viewport& pianoRollViewportComponent() noexcept { return pianoRollViewport; }
    // The smoke test's fixture checks: the timeline's viewport, for the layout's geometry.
    juce::Viewport& timelineViewportComponent() noexcept { return timelineViewport; }
    std::uint64_t documentRevision() const override;
    std::uint64_t layoutChangeCount() const override { return layoutChanges; }
    void prepareAudition() override;
    std::uint64_t auditionNote(const std::string& trackId, int pitch, int velocity) override;
    void releaseAuditionNote(std::uint64_t identity) override;
    bool isSelfCheckWorkspace() const override { return isolated && runsSelfChecks(); }
    // The self-check runner marks its process once; its isolated workspaces then never
    // sound gesture previews (tests' isolated workspaces still do).
    static void markSelfCheckProcess(bool on) noexcept;
    static bool runsSelfChecks() noexcept;
    bool isScaleGuideShown() const override;
    bool isRecordingNow() const override;
    double enginePositionSeconds() const override;
    double patternPlaybackTempo() const override { return patternTempo; }
    void setNotesEditTarget() override { clipEditTarget = false; }
    bool workspaceKeyPressed(const juce::KeyPress& key) override { return keyPressed(key); }
    void repaintPianoKeys() override;
    void repaintVelocityLane() override;
    void seekPlayheadSeconds(double seconds) override;
    int pianoRowHeightSetting() const override { return noteHeight; }
    void stepPianoTimeZoom(int steps) override;
    void stepPianoRowHeight(int steps) override;
    std::int64_t pianoTimeZoomTicks() const override { return pianoViewTicks; }
    bool isCountingIn() const override { return engine.isCountingIn(); }
    // The piano roll's operations under the workspace's names, for the toolbar and commands.
    void setNoteTool(int tool);
    std::set<int> pianoNoteSelection();
    bool replacePatternNotes(std::vector<Note> notes);
    bool canStartPianoPattern() const;
    bool startPianoPattern(const Note& note);
    std::int64_t patternPlayheadTick() const;
    PianoRulerBand& pianoRuler() noexcept { return *pianoRulerBand; }
    // The "Live keyboard" window: made at the first show, then only shown and hidden;
    // hiding releases the notes it holds.
    void setKeyboardVisible(bool show);
    bool isKeyboardVisible() const noexcept { return keyboardShown; }
    LiveKeyboardWindow* keyboardWindow() noexcept { return liveKeyboardWindow.get(); }
    // What the live keyboard needs before it sounds (the window shown with a MIDI track
    // selected, a note of its keys): the steps of ensureAudioEngineReady. An unavailable
    // output throws once per output state (a box); after that the status line alone says
    // it and the result is false.
    bool prepareKeyboardOutput();
    // ---- Browser previews (browser_preview_joins.cpp) ----
    ArrangementEngine& previewOutputEngine() override { return engine; }
    DocumentSession& previewSession() override { return documentSession; }
    std::shared_ptr<ArrangementEngine> makePreviewEngine() override;
    bool isPreviewSelfCheck() const override { return isolated; }
    juce::String statusText() const override { return status.getText(); }
    // Whether a posted panel synchronisation has yet to run (the self-checks wait for it).
    bool isPanelSyncPending() const noexcept { return panelSyncPending; }

    // Browser and Sound panel (browser_joins.cpp).
    Browser& browserPanel() noexcept { return *browser; }
    SoundEditor& soundPanel() noexcept { return *soundEditor; }
    // Fills the joins the menus reach the Sound panel through; the constructor calls it.
    void installPanelJoins();
    void choosePanelFile(const juce::String& title, const juce::String& patterns, int flags,
                         std::function<void(juce::File)> callback) override;
    void importFileAtPlayhead(const juce::File& file) override;
    void importFilesAtPlayhead(const juce::File& file) override;
    void openProjectFromPanel(const juce::File& file) override { openProject(file); }
    void startPluginScan() override;
    bool isStepsEditorBusy() override;
    bool hasSoundDraft() const override;
    bool isSoundEditorBusy() override;
    void addSampleDrumKit() override;
    void openPadSound(int note) override;
    // Rack and Steps auditions (rack_joins.cpp).
    void pressLiveNote(int pitch, int velocity) override;
    void addRackTrack(const std::string& kind, const std::string& name) override;
    void dropSampleOnDrumRow(const juce::StringArray& paths, int pitch) override;
    void showTrackMenuAt(int index) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    // ---- Instrument and effect menus, plug-in editors, global shortcuts, start page ----
    // (instrument_menus.cpp, effect_menus.cpp, plugin_editors.cpp, global_shortcuts.cpp,
    // start_page_commands.cpp). What other areas build is reached through `joins`.
    // The instrument menu of a MIDI track; every item carries its own action.
    juce::PopupMenu createInstrumentMenu(const std::string& trackId);
    void showInstrumentMenu() override;
    void showInstrumentMenuFor(const std::string& trackId, juce::Component* target);
    // The compatible-effects chooser of a track, bus or return, or (empty id) the master.
    void chooseOwnerEffect(const std::string& ownerId, juce::Component* target);
    // Appends offered effect r (1-based) to the owner's chain, unless the session changed.
    void addOfferedEffect(const std::string& ownerId, std::uint64_t sessionIdentity,
                          const std::vector<PluginCatalogEntry>& offered, int r);
    // The effect chooser (add) or the effect-slot menu of the selected track.
    void showEffects(bool add);
    struct EffectSlotMenu {
        juce::PopupMenu menu;
        std::string trackId;
        std::vector<std::pair<std::string, int>> actions; // (slot, 1 open / 2 bypass / 3 remove) of id i + 1
    };
    EffectSlotMenu createEffectSlotMenu(const Track& track) const;
    void runEffectSlotChoice(const EffectSlotMenu& menu, std::uint64_t sessionIdentity, int r);
    // The records the menus offer: built-ins first, then the catalogue's.
    std::vector<PluginCatalogEntry> offeredInstruments();
    std::vector<PluginCatalogEntry> offeredEffects();
    // Opens or brings forward one slot's live editor; throws when none can be shown.
    void showOwnerPlugin(const std::string& ownerId, const std::string& slotId) override;
    void showPlugin(const std::string& slotId);
    void loadPreset(const std::string& presetKey) override;
    // The start page: shown over the workspace below its top band, refreshed after
    // every change of the recent list.
    std::unique_ptr<StartPage> startPage;
    void showStartPage(bool show);
    bool isStartPageShowing() const;
    void refreshStartPage();
    // Command 7003: a further "Velmora keyboard shortcuts" window.
    void showShortcutReference();
    // ---- end of the instrument, shortcut and start page block ----
    // ---- Plug-in workflow self-checks: the Add effect picker ----
    // A check's stand-in for the next Add effect menu of an isolated workspace: handed
    // the menu the user would see, cleared when taken; it returns the chosen item id
    // (0: dismissed), which the command then checks like a real choice.
    std::function<int(const juce::PopupMenu&)> selfCheckMenuChooser;

    // ---- Recording commands: track inputs, arm and input buttons, the single MIDI take ----
    // (recording_joins.cpp; the menus and boxes are in desktop/recording). The take's
    // pending finish is `finishPending` (also set by an armed-track take) and its latency
    // stop `latencyStopped`.
    TrackInputs trackInputs;
    RecordingSettings recordingSettings;
    RecordedMidi heldTake;
    bool takeHeld = false;
    std::optional<EditContext> takeContext;
    std::string armedTrackId;
    std::int64_t takeStartTick = 0;
    bool finishing = false;
    // What Recording commands II supply: the recovery save of a held take, and handing
    // the recent-MIDI source to the live engine after every input change (never throws).
    std::function<void()> saveMidiRecovery;
    std::function<void()> updateRetrospectiveMidiContext;
    void applyTrackInputs(bool applyDevice, bool routeArmed);
    void resetTrackInputs();
    // False when an armed MIDI track takes its notes from a device the MIDI device list
    // no longer holds (a take must not start then).
    bool armedMidiDevicesConnected(const std::string& selectedTrackId) const;
    juce::String trackInputMonitorText(const std::string& trackId) const;
    bool isTrackInputEnabled(const std::string& trackId) const;
    void toggleTrackInput(const std::string& trackId);
    void showTrackInputMenu(const std::string& trackId, juce::Component* target);
    void finishMidiRecording();
    // No command begins a single take; checks begin one on the armed track here.
    void beginSingleMidiTake(const std::string& trackId);
    // Lets a check supply the audio inputs: the engine then plays a synthetic device
    // with the enabled channels instead of opening an interface.
    void useSyntheticAudioInputs(std::vector<AudioInputEndpoint> endpoints);
    bool usesSyntheticAudioInputs() const noexcept { return syntheticInputSetup.has_value(); }
    // A check's MIDI input devices, as the device list would list them.
    void useSyntheticMidiDevices(std::vector<MidiInputDevice> devices) { midiDevices = std::move(devices); }
    AudioDeviceSettings& syntheticInputs() { return *syntheticInputSetup; }
    // ---- Recording workflow check: the synthetic interface keeps its latencies (input, output
    // frames) whenever routing gives the engine its topology back ----
    std::pair<std::int32_t, std::int32_t> syntheticInputLatencies{0, 0};
    // The menu the last showTrackInputMenu opened, for checks; and its choice.
    juce::PopupMenu lastTrackInputMenu;
    std::function<void(int)> lastTrackInputChoice;
    bool latencyStoppedTake() const noexcept { return latencyStopped; }
    // Fills the recording hooks of the transport, the timer and the devices.
    void joinRecordingCommands();
    // ---- end of the recording block ----
    // ---- Recording commands II: the quick audio take (quick_take_joins.cpp) and the
    // recovery project of a held MIDI take (midi_recovery_joins.cpp) ----
    // Starts a quick take, or finishes the running one; throws its refusals.
    void toggleAudioRecording();
    // The edit token of the running quick take, with the song at its start as base.
    std::optional<EditContext> quickTakeContext;

private:
    void joinQuickTake();
    void startQuickTake();
    void finishQuickTake();
    void collectQuickTakePlayed();
    void showQuickTakeState();
    void saveHeldMidiRecovery();
    void completeMidiRecovery(const EditContext& context, const std::filesystem::path& path,
                              const WindowsProjectWriteReceipt& receipt);

public:
    // ---- end of the recording II block ----
    // ---- Armed-track takes (takes_joins.cpp; the take itself is in desktop/takes) ----
    void beginTrackRecording();
    void pollTrackRecording();
    void cancelRecordingPreparation();
    void publishTrackRecording(bool retainOnly);
    // ---- Takes II: take publication and the recovery and history wiring (recording_history_joins.cpp) ----
    // Transport > "Save retained recording recovery".
    void saveRecordingRecovery();
    void scheduleRecordingRecovery();
    void checkpointRecordingHistory();
    // Registers a published take or comp edit project as managed Project History.
    void registerRecordingCheckpoint(const RecordingProjectPublication& publication);
    void recordHistoryAtClose();
    // The recovery package holds nothing unsaved now: its record says so (message thread);
    // after a save of the song, the package also keeps the song as saved.
    void noteRecoverySaved(bool songSaved = false);
    // Told on the message thread after each of this session's crash recovery checkpoints:
    // why it failed, or empty once one worked or nothing is left unsaved that one could
    // keep (the song saved). The application fills it, for the next start after a crash.
    std::function<void(const juce::String& failure)> onRecoveryCheckpoint;
    // Says what a checkpoint did that the user must know, on the status line and in a
    // box: where it moved a package aside and why (`setAside`, each time), or why it
    // failed (`failure`, the box the first time for each cause).
    void tellRecoveryCheckpoint(const std::string& setAside, const std::string& failure);
    void joinRecordingHistory();
    std::optional<EditContext> pendingHistoryContext;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> lastScheduledDocument; // identity, revision
    bool historyClosing = false;
    std::string lastPersistenceMessage;
    // The causes of failed checkpoints a box has told this session.
    std::set<std::string> toldRecoveryFailures;
    // ---- end of the takes II block ----
    MidiTakeStatus liveTakeState();
    std::string clearTrackRecording();
    // Changes whenever the audio input assignments are reset or changed.
    std::uint64_t audioInputGeneration = 1;
    // The track inputs and MIDI take rules the take reaches; the recording commands
    // fill them (applyTrackInputs falls back to joins.applyTrackInputs).
    TrackInputJoins takeInputs;
    // The project the audio input map was made for; empty: the open one.
    std::function<std::uint64_t()> audioInputMapToken;
    // Probes of the recording self-checks: synthetic input A and B through the engine
    // in blocks of at most 256 frames; the middle sample of each pass or of two clips;
    // the first component (depth first) with a component ID.
    void pumpSyntheticInput(int frames, float inputA = 0.125f, float inputB = 0.0f);
    std::vector<float> passMidpointSamples(const std::vector<RecordedAudioPass>& passes) const;
    std::vector<float> clipPairMidpointSamples(const AudioClip& first, const AudioClip& second) const;
    static juce::Component* findComponentById(juce::Component& root, const juce::String& id);

private:
    void joinTakeCommands();
    std::unique_ptr<TrackRecordingHost> takeHost;
    double syntheticHostTime = 0.0;

public:
    // ---- end of the armed-track take block ----
    // ---- Take use, take preview and comp application (take_operation_joins.cpp) ----
    std::unique_ptr<TakeOperations> takeOperations;
    void joinTakeOperations();
    void applyRecordingComp(const RecordingComp& comp);
    // The recording windows (recording_window_joins.cpp).
    void showRecordingSetup();
    // Throws the refusal; the menu and the timeline report it.
    void openRecordingTakeEditor(const std::string& groupId);
    void refreshRecordingTakeEditor();
    void closeRecordingTakeEditor();
    // Closes the take editor and destroys its window, so the next opening builds it
    // afresh (checks that start each case from no editor). A busy editor is only closed:
    // its comp job still reports to it.
    void discardRecordingTakeEditor();
    void reloadTakeChoices();
    RecordingWindow* recordingSetupWindow() const { return setupWindow.get(); }
    RecordingWindow* recordingTakeEditorWindow() const { return takeEditorWindow.get(); }
    RecordingTakeEditorPanel* shownTakeEditorPanel() const;

private:
    void joinRecordingWindows();
    // Hides both recording windows and forgets the take editor's edit token (the
    // inputs they showed were reset); the next opening builds them afresh.
    void hideRecordingWindows();
    std::unique_ptr<RecordingWindow> setupWindow;
    std::unique_ptr<RecordingWindow> takeEditorWindow;

public:
    // ---- end of the take operations block ----
    // ---- Take lanes on the timeline and the pass the piano roll shows (take_lane_joins.cpp) ----
    // The take lanes editor's preview and take actions, filled with the take operations.
    struct TakeActionJoins {
        std::function<bool(const std::string& groupId, const std::string& passId)> isPreviewingTake;
        std::function<bool()> isTakePreviewActive;
        std::function<bool()> isTakePreviewPreparing;
        std::function<void(const std::string& groupId, const std::string& passId)> toggleTakePreview;
        std::function<void()> stopTakePreview;
        std::function<void(const std::string& groupId, const std::string& passId, std::int64_t start, std::int64_t end,
                           bool wholeTake)>
            useRecordingTake;
        std::function<void(const std::string& groupId)> showRecordingTakeEditor;
    } takeActions;
    // Stands in for the live take the timeline copies while a take records (checks only).
    std::function<LiveTakeView()> liveTakeOverride;
    void joinTakeLanes();
    bool trackHasTakes(const std::string& trackId) const override;
    bool takeLanesOpen(const std::string& trackId) const override;
    void toggleTakeLanes(const std::string& trackId, const EditContext& context) override;
    void selectTake(const std::string& laneId, const EditContext& context) override;
    RecordingSessionStatePointer retainedRecordingState() const override;
    LiveTakeView liveTakeView() override;
    bool takeRecordingRunning() const override;
    bool isPreviewingTake(const std::string& groupId, const std::string& passId) const override;
    bool isTakePreviewActive() const override;
    bool isTakePreviewPreparing() const override;
    bool isTakeOperationPending() const override;
    void toggleTakePreview(const std::string& groupId, const std::string& passId) override;
    void stopTakePreview() override;
    void useRecordingTake(const std::string& groupId, const std::string& passId, std::int64_t start, std::int64_t end,
                          bool wholeTake) override;
    void showRecordingTakeEditor(const std::string& groupId) override;
    bool takeKeyPressed(const juce::KeyPress& key) override;
    std::optional<RecordingRowView> shownRecordingRow() const override;
    void relayoutEditors() override { resizeEditors(); }

private:
    std::unique_ptr<juce::ScrollBar::Listener> takeStripFollower;

public:
    // ---- end of the take lanes block ----
    // ---- Track list, timeline double-click, clip opening, track menu and duplication (track_list_joins.cpp) ----
    std::unique_ptr<TrackList> trackList;
    std::unique_ptr<juce::ScrollBar::Listener> trackListScrollFollower;
    TrackList& trackListView() noexcept { return *trackList; }
    void joinTrackList();
    bool addEmptyMidiClip(const std::string& trackId, std::int64_t tick, int bars) override;
    void openClipInEditor(int trackIndex, const std::string& clipId) override;
    // Another clip of the piano roll's pattern at the playhead (on the grid), linked to it.
    bool placeLinkedCopyAtPlayhead();
    // The piano roll's clip gets a copy of its pattern of its own.
    void makeSelectedClipUnique();
    void previewTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo) override;
    std::optional<std::pair<float, float>> engineTrackMix(const std::string& trackId) const override;
    void commitTrackMix(const MixerChannelState& captured, MixParameter parameter, double value,
                        const EditContext& context) override;
    bool trackArmed(const std::string& trackId) const override { return isTrackInputEnabled(trackId); }
    juce::String trackInputSummary(const std::string& trackId) const override { return trackInputMonitorText(trackId); }
    void toggleTrackArm(const std::string& trackId) override { toggleTrackInput(trackId); }
    void showTrackInputs(const std::string& trackId, juce::Component* target) override
    {
        showTrackInputMenu(trackId, target);
    }
    void showTrackInstrumentMenu(const std::string& trackId, juce::Component* target) override
    {
        showInstrumentMenuFor(trackId, target);
    }
    void showTrackHeaderMenu() override { showTrackMenu(); }
    void showTrackMidiLearn(int action, const std::string& trackId, juce::Component* slider) override;
    void setArrangementFocused() override { clipEditTarget = true; }
    void resetTrackHeight() override;
    // The selected track's context menu: "Change instrument", then the main Track menu.
    void showTrackMenu();
    void duplicateFocusedTrack();
    // The menu the last showTrackMenu opened, for checks; and its choice.
    juce::PopupMenu lastTrackMenu;
    std::function<void(int)> lastTrackMenuChoice;
    // Track folders (track_folder_joins.cpp).
    void showTrackFolderMenu(const std::string& folderId) override;
    void toggleTrackFolder(const std::string& folderId, const EditContext& context) override;
    void moveFolder(const FolderDrop& drop, const EditContext& context) override;
    void trackFolderMenuAction(int result, const TrackFolderState& state, const std::optional<TrackFolderChild>& target,
                               const std::string& folderId, const EditContext& context);
    void showTrackFolderDialog(int result, const TrackFolderState& state, const std::optional<TrackFolderChild>& target,
                               const std::string& folderId, const EditContext& context);
    void commitFolders(TrackFolderState folders, const EditContext& context, const std::string& label);
    juce::PopupMenu lastTrackFolderMenu;
    std::function<void(int)> lastTrackFolderChoice;
    // ---- end of the track list block ----
    // ---- Export and delivery: audio export, bounce and MIDI export (delivery_joins.cpp) ----
    // The commands of the Export menus; each opens its options dialog or chooser.
    void exportAudioDelivery(bool startWithAiff, bool startWithStems, int scope, AudioExportPreset preset,
                             bool offerProjectDestination);
    void exportSongAudio(bool startWithAiff);
    void exportSongStems();
    void exportSelectionAudio();
    void exportSelectedTrackAudio();
    void bounceSelection();
    void bounceSelectedTrack();
    // With the destination already chosen; chooseMidiExport asks for it first.
    void exportMidiFile(const juce::File& chosen);
    void exportMidiStems(const juce::File& chosen);
    void chooseMidiExport(bool stems);
    bool isPromptOpen() const override { return deliveryPromptOpen || fileChooserOpen; }
    void setPromptOpen(bool open) override { deliveryPromptOpen = open; }
    bool isSelfCheckDelivery() const override { return isolated && !alertsInSelfCheck; }
    DocumentSession* deliverySession() override { return &documentSession; }
    juce::String deliveryProjectName() const override { return displayName(); }
    const MidiPattern* deliveryPattern() const override { return currentPattern(); }
    std::string deliveryEditedClipId() const override { return selected.primaryClipId; }
    void chooseDeliveryFile(const juce::String& title, const juce::String& patterns, int flags,
                            std::function<void(juce::File)> callback, const juce::File& initial) override
    {
        chooseFile(title, patterns, flags, std::move(callback), initial);
    }
    bool captureDeliveryPluginEdits() override { return pluginEdits.commit(); }
    void stopSoundForDelivery() override;
    void stopLiveNotes() override { liveEngine.allNotesOff(); }
    void startRenderJob(const juce::String& label, std::shared_ptr<const Song> source, std::function<void()> job,
                        std::function<void()> completion) override;
    void showBouncedTrack(int trackIndex, const std::string& clipId) override;
    bool deliveryPromptOpen = false;
    // ---- end of the export and delivery block ----
    // ---- Audio, Automation and Routing panels and the timeline's automation lane (editors_joins.cpp) ----
    AudioEditor& audioPanel() noexcept { return *audioEditor; }
    AutomationEditor& automationPanel() noexcept { return *automationEditor; }
    RoutingEditor& routingPanel() noexcept { return *routingEditor; }
    // Shows or hides the selected track's automation lane; a track index selects that track first.
    void toggleTrackAutomation(int trackIndex);
    void toggleTrackAutomationLane(int trackIndex) override { toggleTrackAutomation(trackIndex); }
    double audioClipSourceTempo(const AudioClip& clip) const override;
    std::string audioClipTempoText(const AudioClip& clip) const override;
    void rememberAudioClipTempo(const AudioClip& clip, const AudioTimingAnalysis& analysis) override;
    const std::atomic<bool>* jobCancelFlag() const override { return &jobs.cancelFlag(); }
    void syncAutomationEditor() override;
    const AutomationLane* selectedAutomationLane() const override;
    std::string automationLaneLabel() const override;
    void editPointAt(juce::Point<float> position, bool erase, const AutomationPlot& plot) override;
    void dragPoint(juce::Point<float> position) override;
    void releasePoint() override;
    void cancelPointGesture() override;
    void clearPointSelection() override;
    bool hasPendingGesture() const override;
    void paintTimelineLane(juce::Graphics& g, const AutomationPlot& plot, bool compact) override;
    // The source tempo findings of imports and analyses, by clip source.
    AudioImportTempoCache audioTempoCache;
    // ---- end of the editors block ----
    // ---- Note, pattern and piano tool commands, the clip context menu, the piano toolbar ----
    // (note_command_joins.cpp, pattern_command_joins.cpp, piano_tool_joins.cpp, clip_menu_joins.cpp,
    // piano_toolbar_joins.cpp)
    void showNoteMenu(std::int64_t tick) override;
    void duplicateNotes() override;
    juce::PopupMenu createNoteMenu(std::int64_t tick);
    std::vector<std::size_t> editableNoteIndices();
    // mode: 0 starts, 1 ends, 2 lengths.
    void quantizePianoNotes(int mode);
    void snapSelectedNotesToScale();
    juce::PopupMenu createPatternMenu();
    void showPatternMenu();
    // 4-6 resize to 1, 4, 8 bars; 7, 8 transpose up, down; 9 humanize.
    void runPatternCommand(int command);
    int repeatPatternToSongEnd();
    bool setPatternNameAndLength(const std::string& patternId, const std::string& name, int bars);
    void showPatternLengthDialog();
    void showRandomVelocity();
    juce::PopupMenu createPianoToolsMenu();
    void showPianoToolsMenu(bool atPointer);
    void detectSongKeyFromNotes();
    void toggleScaleLock();
    void showClipMenu(std::optional<EmptyLaneClick> click) override;
    juce::PopupMenu createClipContextMenu(const std::optional<EmptyLaneClick>& click);
    std::optional<EmptyLaneClick> lastEmptyLaneClick;
    void layoutPianoToolbar();
    void showDrawSettings(std::int64_t length, int velocity) override;
    juce::Label pianoTimeLabel{{}, "Time"}, pianoHeightLabel{{}, "Height"};
    // The open dialogs, for checks; null when none is open.
    juce::Component::SafePointer<juce::AlertWindow> randomVelocityWindow, patternLengthWindow;
    // ---- end of the note and pattern command block ----
    // ---- Workflow editors, the audition and the render guard (workflow_joins.cpp; the
    // editors, the window and the guards are in desktop/workflow) ----
    void showWorkflowEditor(int kind) override;
    std::uint64_t auditionSong(Song song) override;
    void startPendingAudition();
    void releaseAudition(std::uint64_t identity) override;
    void releaseAuditionForRender(juce::String label, std::shared_ptr<const Song> source, std::function<void()> work,
                                  std::function<void()> done) override;
    void pollRenderJob();
    // The open workflow editor's window, or null; the editor is its content.
    WorkflowWindow* workflowEditorWindow() const noexcept { return workflowWindow.get(); }
    AuditionGuards& auditionState() noexcept { return *auditionGuards; }
    // The work area the next workflow window is sized for; by default that of the
    // display holding the workspace. A check may stand in.
    std::function<std::optional<juce::Rectangle<int>>()> workflowWorkArea;

private:
    class WorkflowPort;
    void joinWorkflowEditors();
    WorkflowEditorCallbacks makeWorkflowCallbacks(int kind, std::uint64_t generation, const EditContext& context,
                                                  const WorkflowSource& source, const std::set<int>& notes);
    std::string selectedAudioClipId() const;
    std::unique_ptr<WorkflowWindow> workflowWindow;
    std::uint64_t workflowEditorGeneration = 0;
    std::unique_ptr<AuditionPort> auditionPort; // a WorkflowPort
    std::unique_ptr<AuditionGuards> auditionGuards;

public:
    // ---- end of the workflow block ----
    // ---- Bus and return listening Solo (routing_solo_joins.cpp) ----
    // Whether the bus or return is in the engine's listening solo set.
    bool isRoutingSoloed(const std::string& nodeId) const;
    // Adds the bus or return to the listening solo set, or takes it out; never saved.
    void toggleRoutingSolo(const std::string& nodeId);
    // Fills the Mixer's and Routing panel's Solo joins; the constructor calls it.
    void joinRoutingSolo();
    // ---- Export and delivery II: freeze, "Open project...", file import, scan folders ----
    // (freeze_joins.cpp, open_project_dialog.cpp, import_joins.cpp, plugin_folder_command.cpp)
    // Track menu 4014 and 4015: each ends as one undo step; refusals go to the warning box.
    void freezeSelectedTrack();
    void unfreezeSelectedTrack();
    // The import commands 1005, 1006 and 1060: a chooser, then an import at the playhead.
    void chooseImportFile(int commandId);
    // The playhead snapped to the grid (halves away from zero), within 0 … 115,200,000.
    std::int64_t importPlayheadTick() const;
    // Command 6003: a folder chooser whose folder joins the scan folders before a scan.
    void choosePluginScanFolder();

private:
    // The import's steps after its entry: the review dialog, the adding job, the commit.
    void beginImport(const juce::StringArray& paths, std::int64_t tick);
    void reviewImport(const std::shared_ptr<ImportFlow>& flow);
    void addImportedFiles(const std::shared_ptr<ImportFlow>& flow);
    void commitImport(const std::shared_ptr<ImportFlow>& flow);

public:
    // ---- end of the export and delivery II block ----
    // ---- The undo history (undo_history_joins.cpp; listening solo is in routing_solo_joins.cpp) ----
    // The one "Undo History" window, brought to the front when already open.
    void showUndoHistory();
    WorkflowWindow* undoHistoryWindowForChecks() const noexcept { return undoHistoryWindow.get(); }
    // One tick of the timer, now.
    void tickForChecks() { tick(); }
    // How many ticks ran, and whether the last came from the window's vertical blank.
    int ticksForChecks() const noexcept { return tickCount; }
    bool ticksOnVerticalBlankForChecks() const { return blanksTicking(); }

private:
    void joinUndoHistory();
    std::unique_ptr<WorkflowWindow> undoHistoryWindow;
    std::uint64_t undoHistoryWindowGeneration = 0;

public:
    // ---- end of the listening solo and undo history block ----
    // ---- Producer sixty-bar check: whether the last job's completion has run ----
    bool isJobFinished() const noexcept { return jobs.isFinished(); }
    // Fills the joins the note status line and its action buttons read (note_status_joins.cpp).
    void joinNoteStatus();
    // ---- Recent MIDI: its source context, the "Keep what I just played" window and the
    // keeping of recent MIDI (recent_midi_joins.cpp, recent_midi_keep_joins.cpp) ----
    void showRecentMidi();
    // Moves what the engine captured into the recent MIDI history; a failure is shown
    // once per distinct message.
    void collectRecentMidi();
    // The song just handed to the arrangement engine becomes the source of recent MIDI.
    void captureRecentMidiSource(const Song& song);
    // After a plug-in editor's settings were committed: the source takes them over.
    bool refreshRecentMidiPluginState(const std::string& ownerId, const std::string& slotId,
                                      const PluginState& captured);
    // Keep in Project or Save Separate of a performance; nothing for none.
    void applyRecentMidi(std::shared_ptr<const RetrospectiveMidiRecovery> performance, bool saveSeparately);
    RecentMidiWindow* recentMidiWindowForChecks() const noexcept { return recentMidiWindow.get(); }
    // Counts the recent MIDI windows opened; a queued close of an older one is ignored.
    std::uint64_t recentMidiWindowGenerationForChecks() const noexcept { return recentMidiWindowGeneration; }
    RecentMidiPanel* recentMidiPanelForChecks() const;
    std::shared_ptr<const RetrospectiveMidiRecovery> retainedRecentMidi;
    std::string recentMidiError;
    std::shared_ptr<Song> recentMidiSource; // null while withdrawn
    std::uint64_t recentMidiSourceIdentity = 0;
    std::uint64_t recentMidiSourceRevision = 0;
    KeptRecentMidi keptRecentMidi;
    // The path of the last portable recent MIDI copy written.
    std::filesystem::path lastRecentMidiCopy;

private:
    void joinRecentMidi();
    bool recentMidiContextWithdrawn() const;
    void withdrawRecentMidiContext();
    void attachRecentMidiContext();
    void runRecentMidiKeep(const std::shared_ptr<const RetrospectiveMidiRecovery>& performance, bool saveSeparately);
    std::unique_ptr<RecentMidiWindow> recentMidiWindow;
    std::uint64_t recentMidiWindowGeneration = 0;

public:
    // ---- end of the recent MIDI block ----
    // ---- MIDI controller links, MIDI learn and link dispatch (midi_link_joins.cpp; the links,
    // their file and their window are in desktop/workflow) ----
    // Installs the learn input's callback, loads the links file and opens the linked inputs.
    void loadMidiLinks();
    // After every change of the links, the learn state or the project key: the engine's
    // reserved table, the file when its text changed, the inputs and the links window.
    void applyMidiLinks();
    const std::vector<MidiLink>& midiLinkList() const noexcept { return midiLinks; }
    void replaceMidiLinks(std::vector<MidiLink> links);
    const MidiLink* findMidiLink(const MidiLearnTarget& target) const;
    std::string midiLinkProjectKey() const;
    bool midiLinkAppliesHere(const MidiLink& link) const;
    // "Selected track", "Master", a track's or bus's name, else "Missing channel".
    std::string midiLinkOwnerName(const std::string& owner) const;
    MidiLearnTarget makeMidiLearnTarget(MidiLearnAction action, const std::string& owner, const std::string& plugin,
                                        const std::string& parameter, const std::string& parameterLabel) const;
    juce::PopupMenu createMidiLearnMenu(const MidiLearnTarget& target, bool offerSelected);
    void showMidiLearnMenu(const MidiLearnTarget& target, juce::Component* at, bool offerSelected);
    juce::PopupMenu createPluginParameterLearnMenu(const std::string& owner, const std::string& slot);
    void showPluginParameterLearnMenu(const std::string& owner, const std::string& slot, juce::Component* at);
    void beginMidiLearn(const MidiLearnTarget& target);
    // Ends learn mode with `message`, or "MIDI learn cancelled." when it is empty.
    void cancelMidiLearn(const juce::String& message);
    bool isMidiLearning() const noexcept { return midiLearning; }
    const MidiLearnTarget& midiLearnTargetShown() const noexcept { return midiLearnTarget; }
    void handleMidiLearnEvent(const MidiLearnEvent& event);
    void refreshMidiLearnInputs();
    // The time-out, re-keying, and the moves that rested 350 ms (all of them when forced).
    void finishMidiLearnGestures(bool force);
    bool isMidiLearnGestureActive(const std::string& channelId) const;
    // Tools > "MIDI learn" items 0-11 (commands 5810-5821) learn their fixed targets.
    void learnMidiMenuTarget(int index);
    // Whether a link drives the fixed target of Tools > "MIDI learn" item `index`.
    bool isMidiMenuTargetLinked(int index) const;
    // Opens or fronts the "MIDI controller links" window.
    void showMidiControllerLinks();
    juce::DialogWindow* midiControllerLinksWindow() const { return midiLinksWindow.getComponent(); }
    // A test's links file; a self-check workspace without one reads and writes none.
    juce::File midiLinksFileOverride;
    // The 32-bit millisecond clock of learning and gestures; a check may stand in.
    std::function<std::uint32_t()> midiLinkClock = [] { return juce::Time::getMillisecondCounter(); };
    // A controller's level and pan move of one channel, live until it rests.
    struct MidiControllerGesture {
        std::string owner;
        MixerChannelState base;
        EditContext context;
        float level = 0.0f;
        float pan = 0.0f;
        bool levelSet = false;
        bool panSet = false;
        std::uint32_t lastMoveAt = 0;
    };
    struct PendingPluginParameterEdit {
        std::string owner;
        std::string plugin;
        std::uint64_t sessionId = 0;
        std::uint32_t lastMoveAt = 0;
    };
    std::vector<MidiControllerGesture> midiControllerGestures;
    std::vector<PendingPluginParameterEdit> pendingPluginParameterEdits;
    std::optional<double> pendingTempo;
    std::uint32_t pendingTempoAt = 0;

private:
    class MidiLinksPort;
    void joinMidiLinks();
    void dispatchMidiLinkEvent(const MidiLearnEvent& event, std::optional<int> previous);
    juce::File midiLinksFile() const;
    bool midiLinksFileEnabled() const;
    void saveMidiLinks();
    std::vector<MidiLink> midiLinks;
    std::string savedMidiLinksText;
    bool midiLinksSavePending = false;
    MidiLinkBinding midiLinksBinding;
    bool midiLearning = false;
    MidiLearnTarget midiLearnTarget;
    std::uint32_t midiLearnStartedAt = 0;
    std::map<std::string, int> lastControllerValues;
    std::unique_ptr<MidiLinksPort> midiLinksPort;
    juce::Component::SafePointer<juce::DialogWindow> midiLinksWindow;
    friend void applyMidiLinkValue(Workspace& workspace, const MidiLink& link, const MidiLearnEvent& event,
                                   std::optional<int> previous);

public:
    // ---- end of the MIDI controller links block ----

private:
    // Runs the tick on the window's vertical blank while the workspace has one, so that
    // the tick wakes no thread of its own; the timer ticks instead without a window and
    // checks once a second that the blanks still come. A stopped timer stops both.
    void timerCallback() override;
    void tickOnVerticalBlank();
    // Whether the window's vertical blanks still come, so that they drive the ticks.
    bool blanksTicking() const
    {
        return juce::Time::getMillisecondCounterHiRes() - lastVerticalBlankMs < verticalBlankLapseMs;
    }
    void tick();
    std::unique_ptr<juce::VBlankAttachment> verticalBlankTicks;
    static constexpr int tickRateHz = 20;
    static constexpr int verticalBlankLapseMs = 500; // blanks missing this long: the timer ticks again
    static constexpr int blankWatchMs = 1000; // the timer's period while the blanks tick
    double lastTickMs = 0.0;
    double lastVerticalBlankMs = -1.0e9;
    // Clip editing: fills clipCommands; the clipboards survive undo and other projects.
    void joinClipCommands();
    // Fills the hooks through which one area reaches another (area_joins.cpp).
    void joinAreas();
    void joinTakeInputs();
    // Hands the tick the toolbar's transport buttons and choosers it keeps up to date.
    void connectTransportControls();
    std::shared_ptr<const ClipClipboard> heldClipClipboard;
    std::shared_ptr<const MultiTrackClipboard> heldMultiTrackClipboard;
    void initializeRecordingPersistence();
    // Once, at the start of a session whose settings folder, or the recording folder in
    // it, takes no file: why recovery, Project History and what else lives there are off.
    void tellSettingsFolderOff();
    void syncPanels();
    void openProjectFile(juce::File file, bool recovered);
    void saveTo(juce::File file, bool saveAs, std::function<void()> afterSave);
    std::shared_ptr<RecentProjectStatus::Shared> recentProjectStatus = std::make_shared<RecentProjectStatus::Shared>();
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The open chooser's window; a quit closes it as Escape would (closeChooserForQuit).
    juce::Component::SafePointer<juce::Component> chooserDialog;
    bool fileChooserOpen = false;
    int chooserCount = 0; // choosers opened so far: tells the project's Save chooser from later ones
    // The project's Save chooser while it is open, and the after-save action of its save.
    struct SaveChooser {
        int number = -1;
        std::shared_ptr<std::function<void()>> afterSave;
    } saveChooser;
    bool isSaveChooserOpen() const noexcept { return fileChooserOpen && saveChooser.number == chooserCount; }
    // The open "Save this project?" box and the continuation its answer goes on with.
    juce::Component::SafePointer<juce::Component> replaceQuestion;
    // The box is open, or the Save chooser its answer opened.
    bool questionPending() const noexcept
    {
        return replaceQuestion != nullptr
            || (isSaveChooserOpen() && saveChooser.afterSave != nullptr && *saveChooser.afterSave);
    }
    std::shared_ptr<std::function<void()>> replaceContinuation;
    // A replace that came while the question or a chooser was open; empty when none.
    std::function<void()> waitingReplace;
    juce::Component::SafePointer<juce::Component> stillWorkingBox;
    // The box a close waits for before it asks (the job's "Export finished"), and the
    // close, which a later close request takes over.
    juce::Component::SafePointer<juce::Component> boxBeforeClose;
    std::shared_ptr<std::function<void()>> closeAfterBox;
    // A close that came while the take was being finished; empty when none.
    std::function<void()> closeAfterTake;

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
    // Repaints the keys, the velocity lane and the ruler as the piano roll scrolls; it
    // outlives the viewport whose scroll bars call it.
    std::unique_ptr<juce::ScrollBar::Listener> pianoScrollFollower;
    juce::Viewport timelineViewport;
    juce::Viewport pianoRollViewport;
    // Piano roll panel.
    std::unique_ptr<PianoKeys> pianoKeyColumn;
    std::unique_ptr<VelocityLane> pianoVelocityLane;
    std::uint64_t layoutChanges = 0;
    std::unique_ptr<PianoRulerBand> pianoRulerBand;
    std::unique_ptr<LiveKeyboardWindow> liveKeyboardWindow;
    bool keyboardShown = false;
    // The chosen output for which "Audio output is unavailable" was last told in a box;
    // none once the output has worked since.
    std::optional<std::string> outputUnavailableToldFor;

    const bool isolated;
    const bool settingsWritable;
    // The places in a writable settings folder that could not be used when this workspace
    // was made (unusableSettingsPlaces); what keeps its files there is off for the session.
    const std::vector<UnusableSettingsPlace> unusablePlaces;
    const std::string recordingFolderProblem;
    // What tellSettingsFolderOff said, and the status line's form of it, which the line shows
    // where a finished job would say "Ready".
    juce::String foldersOffSentence;
    juce::String foldersOffStatus;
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

    // Transport readouts, hover help, the 20 Hz timer, audio and MIDI devices, MIDI-learn
    // input, keyboard notes and teardown (readouts.cpp, timer_tick.cpp, audio_settings.cpp,
    // keyboard_notes.cpp, teardown.cpp).
public:
    // The LCD's position text and caption, the tempo, time-signature and key readouts and
    // the hover-help strip; the layout places them.
    juce::Label positionReadout;
    juce::Label positionCaption;
    TempoReadoutSlider tempoReadout;
    TransportReadoutField timeSignatureField{"Time signature", "TIME SIG"};
    TransportReadoutField keyField{"Song key", "KEY"};
    std::unique_ptr<HoverHelpReadout> hoverHelpReadout;
    // View settings the layout file keeps.
    bool hoverHelp = false;
    bool followPlayhead = true;
    bool followPianoPlayhead = true;
    bool increaseContrast = false;
    bool midiInputExplicit = false;
    juce::String midiInputName;
    MidiLearnInput midiLearnInput;
    // Toolbar controls that the readouts and the timer keep up to date; whoever builds
    // them fills these, and an empty one is skipped.
    struct TransportControls {
        juce::Button* play = nullptr;
        juce::Button* record = nullptr;
        juce::Button* loop = nullptr;
        juce::Button* click = nullptr;
        juce::Button* quickTake = nullptr;
        juce::Button* audioSettings = nullptr; // "Audio / MIDI"
        std::vector<juce::Button*> seekButtons; // "|<", "<<", ">>", ">|"
        juce::Button* songSource = nullptr;
        juce::Button* patternSource = nullptr;
        juce::ComboBox* countIn = nullptr;
        juce::ComboBox* tempoValue = nullptr; // the tempo-map row's chooser
        juce::Label* noteStatus = nullptr;
        juce::Component* trackList = nullptr;
        std::vector<juce::Button*> noteActions; // "Snap to Scale", "Random Velocity...", "Quantize"
    };
    TransportControls transportControls;
    // What other areas do for the timer, the devices and the teardown. The area that
    // owns each duty fills it while the workspace is built, so none is ever empty (a
    // test checks every one); a test may stand in for one to watch the order of duties.
    struct ShellJoins {
        std::function<void(bool)> finishMidiLearnGestures;
        std::function<bool()> midiLearnListening; // learning, or controller links exist
        std::function<void()> refreshMidiLearnInputs;
        std::function<void()> startPendingAudition;
        std::function<void()> pollRenderJob;
        std::function<void()> collectRecentMidi;
        std::function<void()> watchTakeActions;
        std::function<void()> scheduleRecordingRecovery;
        std::function<void()> pollTrackRecording;
        std::function<bool()> midiFinishRunning;
        std::function<void(bool, bool)> applyTrackInputs;
        std::function<void(const Song&)> captureRecentMidiSource;
        std::function<bool()> midiTempoPending;
        std::function<void()> followChannelRackPlayhead;
        std::function<std::int64_t()> pianoPlayheadTick; // in the edited clip, or -1
        std::function<double()> pianoPixelsPerTick;
        std::function<void()> repaintPianoRuler;
        std::function<std::vector<NoteStatusNote>()> selectedPianoNotes;
        std::function<bool()> patternHasUnlockedNote;
        std::function<void()> resizeEditors;
        std::function<void()> mixerTimerRefresh;
        std::function<void()> trackRackTimerRefresh;
        std::function<void(int)> releaseAudition;
        std::function<bool()> startPageShowing;
        // Teardown, in its order.
        std::function<void()> closeEditorWindows; // workflow editor, "Undo History", recent MIDI
        std::function<void()> resetAuditionRender;
        std::function<void()> recordHistoryAtClose;
        std::function<void()> saveWorkspaceLayout;
        std::function<void()> closeRecordingWindows; // recording setup, take editor
        std::function<void()> deleteDockPanels;
        std::function<void()> deleteKeyboardWindow;
        // Menus, keys and the start page.
        std::function<void(int index)> setActivePanel; // brings dock panel 0-8 to the front
        std::function<void(bool)> chooseSample; // the sound panel's sample chooser (false from the menus)
    };
    ShellJoins joins;
    // What plays a computer-keyboard note; the live engine unless a check stands in.
    std::function<void(int pitch, int velocity)> playKeyboardNote;
    std::function<void(int pitch)> releaseKeyboardNote;
    // Lets a self-check workspace play on the engine's device (a synthetic one in checks).
    bool audioDeviceInCheck = false;

    void updateTransportReadouts();
    // Puts the readouts and the hover-help strip where the layout left room for them.
    void placeReadouts();
    void updateSongInfoReadout();
    void updatePianoPlayhead();
    // Piano and timeline workflow check: where the piano playhead was last drawn, -1 for none.
    int pianoPlayheadPosition() const noexcept { return pianoPlayheadX; }
    void updateNoteStatus();
    void updateSystemAppearance();
    int tickCount = 0;
    // The scan progress the status line showed last, and the catalogue's count of ended
    // scans when the line last told an end.
    juce::String shownScanText;
    std::uint64_t toldScansEnded = 0;

    // Audio and MIDI devices (audio_settings.cpp).
    struct AudioSettingsLists {
        std::vector<MidiInputDevice> midiDevices;
        std::vector<AudioOutputDevice> outputs;
        std::vector<std::pair<std::string, std::string>> recordingInputs; // (type, name)
    };
    static constexpr std::array<double, 4> playbackRates{0.0, 44100.0, 48000.0, 96000.0};
    void showAudioSettings();
    AudioSettingsLists readAudioSettingsLists();
    juce::PopupMenu createAudioSettingsMenu(const AudioSettingsLists& lists);
    void performAudioSettingsResult(int result, const AudioSettingsLists& lists);
    void chooseMidiInput(const std::string& identifier, const std::string& name);
    void reconnectAudio();
    void ensureAudioEngineReady() override;
    void ensureAudioOutput() override;
    // The song loaded into the engine, on the live device or (onDevice false) without one,
    // as for an editor that needs the song's instruments but no sound.
    void loadCurrentSong(bool onDevice);
    void refreshMidiInputStatus(bool restoreSaved);
    void describeMidiInputs();
    // Says once on the status line why playback stopped by itself (the output went away,
    // a plug-in failed); a take in progress reports its own failure.
    void reportPlaybackFailure();
    // The song was loaded on a device that has closed since.
    bool isOutputLost() const;
    AudioSetupSummary describeAudioSetup();
    const std::vector<MidiInputDevice>& midiDeviceList() const noexcept { return midiDevices; }

    // Computer-keyboard and on-screen keyboard notes (keyboard_notes.cpp).
    void handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

private:
    void initialiseReadouts();
    void updateHoverHelp();
    // Ends a piano-key audition once no mouse button holds the key column.
    void endUnheldKeyAudition();
    // The dock panels' floating windows that exist now; keys typed there count as the workspace's.
    std::vector<juce::Component*> floatingPanelWindows();
    bool isFloatingPanelWindow(const juce::Component& window) const;
    void pollTakes();
    void updateTransportButtons();
    void updateTimelinePlayhead(bool active);
    std::vector<MidiInputDevice> midiDevices;
    std::string reportedPlaybackFailure;
    std::map<std::string, std::pair<std::uint64_t, double>> midiActivity; // track: count, time it changed
    struct PluginCountCache {
        std::uint64_t revision = 0; // the catalogue's revision counted
        std::int64_t ready = 0;
        std::int64_t failed = 0;
        bool valid = false;
    } pluginCountCache;
    int timelinePlayheadX = -1;
    int pianoPlayheadX = -1;
    // The bounds the LCD position's font was last fitted to: a tick at rest measures nothing.
    juce::Rectangle<int> positionFittedBounds;
    // Everything the transport readouts show depends on; a tick that finds it unchanged
    // formats and compares nothing.
    struct ReadoutInputs {
        std::uint64_t identity = 0, revision = 0;
        double seconds = 0.0, countInRemaining = 0.0, sampleRate = 0.0, patternTempo = 0.0;
        const void* pattern = nullptr;
        const void* tempoChooser = nullptr;
        juce::Rectangle<int> positionBounds;
        int format = 0;
        bool countingIn = false, patternPlayback = false, tempoBusy = false, chooserFocused = false, editable = false,
             transportFree = false, hasPattern = false;
        bool operator==(const ReadoutInputs&) const = default;
    };
    std::optional<ReadoutInputs> shownReadoutInputs;
    struct TransportButtonInputs {
        bool playing = false, trackTake = false, loop = false, click = false, quickTake = false, quickTakeShown = false;
        int width = 0;
        bool operator==(const TransportButtonInputs&) const = default;
    };
    std::optional<TransportButtonInputs> shownTransportButtons;
    bool wasActive = false;
    std::uint64_t engineSessionPrepared = 0;
    std::int64_t appliedThemeRevision = -1;
    juce::Component::SafePointer<juce::Component> hoverFocus;
    juce::Point<float> hoverMouse;
    bool hoverFocusMode = false;
    std::uint64_t quickTakeLatencyChanges = 0;
    std::vector<PlayedServerFrames> quickTakePlayed; // the engine's marks while the quick take records
    std::uint64_t midiTakeStartCount = 0;
    bool latencyStopped = false;
    bool quickTakeWatched = false;
    bool midiTakeWatched = false;
    std::optional<AudioDeviceSettings> syntheticInputSetup; // recording_joins.cpp

    StatusLine status;
    juce::TooltipWindow tooltipWindow{this, 600}; // tips of every child after 600 ms
    JobRunner jobs; // last: its thread is joined before anything above goes
};

// MIDI controller links: one controller event applied to one link's target; and a
// self-check's event from "test-controller" on channel 1, queued and delivered at once.
void applyMidiLinkValue(Workspace& workspace, const MidiLink& link, const MidiLearnEvent& event,
                        std::optional<int> previous);
void injectMidiLearnEvent(Workspace& workspace, int number, int value, bool note);

} // namespace velmora::desktop
