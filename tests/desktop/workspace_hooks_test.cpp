// Once a workspace is built, every hook of the workspace, its toolbar commands and its
// joins is filled: a command can no longer reach an empty hook and silently do nothing.
// Only the named test seams stay empty, and the four the main window fills.

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

struct Hook {
    std::string name;
    bool filled;
};

template <typename Signature>
Hook hook(const char* name, const std::function<Signature>& member)
{
    return {name, static_cast<bool>(member)};
}

// The workspace's own members a test or a check stands in for; the workspace leaves them
// empty. The three menu choices are kept for checks once such a menu has opened.
const std::set<std::string> testSeams{
    "fileImporter",     "selfCheckMenuChooser", "audioInputMapToken",   "liveTakeOverride",    "workflowWorkArea",
    "playKeyboardNote", "releaseKeyboardNote",  "lastTrackInputChoice", "lastTrackMenuChoice", "lastTrackFolderChoice"};

// Private state of the workspace held as a function, not a hook: a request to replace the
// project that waits for the open "Save this project?" to be answered, and a close that
// waits for a take being finished; empty at rest.
const std::set<std::string> stateMembers{"waitingReplace", "closeAfterTake"};

// The window that holds the workspace fills these (its title, full screen and main menus).
const std::set<std::string> mainWindowFills{"onToggleFullScreen", "onTitleChanged", "mainMenuBuilder",
                                            "mainMenuCommands"};
// The application fills this one (the session marker hears of failed checkpoints).
const std::set<std::string> applicationFills{"onRecoveryCheckpoint"};

std::vector<Hook> workspaceMembers(Workspace& w)
{
    return {hook("onToggleFullScreen", w.onToggleFullScreen),
            hook("onTitleChanged", w.onTitleChanged),
            hook("onRecoveryCheckpoint", w.onRecoveryCheckpoint),
            hook("mainMenuBuilder", w.mainMenuBuilder),
            hook("mainMenuCommands", w.mainMenuCommands),
            hook("fileImporter", w.fileImporter),
            hook("isKeyDown", w.isKeyDown),
            hook("onLayoutSlotsPlaced", w.onLayoutSlotsPlaced),
            hook("selfCheckMenuChooser", w.selfCheckMenuChooser),
            hook("saveMidiRecovery", w.saveMidiRecovery),
            hook("updateRetrospectiveMidiContext", w.updateRetrospectiveMidiContext),
            hook("lastTrackInputChoice", w.lastTrackInputChoice),
            hook("audioInputMapToken", w.audioInputMapToken),
            hook("liveTakeOverride", w.liveTakeOverride),
            hook("lastTrackMenuChoice", w.lastTrackMenuChoice),
            hook("lastTrackFolderChoice", w.lastTrackFolderChoice),
            hook("workflowWorkArea", w.workflowWorkArea),
            hook("midiLinkClock", w.midiLinkClock),
            hook("playKeyboardNote", w.playKeyboardNote),
            hook("releaseKeyboardNote", w.releaseKeyboardNote)};
}

// One group of hooks: a struct that holds nothing else, so its size tells whether a
// member was added without a row here.
struct Group {
    const char* name;
    std::size_t size;
    std::vector<Hook> hooks;
};

