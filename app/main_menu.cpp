/*
 * Builds the main menus in two steps and passes the chosen command on. readMainMenuState copies
 * what the rules need out of the workspace into a MainMenuState, and buildMainMenu hands that
 * value to one builder function per menu, which turns it into labels, ids, enablement and ticks.
 * createMainMenu joins the two steps for a live workspace, except for the View menu, which the
 * workspace makes itself. The id of a chosen item goes through performMainMenuCommand to the
 * command dispatcher, so the numbers set here must agree with the ones it handles.
 */
#include "app/main_menu.h"

#include "app/command_dispatch.h"

#include <algorithm>

#include "desktop/shell/rules/tool_tables.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "project_templates/project_templates.h"

namespace velmora {

namespace {

// Appends to a menu it only refers to, so the menu must outlive it. Temporaries such as
// Builder{recent} fill a submenu in place; this has to be finished before sub() is given the
// submenu by move.
struct Builder {
    juce::PopupMenu& menu;

    // JUCE reports 0 when a menu is dismissed without a choice, so no item may use id 0. enabled
    // comes before ticked, and both are bool, so swapping them still compiles.
    void item(int id, const juce::String& label, const juce::String& shortcut, bool enabled, bool ticked = false)
    {
        juce::PopupMenu::Item entry(label);
        entry.itemID = id;
        entry.shortcutKeyDescription = shortcut;
        entry.isEnabled = enabled;
        entry.isTicked = ticked;
        menu.addItem(std::move(entry));
    }
    void sub(const juce::String& name, juce::PopupMenu content, bool enabled)
    {
        menu.addSubMenu(name, std::move(content), enabled);
    }
    void separator() { menu.addSeparator(); }
};

// The position is the MIDI learn target: entry i becomes command 5810 + i and takes its tick from
// midiLinked[i]. For example "Tempo" is entry 6, so its id is 5816. Reordering the labels alone
// would put names on the wrong targets.
constexpr const char* midiLearnLabels[12] = {
    "Selected track volume",
    "Selected track pan",
    "Selected track mute",
    "Selected track solo",
    "Master volume",
    "Master pan",
    "Tempo",
    "Play / pause",
    "Stop",
    "Record",
    "Loop on / off",
    "Metronome on / off",
};

juce::PopupMenu fileMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    b.item(1013, "Home: templates and setup", {}, true);
    b.separator();
    b.item(1001, "New project", "Ctrl+N", s.canEdit);
    juce::PopupMenu templates;
    juce::PopupMenu demos;
    const auto& table = projectTemplates();
    // The id carries the position in the template table, so the third template (i = 2) is 10002
    // here and 11002 among the demos.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto name = juce::String::fromUTF8(table[i].name.c_str());
        Builder{templates}.item(10000 + static_cast<int>(i), name, {}, s.canEdit);
        // Leaving out the blank template makes a gap in the demo ids instead of shifting the later
        // ones, so an offset from 11000 still names the same table row.
        if (table[i].id != "blank")
            Builder{demos}.item(11000 + static_cast<int>(i), name, {}, s.canEdit);
    }
    b.sub("New from template", std::move(templates), s.canEdit);
    b.sub("Factory demos", std::move(demos), s.canEdit);
    b.item(1002, "Open project...", "Ctrl+O", s.canEdit);
    juce::PopupMenu recent;
    // The id encodes the place in the recent list. Ids 1080 to 1094 leave room for 15 entries
    // before 1095, which clears the list.
    for (int i = 0; i < s.recentProjects.size(); ++i)
        Builder{recent}.item(1080 + i, s.recentProjects[i], {}, s.canEdit);
    if (s.recentProjects.isEmpty()) {
        Builder{recent}.item(1096, "No recent projects yet", {}, false);
    } else {
        Builder{recent}.separator();
        Builder{recent}.item(1095, "Clear recent projects", {}, s.canEdit);
    }
    b.sub("Open recent", std::move(recent), s.canEdit);
    b.item(1003, "Save", "Ctrl+S", s.canEdit);
    b.item(1004, "Save as...", "Ctrl+Shift+S", s.canEdit);
    b.separator();
    b.item(1060, "Import audio or MIDI...", "Ctrl+I", s.canEdit);
    b.item(1005, "Import audio...", {}, s.canEdit);
    b.item(1006, "Import MIDI...", {}, s.canEdit);
    b.sub("Export", desktop::buildExportMenu(0, s.menus), s.canEdit);
    b.separator();
    b.item(1012, "Exit", "Alt+F4", true);
    return menu;
}

