// MIDI controller links on the workspace: the list and its file, learning a control,
// what a linked control does, and the links window. Everything here runs on the
// message thread; the MIDI threads only queue events in the learn input. Continuous
// controls are played live and become one undo step 350 ms after their last value;
// buttons act once per press.

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/workflow/midi_links_panel.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/midi_links/midi_links_port.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/mixer_values.h"
#include "engine/controls/mix_controls.h"
#include "model/song.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

constexpr std::uint32_t learnTimeoutMs = 30'000;
constexpr std::uint32_t restingMs = 350;
// The number of titles from parameterSubmenuTitles decides how many groups are filled, so that
// function has to divide by this same size or parameters would be left out.
constexpr int parametersPerSubmenu = 32;

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Whether the binding already follows this document, so that re-keying would change
// nothing; asked twenty times a second, it builds no key.
bool bindingFollows(const MidiLinkBinding& binding, const std::optional<std::filesystem::path>& projectPath,
                    std::uint64_t sessionIdentity)
{
    // A different session means a different document, whatever its key says, so this cheap test
    // comes first.
    if (binding.sessionIdentity != sessionIdentity)
        return false;
    const std::string_view key = binding.projectKey;
    if (projectPath.has_value() && !projectPath->empty())
        return key == std::string_view(projectPath->native()); // a path's native bytes are its UTF-8 here
    if (!isUnsavedProjectKey(key))
        return false;
    // The largest 64-bit number has 20 digits, so 24 bytes hold it with its terminator. For
    // identity 57 the part of the key after the prefix must be exactly "57".
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(sessionIdentity));
    return key.substr(unsavedProjectPrefix.size()) == std::string_view(digits, static_cast<std::size_t>(length));
}

// One row of the learn menu. The owner goes unchanged to makeMidiLearnTarget, where an empty one
// means Master for volume and pan and has no effect on the tempo and transport rows.
struct MenuTarget {
    MidiLearnAction action;
    const char* owner;
};

// Tools > "MIDI learn", commands 5810-5821 in order.
constexpr MenuTarget menuTargets[12] = {
    {MidiLearnAction::volume, "@selected"}, {MidiLearnAction::pan, "@selected"}, {MidiLearnAction::mute, "@selected"},
    {MidiLearnAction::solo, "@selected"},   {MidiLearnAction::volume, ""},       {MidiLearnAction::pan, ""},
    {MidiLearnAction::tempo, ""},           {MidiLearnAction::play, ""},         {MidiLearnAction::stop, ""},
    {MidiLearnAction::record, ""},          {MidiLearnAction::loop, ""},         {MidiLearnAction::metronome, ""},
};

// The links window: not modal, resizable, and gone with its panel once closed.
class MidiLinksWindow final : public juce::DialogWindow {
public:
    MidiLinksWindow() : DialogWindow("MIDI controller links", themeColour(0), true, true) {}
    void closeButtonPressed() override
    {
        // The window disappears at once but is deleted later from the message queue. If something
        // else deletes it first, the safe pointer is null by then and the delayed delete does
        // nothing.
        setVisible(false);
        // Not from inside its own key or button handling.
        juce::MessageManager::callAsync(
            [self = juce::Component::SafePointer<juce::Component>(this)] { delete self.getComponent(); });
    }
    // Unlike the close button, Escape first passes through the panel's cancelLearn. Returning true
    // tells the framework that the key was used.
    bool escapeKeyPressed() override
    {
        if (auto* panel = dynamic_cast<MidiLinksPanel*>(getContentComponent()))
            panel->cancelLearn();
        closeButtonPressed();
        return true;
    }
};

// A lane in Read mode without points does not count, so it leaves the control free for the
// controller.
bool readAutomated(const MixerChannelState& state, AutomationTarget target)
{
    return std::any_of(state.lanes.begin(), state.lanes.end(), [&](const MixerLaneSummary& lane) {
        return lane.target == target && lane.readMode == AutomationReadMode::Read && lane.hasPoints;
    });
}

} // namespace

