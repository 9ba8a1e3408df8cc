/*
 * Shows the list of MIDI controller links and lets the user learn new ones or remove old ones. The
 * panel holds no links itself: rows are read from the host by index each time, and removals hand
 * the host a whole new list. Access to the host goes through a check that the workspace still
 * exists, because the panel and its open menus can outlast it. Learning starts from a menu of
 * targets, with a second menu for plug-in parameters, and both are shown asynchronously. The
 * host's owner is expected to call refresh after the links or the learning state change, as the
 * panel does not poll.
 */
#include "desktop/workflow/midi_links_panel.h"

#include <set>

#include "model/song.h"
#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Names and labels are held as UTF-8 bytes, which need fromUTF8 because the plain juce::String
// constructor expects ASCII.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Makes "volume" into "Volume" for a menu item; an empty name stays empty. The channel actions
// need it because their names in the table are lower case.
juce::String capitalised(const std::string& name)
{
    const juce::String text = utf8(name);
    return text.substring(0, 1).toUpperCase() + text.substring(1);
}

// The order here is the order of the items in each track's submenu.
constexpr MidiLearnAction channelActions[] = {MidiLearnAction::volume, MidiLearnAction::pan, MidiLearnAction::mute,
                                              MidiLearnAction::solo};

} // namespace

MidiLinksPanel::MidiLinksPanel(juce::Component& workspace_, MidiLinksHost& host_) : workspace(&workspace_), host(host_)
{
    titleLabel.setText("MIDI controller links", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    titleLabel.setComponentID("midi-links.title");
    helpLabel.setText("Right-click a fader, pan or the tempo display and choose Learn MIDI controller, then move a "
                      "knob, fader or button. Links are saved on this computer, not in projects. A link to a track "
                      "or plug-in works in the project it was learned in.",
                      juce::dontSendNotification);
    helpLabel.setFont(juce::Font(12.0f));
    helpLabel.setJustificationType(juce::Justification::topLeft);
    helpLabel.setComponentID("midi-links.help");
    setThemeColour(titleLabel, juce::Label::textColourId, 5);
    setThemeColour(helpLabel, juce::Label::textColourId, 5);

    // The panel is the list's own model, so the list calls back into it for row counts, painting
    // and selection changes. The destructor has to undo this.
    linkList.setModel(this);
    linkList.setRowHeight(26);
    linkList.setMultipleSelectionEnabled(true);
    linkList.setTitle("MIDI controller links");
    linkList.setComponentID("midi-links.list");
    linkList.setTooltip("Every MIDI controller link on this computer. Select links to remove them.");

    const auto button = [](juce::TextButton& b, const char* text, const char* id, const char* tip) {
        b.setButtonText(text);
        b.setComponentID(id);
        b.setTooltip(tip);
    };
    button(learnButton, "Learn...", "midi-links.learn", "Choose what a knob, fader or button controls, then move it.");
    button(removeSelectedButton, "Remove selected", "midi-links.remove-selected",
           "Remove the selected links. The hardware then plays into tracks again.");
    button(removeAllButton, "Remove all", "midi-links.remove-all",
           "Remove every MIDI controller link on this computer.");
    learnButton.setTitle("Learn");
    removeSelectedButton.setTitle("Remove selected");
    removeAllButton.setTitle("Remove all");
    // Keyboard focus visits the Learn button first, although the list is laid out above it, and
    // then goes on to the two remove buttons.
    learnButton.setExplicitFocusOrder(1);
    linkList.setExplicitFocusOrder(2);
    removeSelectedButton.setExplicitFocusOrder(3);
    removeAllButton.setExplicitFocusOrder(4);
    removeSelectedButton.setEnabled(false);
    learnButton.onClick = [this] { showTargetMenu(); };
    removeSelectedButton.onClick = [this] { removeSelected(); };
    removeAllButton.onClick = [this] { removeAll(); };

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &titleLabel, &helpLabel, &linkList, &learnButton, &removeSelectedButton, &removeAllButton})
        addAndMakeVisible(child);
    // Setting the size runs resized, so it comes after the children are added. The first refresh
    // then fills the list and sets the button states.
    setSize(620, 420);
    refresh();
}