juce::PopupMenu editMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    // An editable text field with the focus enables Undo and Redo by itself, even when the song
    // cannot be edited or has no history. A read-only field does not.
    b.item(2001, "Undo", "Ctrl+Z", s.editableTextFocus || (s.canEdit && s.undoAvailable));
    b.item(2002, "Redo", "Ctrl+Y", s.editableTextFocus || (s.canEdit && s.redoAvailable));
    b.item(2060, "Undo History...", {}, s.hasDocument);
    b.separator();
    // Any focused text editor, read-only or not, keeps the clipboard commands, Delete and Select
    // all enabled while the song cannot be edited.
    const bool clipboard = s.canEdit || s.textFocus;
    b.item(2005, "Cut", "Ctrl+X", clipboard);
    b.item(2006, "Copy", "Ctrl+C", clipboard);
    b.item(2007, "Paste", "Ctrl+V", clipboard);
    // One command, 2010, under three labels. Track header focus is tested first and wins over the
    // editing surface; otherwise the timeline surface chooses between clips and notes. Text focus
    // disables it in each case.
    if (s.trackHeaderFocused)
        b.item(2010, "Duplicate selected track", "Ctrl+D", s.canEdit && !s.textFocus);
    else
        b.item(2010, s.timelineSurface ? "Duplicate selected clips" : "Duplicate selected notes", "Ctrl+D / Ctrl+B",
               s.canEdit && !s.textFocus);
    b.item(2008, "Delete", "Delete", clipboard);
    b.item(2009, "Select all clips / notes", "Ctrl+A", clipboard);
    b.item(2061, "Remove hidden duplicate clips", {}, s.canEdit && s.hiddenDuplicates);
    b.separator();
    b.item(2003, "Quantize selected track to 1/16", {}, s.canEdit && s.midiTrack);
    b.item(2004, "Extend arrangement by 16 bars", {}, s.canEdit);
    return menu;
}

juce::PopupMenu trackMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    // These two fold canEdit into the selection, so the items below need not repeat it.
    // readMainMenuState sets midiTrack only for a selected track, so midi implies track as well.
    const bool track = s.canEdit && s.track;
    const bool midi = s.canEdit && s.midiTrack;
    b.item(4050, "Duplicate Track", "Ctrl+D in track header", s.canRunCommand);
    b.separator();
    b.item(4001, "Add MIDI track", {}, s.canEdit);
    b.item(4002, "Add audio track", {}, s.canEdit);
    b.item(1060, "Import audio / MIDI as new tracks...", "Ctrl+I", s.canEdit);
    b.separator();
    b.item(4003, "Rename selected track...", "F2", track);
    b.item(4060, "Track folders...", {}, track);
    // A locked track refuses deletion, bouncing and freezing, but can still be renamed, muted and
    // soloed.
    b.item(4004, "Delete selected track and its clips", {}, track && !s.locked);
    b.item(4011, "Mute selected track", {}, track, s.muteOn);
    b.item(4012, "Solo selected track", {}, track, s.soloOn);
    b.separator();
    b.item(4013, "Bounce selected track to audio...", {}, track && !s.locked && !s.frozen);
    b.item(4014, "Freeze instrument", {}, midi && !s.locked && !s.frozen);
    // frozen is true for both the source and the audio track of a freeze, so Unfreeze is offered
    // from either one, and a lock does not block it.
    b.item(4015, "Unfreeze instrument", {}, s.canEdit && s.frozen);
    b.separator();
    b.item(4008, "Choose / open instrument...", {}, midi);
    b.item(4005, "Load sample into selected sound...", {}, midi);
    b.item(4006, "Use starter drum rack", {}, midi);
    b.item(4007, "Use starter 808", {}, midi);
    b.separator();
    b.item(4009, "Add effect...", {}, track);
    b.item(4010, "Manage effects...", {}, track && s.trackHasEffects);
    b.separator();
    b.sub("Export audio", desktop::buildExportMenu(1, s.menus), s.canEdit);
    return menu;
}