// Connects the hooks that the mixer and the rest of the workspace call, then loads the saved
// links. The hooks capture this workspace, so they must not be called after it is gone.
void Workspace::joinMidiLinks()
{
    midiLinksPort = std::make_unique<MidiLinksPort>(*this);
    joins.finishMidiLearnGestures = [this](bool force) { finishMidiLearnGestures(force); };
    joins.midiLearnListening = [this] { return midiLearning || !midiLinks.empty(); };
    joins.refreshMidiLearnInputs = [this] { refreshMidiLearnInputs(); };
    joins.midiTempoPending = [this] { return pendingTempo.has_value(); };
    mixerHooks.showMidiLearnMenu = [this](int action, const std::string& owner, juce::Component& at,
                                          bool offerSelected) {
        // The mixer passes 1 for pan; any other number is taken as volume.
        const auto kind = action == 1 ? MidiLearnAction::pan : MidiLearnAction::volume;
        showMidiLearnMenu(makeMidiLearnTarget(kind, owner, {}, {}, {}), &at, offerSelected);
    };
    mixerHooks.showPluginParameterLearnMenu = [this](const std::string& owner, const std::string& slot) {
        showPluginParameterLearnMenu(owner, slot, nullptr);
    };
    mixerHooks.isMidiLearnGestureActive = [this](const std::string& channel) {
        return isMidiLearnGestureActive(channel);
    };
    // The earlier closer is captured before it is replaced and runs first, so both sets of windows
    // close. A later assignment that does not chain in the same way would leave the links window
    // open.
    joins.closeEditorWindows = [this, previous = joins.closeEditorWindows] {
        if (previous)
            previous();
        if (auto* window = midiLinksWindow.getComponent())
            delete window;
    };
    if (isolated) {
        // A check's synthetic controller stands in for the devices learning would open.
        liveEngine.setSyntheticMidiTap([this](const std::string& input, const juce::MidiMessage& message) {
            if (auto event = midiLearnEventFrom(message, input))
                midiLearnInput.pushEvent(*event);
        });
    }
    loadMidiLinks();
}

// ---- the list and its file ----------------------------------------------------------------

juce::File Workspace::midiLinksFile() const
{
    // A default-constructed File stands for "no override", here and in the other tests of
    // midiLinksFileOverride.
    return midiLinksFileOverride != juce::File() ? midiLinksFileOverride : userMidiLinksFile();
}

// An isolated session reads and writes no links file unless an override names one, which keeps it
// away from the user's own list.
bool Workspace::midiLinksFileEnabled() const
{
    return !isolated || midiLinksFileOverride != juce::File();
}

void Workspace::loadMidiLinks()
{
    // Set before the early return, because events must be handled even in a session that has no
    // links file.
    midiLearnInput.onEvent = [this](const MidiLearnEvent& event) { handleMidiLearnEvent(event); };
    if (!midiLinksFileEnabled())
        return;
    midiLinks = readMidiLinksFile(midiLinksFile());
    // Only a hand-edited file can hold links of an unsaved project.
    midiLinks.erase(std::remove_if(midiLinks.begin(), midiLinks.end(),
                                   [](const MidiLink& link) { return isUnsavedProjectKey(link.target.project); }),
                    midiLinks.end());
    // Taken after the unsaved-project links are removed, so it describes the list in memory and
    // the next applyMidiLinks does not write a file for an unchanged list.
    savedMidiLinksText = midiLinksText(midiLinks);
    midiLinksSavePending = false;
    liveEngine.setMidiLinks(engineMidiLinks(midiLinks));
    refreshMidiLearnInputs();
}

// Writes the list without links of unsaved projects, since their keys mean nothing once the
// session ends. Those links stay in memory and keep working until then.
void Workspace::saveMidiLinks()
{
    std::vector<MidiLink> kept;
    for (const MidiLink& link : midiLinks)
        if (!isUnsavedProjectKey(link.target.project))
            kept.push_back(link);
    // This is the text of the whole list, not of the part written. applyMidiLinks compares the
    // whole list with it, so remembering the shorter text would make a list with an unsaved
    // project's link look changed at each call.
    const std::string text = midiLinksText(midiLinks);
    // A settings folder that takes no file keeps the links for this session only, rather
    // than trying again at every tick.
    const bool written = !midiLinksFileEnabled()
        || ((!settingsWritable || !settingsPlaceProblem(midiLinksName).empty())
            && midiLinksFileOverride == juce::File())
        || writeMidiLinksFile(midiLinksFile(), midiLinksText(kept));
    // Also true when there was nothing to write to: the file is switched off, or the settings
    // folder is unusable and no override is set. Just a failed write leaves the save pending.
    if (written) {
        savedMidiLinksText = text;
        midiLinksSavePending = false;
    } else {
        midiLinksSavePending = true; // the timer tries again
    }
}

// The common path after a change to the list or to the learning state. It brings the engine, the
// file, the open inputs and the links window into line with midiLinks, so code that edits the list
// has to end here. Calling it with an unchanged list is fine: the text comparison then skips the
// file.
void Workspace::applyMidiLinks()
{
    liveEngine.setMidiLinks(engineMidiLinks(midiLinks));
    if (midiLinksText(midiLinks) != savedMidiLinksText)
        saveMidiLinks();
    refreshMidiLearnInputs();
    if (auto* window = midiLinksWindow.getComponent())
        if (auto* panel = dynamic_cast<MidiLinksPanel*>(window->getContentComponent()))
            panel->refresh();
}