std::vector<Group> joinGroups(Workspace& w)
{
    const auto& p = w.pluginEdits;
    const auto& r = w.recordingCommands;
    const auto& c = w.clipCommands;
    const auto& t = w.takeActions;
    const auto& j = w.joins;
    const auto& m = w.mixerHooks;
    const auto& i = w.takeInputs;
    return {
        {"pluginEdits",
         sizeof(p),
         {hook("commit", p.commit), hook("hasPending", p.hasPending), hook("discard", p.discard)}},
        {"recordingCommands",
         sizeof(r),
         {hook("makeRoom", r.makeRoom), hook("begin", r.begin), hook("cancelPreparation", r.cancelPreparation),
          hook("toggleQuickTake", r.toggleQuickTake), hook("finishMidiTake", r.finishMidiTake)}},
        {"clipCommands",
         sizeof(c),
         {hook("copySelectedClips", c.copySelectedClips), hook("pasteClipsAtPlayhead", c.pasteClipsAtPlayhead),
          hook("deleteSelectedClips", c.deleteSelectedClips),
          hook("selectAllClipsInArrangement", c.selectAllClipsInArrangement),
          hook("duplicateSelectedClips", c.duplicateSelectedClips), hook("joinSelectedClips", c.joinSelectedClips),
          hook("duplicateFocusedTrack", c.duplicateFocusedTrack)}},
        {"takeActions",
         sizeof(t),
         {hook("isPreviewingTake", t.isPreviewingTake), hook("isTakePreviewActive", t.isTakePreviewActive),
          hook("isTakePreviewPreparing", t.isTakePreviewPreparing), hook("toggleTakePreview", t.toggleTakePreview),
          hook("stopTakePreview", t.stopTakePreview), hook("useRecordingTake", t.useRecordingTake),
          hook("showRecordingTakeEditor", t.showRecordingTakeEditor)}},
        {"joins",
         sizeof(j),
         {hook("finishMidiLearnGestures", j.finishMidiLearnGestures),
          hook("midiLearnListening", j.midiLearnListening),
          hook("refreshMidiLearnInputs", j.refreshMidiLearnInputs),
          hook("startPendingAudition", j.startPendingAudition),
          hook("pollRenderJob", j.pollRenderJob),
          hook("collectRecentMidi", j.collectRecentMidi),
          hook("watchTakeActions", j.watchTakeActions),
          hook("scheduleRecordingRecovery", j.scheduleRecordingRecovery),
          hook("pollTrackRecording", j.pollTrackRecording),
          hook("midiFinishRunning", j.midiFinishRunning),
          hook("applyTrackInputs", j.applyTrackInputs),
          hook("captureRecentMidiSource", j.captureRecentMidiSource),
          hook("midiTempoPending", j.midiTempoPending),
          hook("followChannelRackPlayhead", j.followChannelRackPlayhead),
          hook("pianoPlayheadTick", j.pianoPlayheadTick),
          hook("pianoPixelsPerTick", j.pianoPixelsPerTick),
          hook("repaintPianoRuler", j.repaintPianoRuler),
          hook("selectedPianoNotes", j.selectedPianoNotes),
          hook("patternHasUnlockedNote", j.patternHasUnlockedNote),
          hook("resizeEditors", j.resizeEditors),
          hook("mixerTimerRefresh", j.mixerTimerRefresh),
          hook("trackRackTimerRefresh", j.trackRackTimerRefresh),
          hook("releaseAudition", j.releaseAudition),
          hook("startPageShowing", j.startPageShowing),
          hook("closeEditorWindows", j.closeEditorWindows),
          hook("resetAuditionRender", j.resetAuditionRender),
          hook("recordHistoryAtClose", j.recordHistoryAtClose),
          hook("saveWorkspaceLayout", j.saveWorkspaceLayout),
          hook("closeRecordingWindows", j.closeRecordingWindows),
          hook("deleteDockPanels", j.deleteDockPanels),
          hook("deleteKeyboardWindow", j.deleteKeyboardWindow),
          hook("setActivePanel", j.setActivePanel),
          hook("chooseSample", j.chooseSample)}},
        {"mixerHooks",
         sizeof(m),
         {hook("validateEffectTarget", m.validateEffectTarget), hook("setActivePanel", m.setActivePanel),
          hook("showInstrumentMenuFor", m.showInstrumentMenuFor), hook("chooseOwnerEffect", m.chooseOwnerEffect),
          hook("showPlugin", m.showPlugin), hook("showOwnerPlugin", m.showOwnerPlugin),
          hook("openPadSound", m.openPadSound), hook("toggleTrackInput", m.toggleTrackInput),
          hook("isTrackInputEnabled", m.isTrackInputEnabled), hook("showTrackInputMenu", m.showTrackInputMenu),
          hook("trackInputMonitorText", m.trackInputMonitorText), hook("showMidiLearnMenu", m.showMidiLearnMenu),
          hook("showPluginParameterLearnMenu", m.showPluginParameterLearnMenu),
          hook("isMidiLearnGestureActive", m.isMidiLearnGestureActive), hook("isRoutingSoloed", m.isRoutingSoloed),
          hook("toggleRoutingSolo", m.toggleRoutingSolo)}},
        {"takeInputs",
         sizeof(i),
         {hook("inputMapsCurrent", i.inputMapsCurrent), hook("resetTrackInputs", i.resetTrackInputs),
          hook("midiArmed", i.midiArmed), hook("audioInput", i.audioInput), hook("setAudioInput", i.setAudioInput),
          hook("armMidi", i.armMidi), hook("checkMidiArmTarget", i.checkMidiArmTarget),
          hook("audioInputBlocker", i.audioInputBlocker), hook("prepareMidiInputs", i.prepareMidiInputs),
          hook("applyTrackInputs", i.applyTrackInputs), hook("refreshMidiInputStatus", i.refreshMidiInputStatus)}},
    };
}

// The names of the std::function members declared directly in the workspace's class.
std::set<std::string> declaredWorkspaceMembers()
{
    std::ifstream header(std::string(VELMORA_SOURCE_DIR) + "/desktop/workspace/workspace.h");
    std::stringstream text;
    text << header.rdbuf();
    std::set<std::string> names;
    const std::regex member(R"(\n    std::function<[^;\n]*>\s+(\w+)(\s*=[^;]*)?;)");
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), member), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(WorkspaceHooks, NoHookIsLeftEmptyOnceTheWorkspaceIsBuilt)
{
    tests::DesktopWorkspace desk;
    desk.show();
    Workspace& w = desk.ws();

    std::set<std::string> listed;
    for (const Hook& h : workspaceMembers(w)) {
        listed.insert(h.name);
        if (!testSeams.contains(h.name) && !mainWindowFills.contains(h.name) && !applicationFills.contains(h.name)) {
            EXPECT_TRUE(h.filled) << h.name << " is empty";
        }
    }
    // A new member of the workspace needs its row above, as a hook or as a named seam.
    listed.insert(stateMembers.begin(), stateMembers.end());
    EXPECT_EQ(declaredWorkspaceMembers(), listed);

    for (const Group& group : joinGroups(w)) {
        EXPECT_EQ(group.size, group.hooks.size() * sizeof(std::function<void()>))
            << group.name << " has a member without a row here";
        for (const Hook& h : group.hooks) {
            const std::string name = std::string(group.name) + "." + h.name;
            EXPECT_TRUE(h.filled) << name << " is empty";
        }
    }
}

} // namespace
} // namespace velmora::desktop