juce::PopupMenu clipMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    // oneTrackClips already includes canEdit and a selected track, so not being MIDI is enough
    // here to mean clips on an audio track.
    const bool audioClips = s.oneTrackClips && !s.midiTrack;
    // clipsByKind does not require the selection to stay on one track, so bounce and export also
    // accept clips spread over several tracks.
    b.item(8080, "Bounce / combine selected clips...", {}, s.clipsByKind);
    b.item(1050, "Export selected clips...", {}, s.clipsByKind);
    b.sub("Export audio", desktop::buildExportMenu(1, s.menus), s.canEdit);
    b.separator();
    b.item(8009, "Copy selected clips", {}, s.clipSelected);
    b.item(8010, "Cut selected clips", {}, s.clipSelected);
    b.item(8011, "Paste clips at playhead", {}, s.canEdit && s.track && s.hasClipboardClips);
    b.item(8012, "Select all clips on track", {}, s.canEdit && s.track);
    b.item(8081, "Select all clips in arrangement", "Ctrl+A", s.canEdit && s.track);
    b.separator();
    // oneTrackClips promises no more than a primary clip, so the count is checked too: with one
    // clip selected, Split is enabled and Join is not.
    b.item(8008, "Join selected clips", "Ctrl+J", s.oneTrackClips && s.orderedClipCount >= 2);
    b.item(8001, "Duplicate selected clips", "Ctrl+D / Ctrl+B", s.clipSelected);
    b.item(8002, "Split selected clip at playhead", "Ctrl+T", s.oneTrackClips);
    b.item(8003, "Delete selected clips", {}, s.clipSelected);
    b.separator();
    b.item(8007, "Make pattern unique", {}, s.midiTrack && s.oneTrackClips);
    b.item(6007, "Pattern settings...", {}, s.canEdit && s.midiTrack);
    b.separator();
    b.item(8004, "Reverse audio", {}, audioClips);
    b.item(8005, "Fades...", {}, audioClips);
    b.item(8006, "Follow project tempo", {}, audioClips);
    b.item(8064, "Audio timing / beat markers...", {}, audioClips);
    b.item(8060, "Recording cleanup...", {}, audioClips);
    b.item(8061, "Pitch editing / audio to MIDI...", {}, audioClips);
    b.item(8063, "Audio groove templates...", {}, audioClips);
    return menu;
}