void Workspace::replaceMidiLinks(std::vector<MidiLink> links)
{
    midiLinks = std::move(links);
    applyMidiLinks();
}

// The pointer leads into midiLinks and is invalid once the list changes, so use it at once and do
// not keep it. Null means that the target has no link.
const MidiLink* Workspace::findMidiLink(const MidiLearnTarget& target) const
{
    const auto found =
        std::find_if(midiLinks.begin(), midiLinks.end(), [&](const MidiLink& link) { return link.target == target; });
    return found != midiLinks.end() ? &*found : nullptr;
}

std::string Workspace::midiLinkProjectKey() const
{
    return velmora::desktop::midiLinkProjectKey(documentSession.projectPath(), documentSession.identity());
}

// A link without a project works in any document, as Master and selected-track links do; others
// need the key of the open one.
bool Workspace::midiLinkAppliesHere(const MidiLink& link) const
{
    return link.target.project.empty() || link.target.project == midiLinkProjectKey();
}

// The selected-track marker and the empty Master owner are not channel ids, so they are answered
// before the song is searched. Tracks are looked up before buses and returns, and an id found in
// neither still gets a readable name.
std::string Workspace::midiLinkOwnerName(const std::string& owner) const
{
    if (owner == selectedTrackOwner)
        return "Selected track";
    if (owner.empty())
        return "Master";
    const Song& song = documentSession.document();
    if (const Track* track = song.findTrack(owner))
        return track->name;
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == owner)
            return node.name;
    return "Missing channel";
}

// Builds the target that links are stored and compared by. Menus, lookups and learning all go
// through here, so the same control gives the same target each time.
MidiLearnTarget Workspace::makeMidiLearnTarget(MidiLearnAction action, const std::string& owner,
                                               const std::string& plugin, const std::string& parameter,
                                               const std::string& parameterLabel) const
{
    MidiLearnTarget target;
    target.action = action;
    if (isChannelMidiLearnAction(action)) {
        target.owner = owner;
        // An id belongs to one project, so a link to it is tied to that project. Volume for a
        // given track gets the project key, while volume for Master or for the selected track gets
        // none and follows the user between songs.
        if (!owner.empty() && owner != selectedTrackOwner)
            target.project = midiLinkProjectKey();
        target.label = midiLinkOwnerName(owner) + " " + midiLearnActionName(action);
    } else if (action == MidiLearnAction::pluginParameter) {
        target.owner = owner;
        target.plugin = plugin;
        target.parameter = parameter;
        target.project = midiLinkProjectKey();
        const PluginState* slot = documentSession.document().findPluginSlot(owner, plugin);
        // The label joins channel, plug-in and parameter with a middle dot written as UTF-8 bytes,
        // so it has to pass through utf8() before it is shown. A missing slot becomes "Plug-in",
        // and a parameter without a name shows its id.
        target.label = midiLinkOwnerName(owner) + " \xC2\xB7 " + (slot != nullptr ? slot->name : "Plug-in")
            + " \xC2\xB7 " + (parameterLabel.empty() ? parameter : parameterLabel);
    } else {
        target.label = midiLearnActionName(action);
    }
    return target;
}

// ---- learning -----------------------------------------------------------------------------

juce::PopupMenu Workspace::createMidiLearnMenu(const MidiLearnTarget& target, bool offerSelected)
{
    juce::PopupMenu menu;
    // The menu is shown asynchronously, so its items can run after the workspace has gone. Each
    // one tests this pointer first.
    juce::Component::SafePointer<Workspace> self(this);
    menu.addSectionHeader("MIDI controller: " + utf8(target.label));
    // Used just while the menu is built. The items capture the target instead, because this
    // pointer could be stale by the time one is chosen.
    const MidiLink* existing = findMidiLink(target);
    // Makes the action for a menu item, with its own copy of the target, so the two learn items
    // can start with different ones.
    const auto learn = [self](MidiLearnTarget chosen) {
        return [self, chosen] {
            if (self != nullptr)
                self->beginMidiLearn(chosen);
        };
    };
    menu.addItem(existing != nullptr ? "Learn again (now " + utf8(midiLinkText(*existing)) + ")"
                                     : juce::String("Learn MIDI controller"),
                 learn(target));
    // Left out when the target already follows the selection, as it would repeat the item above.
    if (offerSelected && target.owner != selectedTrackOwner)
        menu.addItem("Learn for the selected track (follows selection)",
                     learn(makeMidiLearnTarget(target.action, std::string(selectedTrackOwner), {}, {}, {})));
    if (existing != nullptr)
        menu.addItem("Remove MIDI link", [self, target] {
            if (self == nullptr)
                return;
            // Edits a copy and hands it to replaceMidiLinks, so the engine, file and inputs are
            // updated along with the list.
            auto links = self->midiLinks;
            links.erase(
                std::remove_if(links.begin(), links.end(), [&](const MidiLink& link) { return link.target == target; }),
                links.end());
            self->replaceMidiLinks(std::move(links));
            self->showStatus("MIDI link removed for " + utf8(target.label) + ".");
        });
    if (midiLearning)
        menu.addItem("Cancel MIDI learn", [self] {
            if (self != nullptr)
                self->cancelMidiLearn({});
        });
    menu.addSeparator();
    menu.addItem("MIDI controller links...", [self] {
        if (self != nullptr)
            self->showMidiControllerLinks();
    });
    return menu;
}