MidiLinksPanel::~MidiLinksPanel()
{
    // The list box is a member and is destroyed after this body, so it must let go of the model
    // before the panel's own parts disappear.
    linkList.setModel(nullptr);
}

// The host reference cannot show whether its object still exists, so the workspace pointer is
// tested in its place. Call this anew in each handler and do not keep the result, since the
// workspace may go between two events.
MidiLinksHost* MidiLinksPanel::liveHost() const
{
    return workspace != nullptr ? &host : nullptr;
}

// Call after the links or the learning state change. The content is updated first because a
// shorter list can drop selected rows, and the remove button depends on what is still selected.
void MidiLinksPanel::refresh()
{
    linkList.updateContent();
    const MidiLinksHost* h = liveHost();
    learnButton.setButtonText(h != nullptr && h->isMidiLearning() ? "Waiting for a control..." : "Learn...");
    removeSelectedButton.setEnabled(linkList.getNumSelectedRows() > 0);
    repaint();
}

int MidiLinksPanel::getNumRows()
{
    const MidiLinksHost* h = liveHost();
    // Without a host the list is simply empty, so no row is left to ask for.
    return h != nullptr ? static_cast<int>(h->midiLinkList().size()) : 0;
}

juce::String MidiLinksPanel::rowLabelText(int row) const
{
    const MidiLinksHost* h = liveHost();
    // The index is checked on each call because the list box may ask about a row after the host's
    // list has become shorter. The negative test comes before the cast, which would turn -1 into a
    // huge index.
    if (h == nullptr || row < 0 || row >= static_cast<int>(h->midiLinkList().size()))
        return {};
    const MidiLink& link = h->midiLinkList()[static_cast<std::size_t>(row)];
    const juce::String label = utf8(link.target.label);
    // The suffix marks a link that is kept but does not act in the open project, so the user can
    // still find and remove it.
    return h->midiLinkAppliesHere(link) ? label : label + " (other project)";
}

// Uses the same test as the label text, so the different colour and the "other project" suffix
// appear together.
int MidiLinksPanel::rowLabelPaletteEntry(int row) const
{
    const MidiLinksHost* h = liveHost();
    if (h == nullptr || row < 0 || row >= static_cast<int>(h->midiLinkList().size()))
        return 5;
    return h->midiLinkAppliesHere(h->midiLinkList()[static_cast<std::size_t>(row)]) ? 5 : 6;
}

void MidiLinksPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const MidiLinksHost* h = liveHost();
    // JUCE may ask for rows past the end of the list to be painted; those are left blank.
    if (h == nullptr || row < 0 || row >= static_cast<int>(h->midiLinkList().size()))
        return;
    if (selected)
        g.fillAll(themeColour(11).withAlpha(0.25f));
    const MidiLink& link = h->midiLinkList()[static_cast<std::size_t>(row)];
    g.setFont(juce::Font(13.0f));
    g.setColour(themeColour(5));
    // The row is split into two halves, control on the left and target on the right. At a width of
    // 600 the left text covers 8 to 296 and the right one 300 to 592, and text that does not fit
    // ends in an ellipsis.
    g.drawText(utf8(midiLinkText(link)), 8, 0, width / 2 - 12, height, juce::Justification::centredLeft, true);
    g.setColour(themeColour(static_cast<std::size_t>(rowLabelPaletteEntry(row))));
    g.drawText(rowLabelText(row), width / 2, 0, width / 2 - 8, height, juce::Justification::centredLeft, true);
}

void MidiLinksPanel::selectedRowsChanged(int)
{
    removeSelectedButton.setEnabled(linkList.getNumSelectedRows() > 0);
}