juce::PopupMenu transportMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    const bool recording = s.midiRecording || s.trackRecording;
    b.item(5001, s.playing ? "Pause" : "Play", "Space", s.canEdit);
    // Stays enabled whatever the state, so playback can be stopped while editing is blocked.
    b.item(5002, "Stop", {}, true);
    // Finishing a recording must not depend on canEdit. A MIDI recording can be finished at any
    // time; a track recording needs either no running job or canEdit. With trackRecording and
    // jobRunning set and the other two false, the item reads "Finish recording" but is disabled.
    b.item(5003, recording ? "Finish recording" : "Record armed tracks", {},
           s.midiRecording || (s.trackRecording && !s.jobRunning) || s.canEdit);
    // The quickTake term keeps the item enabled as a stop command when canEdit is false during a
    // take.
    b.item(5004, s.quickTake ? "Stop quick audio take" : "Quick audio take", {}, s.canEdit || s.quickTake);
    b.item(5501, "Recording Setup...", {}, s.canEdit);
    b.item(5502, "Take Lanes & Comp...", {}, s.canEdit);
    // This item exists only while the workspace holds a track recording; a running job or a MIDI
    // recording disables it without hiding it.
    if (s.trackRecording)
        b.item(5503, "Save retained recording recovery...", {}, !s.jobRunning && !s.midiRecording);
    b.separator();
    b.item(5005, "Go to start", "Home", s.canEdit);
    b.item(5006, "Previous bar", {}, s.canEdit);
    b.item(5007, "Next bar", {}, s.canEdit);
    b.item(5008, "Go to end", "End", s.canEdit);
    b.separator();
    b.item(5009, "Loop playback", "L", s.canEdit, s.loopOn);
    b.item(5510, "Loop selected clips", "Ctrl+L", s.clipsByKind);
    b.item(5513, "Edit loop range...", "Ctrl+Shift+L", s.canEdit);
    b.item(5512, "Clear loop range", {}, s.canEdit && s.hasLoopRange);
    b.item(5010, "Metronome", {}, s.canEdit, s.clickOn);
    // The two playback modes show one flag from opposite sides, so exactly one of them is ticked.
    b.item(5011, "Play song", {}, s.canEdit, !s.patternPlayback);
    b.item(5012, "Play selected pattern", {}, s.pattern, s.patternPlayback);
    juce::PopupMenu countIn;
    const char* counts[] = {"Off", "1 bar", "2 bars"};
    // countIn counts from 1 while the loop counts from 0: a value of 2 ticks "1 bar", which is i =
    // 1 and id 5302.
    for (int i = 0; i < 3; ++i)
        Builder{countIn}.item(5301 + i, counts[i], {}, s.canEdit, s.countIn == i + 1);
    b.sub("Recording count-in", std::move(countIn), s.canEdit);
    b.sub("Position display", desktop::buildPositionDisplayMenu(s.menus), true);
    b.separator();
    b.item(5014, "Tempo / time signature...", {}, s.canEdit);
    b.item(5015, "Tap tempo", {}, s.canEdit);
    b.sub("Tempo", desktop::buildTempoMenu(s.menus), s.canEdit);
    b.sub("Time signature", desktop::buildTimeSignatureMenu(s.menus), s.canEdit);
    b.sub("Song key", desktop::buildKeyMenu(s.menus), s.canEdit);
    b.item(5016, "Markers / loop range...", {}, s.canEdit);
    b.item(5013, "Live MIDI keyboard", {}, true, s.keyboardVisible);
    b.item(5560, "Recover recent MIDI performance...", {}, s.canEdit);
    b.item(5017, "All notes off / cancel operation", "Esc", true);
    return menu;
}