void Workspace::showMidiLearnMenu(const MidiLearnTarget& target, juce::Component* at, bool offerSelected)
{
    juce::PopupMenu menu = createMidiLearnMenu(target, offerSelected);
    // The menu outlives this call, so it borrows the workspace's own theme object rather than
    // anything local.
    menu.setLookAndFeel(&theme);
    menu.showMenuAsync(popupOptionsFor(at));
}

juce::PopupMenu Workspace::createPluginParameterLearnMenu(const std::string& owner, const std::string& slot)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Learn MIDI controller for a parameter");
    std::vector<PluginSlotParameter> parameters;
    try {
        // Listed whether or not the output has opened yet; a link learned now acts once it has.
        parameters = engine.pluginSlotParameters(documentSession.document(), owner, slot);
    } catch (const std::exception&) {
        parameters.clear(); // a slot the engine cannot reach offers nothing
    }
    // A disabled line explains the empty menu, and no action can be chosen from it.
    if (parameters.empty()) {
        menu.addItem("This plug-in is bypassed, not loaded, or has no parameters", false, false, [] {});
        return menu;
    }
    juce::Component::SafePointer<Workspace> self(this);
    // Adds one parameter, named by its id when the plug-in gives no name. The third argument ticks
    // those that already have a link.
    const auto item = [&](juce::PopupMenu& into, const PluginSlotParameter& parameter) {
        const std::string name = parameter.parameterName.empty() ? parameter.parameterId : parameter.parameterName;
        const MidiLearnTarget target = makeMidiLearnTarget(MidiLearnAction::pluginParameter, owner, slot,
                                                           parameter.parameterId, parameter.parameterName);
        into.addItem(utf8(name), true, findMidiLink(target) != nullptr, [self, target] {
            if (self != nullptr)
                self->beginMidiLearn(target);
        });
    };
    // Up to 32 parameters are listed directly; the 33rd is what brings in submenus.
    if (parameters.size() <= static_cast<std::size_t>(parametersPerSubmenu)) {
        for (const auto& parameter : parameters)
            item(menu, parameter);
        return menu;
    }
    const auto titles = parameterSubmenuTitles(parameters.size());
    for (std::size_t g = 0; g < titles.size(); ++g) {
        // With 70 parameters the groups cover indexes 0 to 31, 32 to 63 and 64 to 69, the last one
        // cut short by the minimum.
        const std::size_t first = g * parametersPerSubmenu;
        const std::size_t last = std::min(parameters.size(), first + parametersPerSubmenu);
        juce::PopupMenu group;
        for (std::size_t i = first; i < last; ++i)
            item(group, parameters[i]);
        menu.addSubMenu(utf8(titles[g]), group);
    }
    return menu;
}

void Workspace::showPluginParameterLearnMenu(const std::string& owner, const std::string& slot, juce::Component* at)
{
    juce::PopupMenu menu = createPluginParameterLearnMenu(owner, slot);
    menu.setLookAndFeel(&theme);
    menu.showMenuAsync(popupOptionsFor(at));
}

// Starts waiting for a control, replacing a learn already under way and restarting its time limit.
// The next suitable event in handleMidiLearnEvent ends it, as do cancelMidiLearn and the timeout.
void Workspace::beginMidiLearn(const MidiLearnTarget& target)
{
    midiLearnTarget = target;
    // Must be set before the inputs are refreshed, because it is what makes refreshMidiLearnInputs
    // open the listed devices and not just the linked ones.
    midiLearning = true;
    midiLearnStartedAt = midiLinkClock();
    refreshMidiLearnInputs();
    showStatus("MIDI learn: " + utf8(midiLearnKind(target.action)) + " on your controller for " + utf8(target.label)
               + ". Esc cancels.");
    applyMidiLinks();
}

void Workspace::cancelMidiLearn(const juce::String& message)
{
    // Calling this with no learn in progress changes nothing and leaves the status line alone.
    if (!midiLearning)
        return;
    midiLearnTarget = {};
    midiLearning = false;
    showStatus(message.isEmpty() ? juce::String("MIDI learn cancelled.") : message);
    // With learning now off, the refresh inside closes the devices that no link uses.
    applyMidiLinks();
}