// Supplies the row's name for screen readers, joining both painted columns into one text.
juce::String MidiLinksPanel::getNameForRow(int row)
{
    const MidiLinksHost* h = liveHost();
    if (h == nullptr || row < 0 || row >= static_cast<int>(h->midiLinkList().size()))
        return {};
    return utf8(midiLinkText(h->midiLinkList()[static_cast<std::size_t>(row)])) + ", " + rowLabelText(row);
}

void MidiLinksPanel::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(0));
}

// Fixed strips are cut from the top and bottom, and the list takes what is left. At the initial
// 620 by 420 the margin leaves 592 by 392, and the list gets 392 - 24 - 52 - 30 - 8 = 278 pixels,
// a little over ten rows.
void MidiLinksPanel::resized()
{
    auto area = getLocalBounds().reduced(14);
    titleLabel.setBounds(area.removeFromTop(24));
    helpLabel.setBounds(area.removeFromTop(52));
    auto row = area.removeFromBottom(30);
    learnButton.setBounds(row.removeFromLeft(190));
    row.removeFromLeft(8);
    removeSelectedButton.setBounds(row.removeFromLeft(140));
    row.removeFromLeft(8);
    removeAllButton.setBounds(row.removeFromLeft(110));
    area.removeFromBottom(8);
    linkList.setBounds(area);
}

// Builds the menu without showing it. The learn items depend only on the workspace and the host,
// so they still work if this panel is closed while the menu is open.
juce::PopupMenu MidiLinksPanel::createTargetMenu()
{
    juce::PopupMenu menu;
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return menu;
    juce::Component::SafePointer<juce::Component> guard = workspace;
    MidiLinksHost* hostPointer = &host;
    // Returns a callback for one action and owner. Both are captured by value because the item is
    // chosen later, when the song and its track identifiers may have changed, and the guard is
    // tested at that moment for the same reason.
    const auto learn = [guard, hostPointer](MidiLearnAction action, std::string owner) {
        return [guard, hostPointer, action, owner] {
            if (guard != nullptr)
                hostPointer->beginMidiLearn(hostPointer->makeMidiLearnTarget(action, owner, {}, {}, {}));
        };
    };
    menu.addSectionHeader("Learn a control for");
    // This marker stands for whichever track is selected, whereas the empty owner used for the
    // master items below means the master channel.
    const std::string selected(selectedTrackOwner);
    menu.addItem("Selected track volume", learn(MidiLearnAction::volume, selected));
    menu.addItem("Selected track pan", learn(MidiLearnAction::pan, selected));
    menu.addItem("Selected track mute", learn(MidiLearnAction::mute, selected));
    menu.addItem("Selected track solo", learn(MidiLearnAction::solo, selected));
    menu.addItem("Master volume", learn(MidiLearnAction::volume, {}));
    menu.addItem("Master pan", learn(MidiLearnAction::pan, {}));
    menu.addSeparator();
    for (const MidiLearnAction action : {MidiLearnAction::play, MidiLearnAction::stop, MidiLearnAction::record,
                                         MidiLearnAction::loop, MidiLearnAction::metronome, MidiLearnAction::tempo})
        menu.addItem(utf8(midiLearnActionName(action)), learn(action, {}));
    menu.addSeparator();
    const Song& song = h->midiLinkSong();
    juce::PopupMenu tracks;
    for (const Track& track : song.tracks) {
        juce::PopupMenu one;
        for (const MidiLearnAction action : channelActions)
            one.addItem(capitalised(midiLearnActionName(action)), learn(action, track.id));
        tracks.addSubMenu(utf8(track.name), one);
    }
    // Greyed out when the song has no tracks, so that it cannot open as an empty submenu.
    menu.addSubMenu("A specific track", tracks, !song.tracks.empty());
    // This item needs the panel itself, as the next menu is placed at its Learn button, so it
    // watches the panel and not just the workspace.
    juce::Component::SafePointer<MidiLinksPanel> self(this);
    menu.addItem("A plug-in parameter...", [self] {
        if (self != nullptr)
            self->showPluginMenu();
    });
    return menu;
}