juce::PopupMenu toolsMenu(const MainMenuState& s)
{
    juce::PopupMenu menu;
    Builder b{menu};
    juce::PopupMenu timeline;
    for (const auto& row : desktop::timelineToolTable()) {
        // Audio-only tools need a selected track that is not MIDI; with no track selected they are
        // disabled too.
        const bool enabled = s.canEdit && (!row.audioOnly || (s.track && !s.midiTrack));
        // The id is 9000 plus the tool's enum value, not its row, so the table can be reordered
        // freely, while renumbering the enum changes the command ids.
        Builder{timeline}.item(9000 + static_cast<int>(row.tool), row.label, desktop::toolShortcutText(row), enabled,
                               row.tool == s.timelineTool);
    }
    juce::PopupMenu piano;
    for (const auto& row : desktop::pianoRollToolTable())
        Builder{piano}.item(9100 + row.tool, row.label, {}, s.canEdit, s.pianoRollTool == row.tool);
    juce::PopupMenu grid;
    const char* snaps[] = {"1/4 note", "1/8 note", "1/16 note", "1/32 note"};
    // gridSnap counts from 1: the default 3 ticks "1/16 note", which is i = 2 and id 9203. A value
    // outside 1 to 4 ticks nothing.
    for (int i = 0; i < 4; ++i)
        Builder{grid}.item(9201 + i, snaps[i], {}, s.canEdit, s.gridSnap == i + 1);
    // The submenus open even when editing is blocked, so the current choices can still be seen;
    // their items carry the enablement.
    b.sub("Timeline tool", std::move(timeline), true);
    b.sub("Piano roll tool", std::move(piano), true);
    b.sub("Grid snap", std::move(grid), true);
    b.item(6006, "Quantize / transform pattern...", {}, s.pattern);
    b.item(8062, "Groove templates...", {}, s.pattern);
    b.item(6008, "Tempo map tools...", {}, s.canEdit);
    b.separator();
    b.item(6001, "Audio / MIDI devices and buffer...", "Ctrl+,", s.canEdit);
    b.item(6005, "Reconnect audio device", {}, s.canEdit);
    b.separator();
    juce::PopupMenu learn;
    // Learn targets can be chosen whatever canEdit says. The 12 must match both the label table
    // and the size of midiLinked.
    for (int i = 0; i < 12; ++i)
        Builder{learn}.item(5810 + i, midiLearnLabels[i], {}, true, s.midiLinked[static_cast<std::size_t>(i)]);
    b.sub("MIDI learn", std::move(learn), true);
    b.item(5801, "MIDI controller links...", {}, true);
    b.item(5802, "Cancel MIDI learn", "Esc", s.midiLearnWaiting);
    b.separator();
    // Starting a scan or adding a folder is ruled out while a scan runs, and cancelling is
    // possible only then.
    b.item(6002, "Scan VST3 plug-ins", {}, s.canEdit && !s.scanning);
    b.item(6003, "Add VST3 folder...", {}, s.canEdit && !s.scanning);
    b.item(6004, "Cancel plug-in scan", {}, s.scanning);
    return menu;
}

juce::PopupMenu helpMenu()
{
    juce::PopupMenu menu;
    Builder b{menu};
    b.item(7001, "User guide...", {}, true);
    b.item(7002, "Start here / installation instructions...", {}, true);
    b.item(7003, "Keyboard shortcuts...", "F1", true);
    b.separator();
    b.item(7004, "About Velmora...", {}, true);
    return menu;
}

// Matches either side of a freeze pair, so the instrument track and the audio track made from it
// both count as frozen.
bool isFrozen(const Song& song, const std::string& trackId)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == trackId || pair.audioTrackId == trackId;
    });
}

} // namespace

// Moving or adding a name also means changing the case numbers in buildMainMenu and the index
// checks in createMainMenu.
juce::StringArray mainMenuNames()
{
    return {"File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help"};
}

juce::PopupMenu buildMainMenu(int index, const MainMenuState& state)
{
    switch (index) {
    case 0:
        return fileMenu(state);
    case 1:
        return editMenu(state);
    case 3:
        return trackMenu(state);
    case 4:
        return clipMenu(state);
    case 5:
        return transportMenu(state);
    case 6:
        return toolsMenu(state);
    case 7:
        return helpMenu();
    default:
        return {};
    }
}