// Takes a row of menuTargets, 0 to 11, not a command number: command 5810 is row 0 and 5821 is row
// 11. Anything outside is ignored.
void Workspace::learnMidiMenuTarget(int index)
{
    if (index < 0 || index >= 12)
        return;
    const MenuTarget& row = menuTargets[index];
    beginMidiLearn(makeMidiLearnTarget(row.action, row.owner, {}, {}, {}));
}

bool Workspace::isMidiMenuTargetLinked(int index) const
{
    if (index < 0 || index >= 12)
        return false;
    // Builds the same target that learning would store, so the menu's state agrees with what
    // choosing the item does.
    const MenuTarget& row = menuTargets[index];
    return findMidiLink(makeMidiLearnTarget(row.action, row.owner, {}, {}, {})) != nullptr;
}

// While learning, the devices the engine lists are wanted, since the user may touch one with no
// link yet. Otherwise each linked device is wanted once, however many links it has. An isolated
// session opens none.
void Workspace::refreshMidiLearnInputs()
{
    if (isolated)
        return;
    std::vector<std::string> wanted;
    if (midiLearning) {
        for (const MidiInputDevice& device : liveEngine.midiInputDevices())
            wanted.push_back(device.identifier);
    } else {
        for (const MidiLink& link : midiLinks)
            if (std::find(wanted.begin(), wanted.end(), link.device) == wanted.end())
                wanted.push_back(link.device);
    }
    midiLearnInput.openDevices(wanted);
}

// Receives the queued events on the message thread and either plays a linked control or finishes a
// learn.
void Workspace::handleMidiLearnEvent(const MidiLearnEvent& event)
{
    if (closing)
        return;
    // Device, channel, kind and number together identify one physical control, so note 20 and
    // controller 20 keep separate last values.
    const std::string key = midiControllerKey(event.device, event.channel, event.note, event.number);
    std::optional<int> previous;
    if (const auto found = lastControllerValues.find(key); found != lastControllerValues.end())
        previous = found->second;
    // Stored before the branch, so a value seen while learning also counts as the previous one for
    // the next event. The first event from a control has no previous value.
    lastControllerValues[key] = event.value;
    if (!midiLearning) {
        dispatchMidiLinkEvent(event, previous);
        return;
    }
    // A copy, because the member is cleared below while the target is still needed for the
    // message.
    const MidiLearnTarget target = midiLearnTarget;
    // A key cannot drive a continuous control. It is refused with a message, but learning goes on,
    // so the user can still move a knob.
    const bool continuous = isContinuousMidiLearnAction(target.action);
    if (event.note && continuous) {
        showStatus("MIDI learn: " + utf8(target.label)
                   + " needs a knob or fader. Keys and pads work for buttons such as Play or Mute.");
        return;
    }
    // A button is learned from its press, not from its release or a resting value.
    if (!event.note && !continuous && event.value < 64)
        return;
    MidiLink link;
    // The engine's device name is preferred, and the workspace's own list fills in just a name
    // that is still empty. Links are matched by identifier, so a missing name does not stop one
    // from working.
    link.device = event.device;
    for (const MidiInputDevice& device : liveEngine.midiInputDevices())
        if (device.identifier == event.device)
            link.deviceName = device.name;
    // A synthetic session lists no devices; a check's own device list names its controller.
    for (const MidiInputDevice& device : midiDevices)
        if (link.deviceName.empty() && device.identifier == event.device)
            link.deviceName = device.name;
    link.channel = event.channel;
    link.note = event.note;
    link.number = event.number;
    link.target = target;
    addMidiLink(midiLinks, link);
    // Learning ends before applyMidiLinks runs. Otherwise its input refresh would still see a
    // learn in progress and keep the unlinked devices open.
    midiLearning = false;
    midiLearnTarget = {};
    showStatus("MIDI learn: " + utf8(midiLinkText(link)) + " now controls " + utf8(target.label)
               + ". Tools > MIDI controller links lists and removes links.");
    applyMidiLinks();
}

// Sends an event through the real queue and delivers it before returning, so its effect can be
// checked straight away. Anything else waiting in the queue is delivered with it.
void injectMidiLearnEvent(Workspace& workspace, int number, int value, bool note)
{
    MidiLearnEvent event;
    event.device = "test-controller";
    event.channel = 1;
    event.note = note;
    event.number = number;
    event.value = value;
    workspace.midiLearnInput.pushEvent(event);
    workspace.midiLearnInput.deliverPending();
}

// ---- dispatch -----------------------------------------------------------------------------