// Lists the loaded plug-ins by channel: tracks first, then routing nodes, then the master.
// Choosing one does not start learning yet; it asks the host for a menu of that plug-in's
// parameters.
juce::PopupMenu MidiLinksPanel::createPluginMenu()
{
    juce::PopupMenu menu;
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return menu;
    juce::Component::SafePointer<MidiLinksPanel> self(this);
    const auto choose = [self](std::string owner, std::string slot) {
        return [self, owner, slot] {
            // The panel is tested before its host, since the second test already reads a member of
            // the panel.
            if (self != nullptr && self->liveHost() != nullptr)
                self->host.showPluginParameterLearnMenu(owner, slot, &self->learnButton);
        };
    };
    bool added = false;
    // Channels without plug-ins are left out. The flag records whether any channel was added, so
    // that an otherwise empty menu can say why.
    const auto addChannel = [&](const std::string& title, juce::PopupMenu sub) {
        if (sub.getNumItems() == 0)
            return;
        menu.addSubMenu(utf8(title), sub);
        added = true;
    };
    const Song& song = h->midiLinkSong();
    for (const Track& track : song.tracks) {
        juce::PopupMenu sub;
        if (track.instrument.has_value())
            sub.addItem(utf8(track.instrument->name) + " (instrument)", choose(track.id, track.instrument->id));
        for (const PluginState& effect : track.effects)
            sub.addItem(utf8(effect.name), choose(track.id, effect.id));
        addChannel(track.name, sub);
    }
    for (const RoutingNode& node : song.routingNodes) {
        juce::PopupMenu sub;
        for (const PluginState& effect : node.effects)
            sub.addItem(utf8(effect.name), choose(node.id, effect.id));
        addChannel(node.name, sub);
    }
    juce::PopupMenu master;
    for (const PluginState& effect : song.masterEffects)
        master.addItem(utf8(effect.name), choose({}, effect.id));
    addChannel("Master", master);
    // A disabled item explains the empty result; with no items at all, the menu would have nothing
    // to show.
    if (!added)
        menu.addItem("No instruments or effects are loaded", false, false, [] {});
    return menu;
}

void MidiLinksPanel::showTargetMenu()
{
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return;
    juce::PopupMenu menu = createTargetMenu();
    menu.setLookAndFeel(&h->midiLinkMenuLook());
    // Returns at once, before the user has chosen, which is why the item callbacks hold guarded
    // pointers and copies instead of local references.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&learnButton));
}

void MidiLinksPanel::showPluginMenu()
{
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return;
    juce::PopupMenu menu = createPluginMenu();
    menu.setLookAndFeel(&h->midiLinkMenuLook());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&learnButton));
}

// Rows and links share their indexes, so the links to keep are those whose index is not selected.
// With five links and rows 1 and 3 selected, 0, 2 and 4 stay in their order.
void MidiLinksPanel::removeSelected()
{
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return;
    const juce::SparseSet<int> rows = linkList.getSelectedRows();
    std::vector<MidiLink> kept;
    const auto& links = h->midiLinkList();
    for (std::size_t i = 0; i < links.size(); ++i)
        if (!rows.contains(static_cast<int>(i)))
            kept.push_back(links[i]);
    // The selection is cleared before the list shrinks. Otherwise the old row numbers would select
    // other links, and a second click could remove those.
    linkList.deselectAllRows();
    h->replaceMidiLinks(std::move(kept));
}

void MidiLinksPanel::removeAll()
{
    MidiLinksHost* h = liveHost();
    if (h == nullptr)
        return;
    linkList.deselectAllRows();
    h->replaceMidiLinks({});
}

// Can be called at any time; it does nothing when no learning is under way or the workspace has
// gone.
void MidiLinksPanel::cancelLearn()
{
    if (MidiLinksHost* h = liveHost(); h != nullptr && h->isMidiLearning())
        h->cancelMidiLearn();
}

} // namespace velmora::desktop