MainMenuState readMainMenuState(desktop::Workspace& workspace, bool withRecentProjects)
{
    MainMenuState s;
    // A combo box with nothing selected reports id 0, which the clamp turns into 1, "Off", so one
    // count-in item is always ticked.
    s.countIn = std::clamp(workspace.toolbar().countInChooser.getSelectedId(), 1, 3);
    const Song& song = workspace.currentSong();
    const auto& selection = workspace.selection();
    const DocumentSession& session = workspace.session();
    s.canEdit = workspace.canEdit();
    // When this is skipped, recentProjects stays empty, and a File menu built from that state
    // would say "No recent projects yet".
    if (withRecentProjects) {
        // Every File menu re-reads the list and asks for an existence check, at most one per 2 s.
        const auto recent = workspace.loadRecentProjects();
        workspace.checkRecentProjects(recent, false);
        s.recentProjects = desktop::recentProjectMenuLabels(recent, *workspace.recentStatus());
    }
    // With no focused component the cast gets null and gives null, so both text flags stay false.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent())) {
        s.textFocus = true;
        s.editableTextFocus = !editor->isReadOnly();
    }
    // The index may lie outside the track list, for example below zero. The lower bound is tested
    // before the list is read, and a null track then stands for no selection.
    const int index = selection.selectedTrackIndex;
    const Track* track = index >= 0 && index < static_cast<int>(song.tracks.size())
        ? &song.tracks[static_cast<std::size_t>(index)]
        : nullptr;
    s.track = track != nullptr;
    // Without a track these flags keep their false defaults, which the menu rules rely on.
    if (track != nullptr) {
        s.midiTrack = track->kind == 0;
        s.locked = track->locked;
        s.frozen = isFrozen(song, track->id);
        s.muteOn = track->muted;
        s.soloOn = track->soloed;
        s.trackHasEffects = !track->effects.empty();
    }
    // Order matters: this uses canEdit and track from above, and oneTrackClips builds on the
    // result.
    s.clipSelected = s.canEdit && s.track && !selection.primaryClipId.empty();
    s.oneTrackClips = s.clipSelected && !workspace.selectionSpansTracks();
    // Not gated by canEdit, unlike its neighbours; Join gets that condition from oneTrackClips.
    s.orderedClipCount = static_cast<int>(workspace.selectedClipsInOrder().size());
    const auto byKind = workspace.selectedClipsByKind();
    // Needs neither a selected track nor a primary clip, just one selected clip of either kind.
    s.clipsByKind = s.canEdit && (!byKind.audioClipRefs.empty() || !byKind.midiClipRefs.empty());
    s.hasClipboardClips = workspace.hasClipboardClips();
    s.hiddenDuplicates = workspace.hasHiddenDuplicateClips();
    s.undoAvailable = session.undoCount() > 0;
    s.redoAvailable = session.redoCount() > 0;
    s.hasLoopRange = song.loopRange.has_value();
    s.playing = workspace.arrangementEngine().isPlaying();
    s.midiRecording = workspace.live().isRecording();
    s.midiLearnWaiting = workspace.isMidiLearning();
    for (int i = 0; i < 12; ++i)
        s.midiLinked[static_cast<std::size_t>(i)] = workspace.isMidiMenuTargetLinked(i);
    s.trackRecording = workspace.trackRecording != nullptr;
    s.jobRunning = workspace.isJobRunning();
    s.quickTake = workspace.quickRecorder().isRecording();
    // Loop, metronome and playback mode all come from this one reading.
    const auto transport = workspace.transport();
    s.loopOn = transport.loopOn;
    s.clickOn = transport.metronome;
    s.patternPlayback = transport.patternPlayback;
    s.timelineTool = workspace.tools().timelineTool;
    s.pianoRollTool = workspace.tools().noteTool;
    // Taken as it is, unlike the count-in: with no selection the 0 simply leaves the grid items
    // without a tick.
    s.gridSnap = workspace.toolbar().snapChooser.getSelectedId();
    s.keyboardVisible = workspace.isKeyboardVisible();
    s.trackHeaderFocused = workspace.isTrackHeaderFocused();
    s.timelineSurface = workspace.clipEditTarget;
    s.scanning = workspace.catalogue().scanStatus().scanning;
    s.pattern = s.canEdit && workspace.currentPattern() != nullptr;
    s.canRunCommand = workspace.canRunCommand();
    s.menus = workspace.submenuState();
    return s;
}

juce::PopupMenu createMainMenu(desktop::Workspace& workspace, int index)
{
    // Rejects a bad index before the workspace is read at all.
    if (index < 0 || index > 7)
        return {};
    if (index == 2)
        return workspace.createViewMenu();
    // Only the File menu, index 0, shows recent projects, so opening another menu does not reload
    // that list.
    return buildMainMenu(index, readMainMenuState(workspace, index == 0));
}

void performMainMenuCommand(desktop::Workspace& workspace, int id)
{
    dispatchMainMenuCommand(workspace, id);
}

} // namespace velmora