void Workspace::dispatchMidiLinkEvent(const MidiLearnEvent& event, std::optional<int> previous)
{
    const std::vector<MidiLink> links = midiLinks; // an action may change the list
    for (const MidiLink& link : links) {
        // There is no stop at the first match: one control may drive several targets, and they are
        // applied in list order.
        if (link.device != event.device || link.channel != event.channel || link.note != event.note
            || link.number != event.number || !midiLinkAppliesHere(link))
            continue;
        runGuarded([&] { applyMidiLinkValue(*this, link, event, previous); });
    }
}

// True from a channel's first accepted level or pan value until finishMidiLearnGestures takes the
// gesture out of the list.
bool Workspace::isMidiLearnGestureActive(const std::string& channelId) const
{
    return std::any_of(midiControllerGestures.begin(), midiControllerGestures.end(),
                       [&](const MidiControllerGesture& gesture) { return gesture.owner == channelId; });
}

// Carries out one link for one value. Buttons, plug-in parameters and tempo finish inside the
// switch; volume and pan leave it and share the gesture code below.
void applyMidiLinkValue(Workspace& ws, const MidiLink& link, const MidiLearnEvent& event, std::optional<int> previous)
{
    const std::uint32_t now = ws.midiLinkClock();
    std::string owner = link.target.owner;
    // Resolved for each event, so a fader follows the selection. Gestures are kept under the real
    // track id, so selecting another track in the middle of a move starts a second gesture and
    // leaves the first to be committed for its own track.
    if (owner == selectedTrackOwner) {
        const Track* track = ws.selectedTrack();
        if (track == nullptr)
            return;
        owner = track->id;
    }
    // Needs the previous value as well as the new one, so that the button actions below act on a
    // press and not on each message a held button sends.
    const bool press = isMidiButtonPress(event.note, event.value, previous);
    const Song& song = ws.documentSession.document();
    const bool channelExists = song.hasChannel(owner);
    switch (link.target.action) {
    case MidiLearnAction::mute:
    case MidiLearnAction::solo: {
        if (!press || !ws.canEdit() || !channelExists)
            return;
        const MixerChannelState state = mixerChannelState(song, owner);
        // The new state is the opposite of the song's, not the button's own value, so pressing
        // again undoes it. A track's solo goes through changeMix, while a bus or return uses the
        // listening solo. Solo on any other kind of channel does nothing.
        if (link.target.action == MidiLearnAction::mute) {
            ws.changeMix(owner, static_cast<int>(MixParameter::Mute), state.mute ? 0.0 : 1.0);
        } else if (state.kind == MixerChannelState::Kind::Track) {
            ws.changeMix(owner, static_cast<int>(MixParameter::Solo), state.solo ? 0.0 : 1.0);
        } else if (state.kind == MixerChannelState::Kind::Bus || state.kind == MixerChannelState::Kind::Return) {
            ws.toggleRoutingSolo(owner);
        }
        return;
    }
    case MidiLearnAction::pluginParameter: {
        if (!ws.canEdit() || song.findPluginSlot(owner, link.target.plugin) == nullptr)
            return;
        // The plug-in hears the value at once, and the edit is noted for saving only if it
        // accepted it.
        if (!ws.engine.setPluginParameter(owner, link.target.plugin, link.target.parameter,
                                          midiParameterValue(event.value))) {
            ws.showStatus(utf8(link.target.label) + ": the plug-in is bypassed or not loaded.");
            return;
        }
        const std::uint64_t session = ws.documentSession.identity();
        // One entry per plug-in slot, not per parameter, because finishing captures the plug-in's
        // whole state. Turning three knobs of one plug-in therefore waits for the last of them and
        // is saved together.
        auto& pending = ws.pendingPluginParameterEdits;
        const auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& entry) {
            return entry.owner == owner && entry.plugin == link.target.plugin;
        });
        if (found != pending.end()) {
            found->sessionId = session;
            found->lastMoveAt = now;
        } else {
            pending.push_back({owner, link.target.plugin, session, now});
        }
        return;
    }
    case MidiLearnAction::tempo:
        if (!ws.canEdit())
            return;
        // Only the readout moves for now; the song's tempo changes once the knob rests, in
        // finishMidiLearnGestures. The readout is set without notification, so it does not act as
        // if the user had edited it.
        ws.pendingTempo = midiTempoValue(event.value);
        ws.pendingTempoAt = now;
        ws.tempoReadout.setValue(*ws.pendingTempo, juce::dontSendNotification);
        return;
    case MidiLearnAction::play:
        if (press)
            ws.togglePlayback();
        return;
    case MidiLearnAction::stop:
        if (press)
            ws.stopTransport();
        return;
    case MidiLearnAction::record:
        if (press)
            ws.startOrStopRecording();
        return;
    // Unlike play, stop and record, this also asks canEdit before it acts.
    case MidiLearnAction::loop:
        if (press && ws.canEdit())
            ws.toggleTimelineLoop();
        return;
    case MidiLearnAction::metronome:
        if (!press)
            return;
        ws.metronomeOn = !ws.metronomeOn;
        // The toggle is updated silently and the engine is told directly, so the change is made
        // once.
        ws.controls->clickToggle.setToggleState(ws.metronomeOn, juce::dontSendNotification);
        ws.engine.setMetronomeEnabled(ws.metronomeOn);
        return;
    case MidiLearnAction::volume:
    case MidiLearnAction::pan:
        break;
    }

    // A level or pan move: played live, committed once it rests.
    if (!ws.canEdit() || !channelExists)
        return;
    // Gestures are kept per channel, so volume and pan moved together on one channel share an
    // entry and are committed together.
    auto& gestures = ws.midiControllerGestures;
    auto gesture = std::find_if(gestures.begin(), gestures.end(), [&](const auto& g) { return g.owner == owner; });
    if (gesture != gestures.end()
        && !ws.documentSession.renewMixGestureContext(gesture->context, owner, gesture->base)) {
        gestures.erase(gesture); // the channel changed under the move: start again from now
        gesture = gestures.end();
    }
    const bool fresh = gesture == gestures.end();
    // A new move starts from the song's present state, and a running one keeps the state it began
    // with. Mute and solo come from here too, so the live update below does not alter them.
    const MixerChannelState base = fresh ? mixerChannelState(song, owner) : gesture->base;
    const std::string ownerName = ws.midiLinkOwnerName(owner);
    // Locks are tested when a move starts; a running one is checked by renewing its context above.
    if (fresh && (base.locked || song.hasLockedSection())) {
        ws.showStatus(utf8(ownerName) + " is locked, so the controller cannot change it.");
        return;
    }
    // Tested before a gesture is added, so a refused move leaves nothing behind to commit. It is
    // tested for each value, since volume and pan may be automated separately.
    const bool volume = link.target.action == MidiLearnAction::volume;
    if (readAutomated(base, volume ? AutomationTarget::Volume : AutomationTarget::Pan)) {
        ws.showStatus(utf8(ownerName)
                      + ": Read automation controls this. Turn the lane's Read mode off to use the controller.");
        return;
    }
    if (fresh) {
        Workspace::MidiControllerGesture added;
        added.owner = owner;
        added.base = base;
        added.context = ws.documentSession.beginEdit();
        // Both values start from the channel's own, because the engine call below sends both.
        // Moving just the volume must send the existing pan unchanged.
        added.level = base.gain;
        added.pan = base.pan;
        gestures.push_back(std::move(added));
        // Adding to the list may invalidate iterators, so the new entry is looked up again.
        gesture = std::prev(gestures.end());
    }
    const bool track = base.kind == MixerChannelState::Kind::Track;
    if (volume) {
        // The limit passed is 1.0 for a track and 2.0 for any other channel. The flag records that
        // the level was really moved, so that an untouched value is not committed.
        gesture->level = midiVolumeValue(event.value, track ? 1.0f : 2.0f);
        gesture->levelSet = true;
    } else {
        gesture->pan = midiPanValue(event.value);
        gesture->panSet = true;
    }
    gesture->lastMoveAt = now;
    ws.engine.setTrackMix(owner, gesture->level, gesture->pan, base.mute, base.solo);
    // The level and pan sliders show the selected track, so they follow the controller just when
    // it moves that one. They are set silently to avoid a second edit.
    if (const Track* selected = ws.selectedTrack(); selected != nullptr && selected->id == owner) {
        auto& slider = volume ? ws.controls->levelSlider : ws.controls->panSlider;
        slider.setValue(volume ? gesture->level : gesture->pan, juce::dontSendNotification);
    }
    if (ws.mixer != nullptr)
        ws.mixer->requestRefresh();
}

// ---- finishing ----------------------------------------------------------------------------

void Workspace::finishMidiLearnGestures(bool force)
{
    const std::uint32_t now = midiLinkClock();
    if (midiLearning && now - midiLearnStartedAt >= learnTimeoutMs)
        cancelMidiLearn("MIDI learn stopped: no controller moved. Check the device in Audio / MIDI settings and try "
                        "again.");
    // When the document was saved under a new name or replaced, its links are given the new key
    // before anything else uses them. A pending save takes the same path, which is how a failed
    // write is tried again.
    const bool follows = bindingFollows(midiLinksBinding, documentSession.projectPath(), documentSession.identity());
    if ((!follows && rekeyMidiLinks(midiLinks, midiLinksBinding, midiLinkProjectKey(), documentSession.identity()))
        || midiLinksSavePending)
        applyMidiLinks();

    // The index advances only past a gesture that is still moving. Erasing a finished one brings
    // the next into its place.
    for (std::size_t i = 0; i < midiControllerGestures.size();) {
        if (!force && now - midiControllerGestures[i].lastMoveAt < restingMs) {
            ++i;
            continue;
        }
        // Taken out before the work starts, so code called from here no longer sees the channel as
        // being moved and a failure is not repeated at the next call.
        MidiControllerGesture gesture = std::move(midiControllerGestures[i]);
        midiControllerGestures.erase(midiControllerGestures.begin() + static_cast<std::ptrdiff_t>(i));
        runGuarded([&] {
            if (!canEdit() || !documentSession.renewMixGestureContext(gesture.context, gesture.owner, gesture.base))
                return;
            // Open plug-in edits are saved first. If they cannot be, the mix change is given up
            // with a message.
            if (!pluginEdits.commit())
                throw std::runtime_error("Apply plug-in edits before changing the mix from a controller.");
            // Saving plug-in edits may have changed the song.
            if (!documentSession.renewMixGestureContext(gesture.context, gesture.owner, gesture.base))
                return;
            Song copy = documentSession.document();
            bool changed = false;
            if (gesture.levelSet)
                changed =
                    setMixerValue(copy, mixerChannelState(copy, gesture.owner), MixParameter::Gain, gesture.level);
            // The new value is set before "changed" is read, so a pan move is applied even when
            // the level has already changed. With the operands the other way round, the pan would
            // be lost.
            if (gesture.panSet)
                changed = setMixerValue(copy, mixerChannelState(copy, gesture.owner), MixParameter::Pan, gesture.pan)
                    || changed;
            // A fader brought back to where it began changes nothing and so adds no undo step.
            if (changed) {
                documentSession.commit(std::move(copy), gesture.context, "");
                updateEngine();
            }
        });
        // Runs whether or not the change was committed. After a refusal it takes the engine from
        // the level played live back to the song's own.
        try {
            const MixerChannelState state = mixerChannelState(documentSession.document(), gesture.owner);
            engine.setTrackMix(gesture.owner, state.gain, state.pan, state.mute, state.solo);
        } catch (const std::exception&) {
            // The channel is gone; nothing plays it any more.
        }
        refresh();
    }

    for (std::size_t i = 0; i < pendingPluginParameterEdits.size();) {
        const auto& entry = pendingPluginParameterEdits[i];
        // Without force, this also waits until the workspace is idle, so an edit can stay here
        // longer than the rest period.
        if (!force && (now - entry.lastMoveAt < restingMs || !isIdle())) {
            ++i;
            continue;
        }
        // A copy, because the reference above is invalid once its entry is erased.
        const PendingPluginParameterEdit finished = entry;
        pendingPluginParameterEdits.erase(pendingPluginParameterEdits.begin() + static_cast<std::ptrdiff_t>(i));
        // An edit made in another document is dropped, since its owner and plug-in ids belong to
        // that one.
        if (finished.sessionId != documentSession.identity() || !canEdit())
            continue;
        runGuarded([&] {
            // Reads the state back from the running plug-in, so the song stores what it really
            // holds after the moves and not the controller values.
            const PluginState state = engine.captureLivePluginPreset(finished.owner, finished.plugin);
            if (commitPluginEditorState(documentSession, finished.sessionId, finished.owner, finished.plugin, state))
                refresh();
        });
    }

    // A busy job holds this back even with force, and the value then stays pending for a later
    // call.
    if (pendingTempo.has_value() && (force || now - pendingTempoAt >= restingMs) && !jobs.isBusy()) {
        const double bpm = *pendingTempo;
        // Cleared before it is applied, so a tempo that cannot be applied is reported once and not
        // tried again at each call.
        pendingTempo.reset();
        runGuarded([&] { applyTempo(bpm); });
    }
}

// ---- the window ---------------------------------------------------------------------------

void Workspace::showMidiControllerLinks()
{
    // One links window at a time: asking again brings the open one to the front.
    if (auto* window = midiLinksWindow.getComponent()) {
        window->toFront(true);
        return;
    }
    // Nothing here owns the window. It deletes itself after closing, or closeEditorWindows deletes
    // it, and the pointer kept below is then null.
    auto* window = new MidiLinksWindow();
    window->setLookAndFeel(&theme);
    window->setUsingNativeTitleBar(true);
    // The window owns the panel and takes its size from it, which is why this comes before the
    // window is centred by its width and height.
    window->setContentOwned(new MidiLinksPanel(*this, *midiLinksPort), true);
    window->setResizable(true, false);
    window->setResizeLimits(460, 300, 1200, 900);
    window->centreAroundComponent(this, window->getWidth(), window->getHeight());
    window->setVisible(true);
    midiLinksWindow = window;
}

} // namespace velmora::desktop
