/*
 * Lists the song's channels, one row each, tracks first and then buses and returns, and turns a
 * click on a row into a menu of routing changes. Building the menu also fills a flat list of
 * actions, and the number the menu hands back picks the action to run. Song changes go through
 * shell.edit, while listening solo goes through a hook. The menu and the level dialog are
 * asynchronous, so they carry the channel id, copies of the sends and the document session
 * identity instead of a row number. The owner calls sync to bring the list and the solo notice up
 * to date.
 */
#include "desktop/panels/mixer/routing_editor.h"

#include <algorithm>
#include <cmath>

#include "desktop/panels/panel_drawing.h"
#include "desktop/panels/panel_fields.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "document/routing/routing_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "plugins/limiter_input_gain.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// The OR sets the alpha byte, so the colour is opaque whatever the palette value holds there.
juce::Colour paletteColour(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// The result points into song.routingNodes, so it must not be kept across a change to that vector.
// Null means that no bus or return has the id, which is also the answer for a track's id.
const RoutingNode* findNode(const Song& song, const std::string& id)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

// Converts a linear gain to decibels with one decimal: 0.25 gives 20 * log10(0.25), shown as
// -12.0. Zero and negative gains take the floor directly, because the logarithm has no finite
// value there.
juce::String levelDb(float level, double floor)
{
    const double db = level > 0.0f ? std::max(20.0 * std::log10(static_cast<double>(level)), floor) : floor;
    return juce::String(db, 1);
}

} // namespace

// Each send adds its destination, level and flags, so a post-fader send at gain 0.25 to "Verb"
// reads "Verb -12.0 dB [post]". A target id that matches neither a node nor a track is still
// listed, as a missing destination.
juce::String routingSendsText(const Song& song, const std::vector<Send>& sends)
{
    if (sends.empty())
        return "No sends";
    juce::String text;
    for (const Send& send : sends) {
        juce::String name = "Missing destination";
        if (const RoutingNode* node = findNode(song, send.targetId))
            name = node->name;
        if (const Track* track = song.findTrack(send.targetId))
            name = track->name;
        text << name << " " << levelDb(send.gain, -100.0) << " dB" << (send.sidechain ? " [SC]" : "")
             << (send.preFader ? " [pre]" : " [post]") << (send.enabled ? "" : " [off]") << "  ";
    }
    return text;
}

RoutingEditor::RoutingEditor(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Routing");
    soloLabel.setComponentID("routing.solo-status");
    soloLabel.setName("Solo audition status");
    // The text holds a dash as raw UTF-8 bytes, so it has to be decoded explicitly.
    soloLabel.setText(
        juce::String::fromUTF8("Solo audition active \xe2\x80\x94 temporary listening only.\nNot saved or "
                               "included in exports or bounces."),
        juce::dontSendNotification);
    soloLabel.setMinimumHorizontalScale(1.0f);
    setThemeColour(soloLabel, juce::Label::textColourId, 12);
    // Added without being made visible: the notice stays hidden until sync finds a solo in the
    // engine.
    addChildComponent(soloLabel);

    channelList.setName("Routing channels");
    channelList.setModel(this);
    channelList.setRowHeight(rowHeight);
    setThemeColour(channelList, juce::ListBox::backgroundColourId, 0);
    addAndMakeVisible(busButton);
    addAndMakeVisible(returnButton);
    addAndMakeVisible(channelList);
    busButton.onClick = [this] { addNode(false); };
    returnButton.onClick = [this] { addNode(true); };
}

RoutingEditor::~RoutingEditor()
{
    // The list holds a plain pointer to this editor as its model, so it is cleared before the
    // editor goes away.
    channelList.setModel(nullptr);
}

void RoutingEditor::addNode(bool isReturn)
{
    shell.edit([isReturn](Song& song) {
        // The number counts buses and returns together: a bus added to an empty list and then a
        // return are given "Bus 1" and "Return 2".
        const std::string name = (isReturn ? "Return " : "Bus ") + std::to_string(song.routingNodes.size() + 1);
        // The returned id finds the new node again below, so the code does not depend on where it
        // was inserted.
        const std::string id = addBusOrReturn(
            song, static_cast<std::int32_t>(isReturn ? RoutingNodeKind::Return : RoutingNodeKind::Bus), name);
        if (!isReturn)
            return;
        // A new return starts as a fully wet reverb.
        for (RoutingNode& node : song.routingNodes)
            if (node.id == id)
                node.effects.push_back(stockEffectPresetText("reverb", {{"mix", 1.0}}));
    });
}

// When the hook is set its answer is final; the engine's solo list is searched only without it.
bool RoutingEditor::isSoloed(const std::string& nodeId) const
{
    if (const auto& hook = shell.mixerJoins().isRoutingSoloed)
        return hook(nodeId);
    const auto ids = shell.mixerEngine().soloAudition();
    return std::find(ids.begin(), ids.end(), nodeId) != ids.end();
}

void RoutingEditor::sync()
{
    const bool soloing = !shell.mixerEngine().soloAudition().empty();
    // Showing the label does not lay out this component again, so resized is called by hand, and
    // only on a change. Visibility must be set first, because resized reads it to reserve the
    // space.
    if (soloing != soloLabel.isVisible()) {
        soloLabel.setVisible(soloing);
        resized();
    }
    channelList.updateContent();
    // Names, outputs or sends can change while the row count stays the same, so the rows are
    // always redrawn.
    channelList.repaint();
}

// Rows are positions: with 3 tracks and 2 nodes, rows 0 to 2 are tracks and rows 3 and 4 are
// nodes. Painting and buildMenu rely on the same order.
int RoutingEditor::getNumRows()
{
    const Song& song = shell.currentSong();
    return static_cast<int>(song.tracks.size() + song.routingNodes.size());
}

void RoutingEditor::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const Song& song = shell.currentSong();
    const int tracks = static_cast<int>(song.tracks.size());
    // The list may ask for a row that the song no longer has, so the index is checked before
    // either vector is read.
    if (row < 0 || row >= getNumRows())
        return;
    g.fillAll(selected ? paletteColour(8).withAlpha(0.3f) : paletteColour(row % 2 == 0 ? 0 : 1));
    const Track* track = row < tracks ? &song.tracks[static_cast<std::size_t>(row)] : nullptr;
    // Exactly one of track and node is set from here on. With 3 tracks, row 4 is node 1.
    const RoutingNode* node = track == nullptr ? &song.routingNodes[static_cast<std::size_t>(row - tracks)] : nullptr;
    const std::string& name = track != nullptr ? track->name : node->name;
    const std::string& output = track != nullptr ? track->outputId : node->outputId;
    const std::vector<Send>& sends = track != nullptr ? track->sends : node->sends;

    drawPanelText(g, juce::String(name), {8, 0, 190, height}, 12.0f);
    // Any output id that matches no bus or return is shown as the master, the empty id included.
    juce::String outputName = "Master";
    if (const RoutingNode* target = findNode(song, output))
        outputName = target->name;
    g.setColour(paletteColour(5));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText("Output: " + outputName, {204, 0, 200, height}, juce::Justification::centredLeft, 1);
    g.setFont(juce::Font(11.0f));
    g.drawFittedText(routingSendsText(song, sends), {410, 0, width - 420, height}, juce::Justification::centredLeft, 1);
    if (node != nullptr && isSoloed(node->id))
        drawPanelText(g, "LISTEN SOLO", {std::max(0, width - 110), 0, 104, height}, 10.0f);
}

// Returns the menu together with the channel id and the actions its items stand for, or nothing
// for a row out of range. The channel itself is left out of its own destinations.
std::optional<RoutingEditor::Menu> RoutingEditor::buildMenu(int row) const
{
    const Song& song = shell.currentSong();
    const int tracks = static_cast<int>(song.tracks.size());
    if (row < 0 || row >= tracks + static_cast<int>(song.routingNodes.size()))
        return std::nullopt;
    const bool isNode = row >= tracks;
    Menu result;
    result.channelId = isNode ? song.routingNodes[static_cast<std::size_t>(row - tracks)].id
                              : song.tracks[static_cast<std::size_t>(row)].id;
    const std::vector<Send> sends = isNode ? song.routingNodes[static_cast<std::size_t>(row - tracks)].sends
                                           : song.tracks[static_cast<std::size_t>(row)].sends;
    auto& actions = result.actions;
    // The action is stored first, so the new size is the item's id: ids start at 1, leaving 0 for
    // a dismissed menu. Submenus share the count, which keeps ids unique across the whole menu.
    auto add = [&actions](juce::PopupMenu& menu, const juce::String& text, RoutingMenuAction action) {
        actions.push_back(std::move(action));
        menu.addItem(static_cast<int>(actions.size()), text);
    };
    juce::PopupMenu& menu = result.menu;
    if (isNode)
        add(menu,
            isSoloed(result.channelId) ? "Clear listening Solo (not saved/exported)"
                                       : "Listen Solo (not saved/exported)",
            {9, result.channelId, std::nullopt});
    // An empty target stands for the master. This item has id 2 for a bus or return, after the
    // solo item, and id 1 for a track.
    add(menu, "Output to master", {0, {}, std::nullopt});
    for (const RoutingNode& node : song.routingNodes) {
        if (node.id == result.channelId)
            continue;
        // The submenu is passed by value, so it has to be filled before it is added.
        juce::PopupMenu sub;
        add(sub, "Use as output", {0, node.id, std::nullopt});
        add(sub, "Add post-fader send", {1, node.id, std::nullopt});
        add(sub, "Add pre-fader send", {2, node.id, std::nullopt});
        menu.addSubMenu(juce::String(node.name), sub);
    }
    // Unlike outputs and ordinary sends, which are offered only towards buses and returns, a
    // sidechain send may also target another track.
    juce::PopupMenu sidechain;
    for (const Track& track : song.tracks)
        if (track.id != result.channelId)
            add(sidechain, juce::String(track.name), {3, track.id, std::nullopt});
    for (const RoutingNode& node : song.routingNodes)
        if (node.id != result.channelId)
            add(sidechain, juce::String(node.name), {3, node.id, std::nullopt});
    menu.addSubMenu("Sidechain detector only", sidechain);
    for (std::size_t i = 0; i < sends.size(); ++i) {
        const Send& send = sends[i];
        juce::PopupMenu sub;
        // Each of these actions keeps a copy of the send as it was when the menu was built, and
        // the later edit starts from that copy.
        add(sub, "Edit send level", {4, send.targetId, send});
        add(sub, send.enabled ? "Disable" : "Enable", {5, send.targetId, send});
        add(sub, send.preFader ? "Switch to post-fader" : "Switch to pre-fader", {8, send.targetId, send});
        add(sub, "Remove send", {6, send.targetId, send});
        menu.addSubMenu("Send " + juce::String(static_cast<int>(i) + 1), sub);
    }
    if (isNode)
        add(menu, "Remove bus / return", {7, result.channelId, std::nullopt});
    return result;
}

void RoutingEditor::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    if (!shell.canEdit())
        return;
    auto built = buildMenu(row);
    if (!built)
        return;
    const std::uint64_t session = shell.documentSessionIdentity();
    built->menu.setLookAndFeel(&shell.lookAndFeel());
    juce::Component::SafePointer<RoutingEditor> self(this);
    // The menu opens at the clicked row, or at the whole list if that row has no component on
    // screen.
    auto options = juce::PopupMenu::Options().withTargetComponent(&channelList);
    if (auto* rowComponent = channelList.getComponentForRowNumber(row))
        options = options.withTargetScreenArea(rowComponent->getScreenBounds());
    // The callback runs after this function has returned, so it owns copies of the id and actions.
    // The safe pointer turns null if the editor is deleted while the menu is open.
    built->menu.showMenuAsync(options, [self, channelId = built->channelId, actions = built->actions, session](int r) {
        if (self != nullptr)
            self->performAction(channelId, actions, session, r);
    });
}

void RoutingEditor::performAction(const std::string& channelId, const std::vector<RoutingMenuAction>& actions,
                                  std::uint64_t sessionIdentity, int r)
{
    // Zero means dismissed, and the sign is tested before the cast to an unsigned type. A
    // different session means another document is open, whose channels these ids were not taken
    // from.
    if (r <= 0 || static_cast<std::size_t>(r) > actions.size() || shell.documentSessionIdentity() != sessionIdentity)
        return;
    // Result 1 is the first action, hence the subtraction.
    const RoutingMenuAction action = actions[static_cast<std::size_t>(r - 1)];
    switch (action.kind) {
    // Solo is a listening state, so it bypasses shell.edit; without a hook the choice does
    // nothing.
    case 9:
        if (const auto& hook = shell.mixerJoins().toggleRoutingSolo)
            hook(channelId);
        return;
    case 4:
        if (action.send)
            showSendLevelDialog(channelId, *action.send);
        return;
    default:
        break;
    }
    shell.edit([channelId, action](Song& song) {
        switch (action.kind) {
        case 0:
            setChannelOutput(song, channelId, action.target);
            break;
        case 1:
            // New sends start at gain 0.25, about -12 dB. The two flags are pre-fader and
            // sidechain, in that order.
            addSend(song, channelId, action.target, 0.25f, false, false);
            break;
        case 2:
            addSend(song, channelId, action.target, 0.25f, true, false);
            break;
        case 3:
            // A sidechain send starts at full level, 0 dB, and pre-fader.
            addSend(song, channelId, action.target, 1.0f, true, true);
            break;
        case 5: {
            // The flag is flipped from the copy the menu label was made from, so the result
            // matches the wording the user picked.
            Send edited = *action.send;
            edited.enabled = !edited.enabled;
            editTrackSend(song, channelId, *action.send, edited);
            break;
        }
        case 6:
            // Removal goes by the send's own id, not its target.
            removeSend(song, channelId, action.send->id);
            break;
        case 7:
            removeBusOrReturn(song, channelId);
            break;
        case 8: {
            Send edited = *action.send;
            edited.preFader = !edited.preFader;
            editTrackSend(song, channelId, *action.send, edited);
            break;
        }
        default:
            break;
        }
    });
}

void RoutingEditor::showSendLevelDialog(const std::string& channelId, const Send& send)
{
    auto* box = new juce::AlertWindow("Send level", "Enter gain in dB (-60 to +6). -60 silences the send.",
                                      juce::MessageBoxIconType::NoIcon);
    // The floor equals the lowest value the field accepts, so a silent send is shown as -60.0 and
    // not as a number out of range. The text is kept to detect an untouched field.
    const juce::String shown = levelDb(send.gain, -60.0);
    box->addTextEditor("gain", shown, {});
    box->addButton("Apply", 1);
    box->addButton("Cancel", 0);
    box->setLookAndFeel(&shell.lookAndFeel());
    const std::uint64_t session = shell.documentSessionIdentity();
    juce::Component::SafePointer<RoutingEditor> self(this);
    juce::Component::SafePointer<juce::AlertWindow> safeBox(box);
    focusFieldsFirst(*box);
    // The last argument makes JUCE delete the box once it is dismissed, so nothing here frees it.
    box->enterModalState(
        true, juce::ModalCallbackFunction::create([self, safeBox, channelId, send, shown, session](int result) {
            // The null checks must come first, since the session test reads through self.
            if (result != 1 || self == nullptr || safeBox == nullptr
                || self->shell.documentSessionIdentity() != session)
                return;
            const juce::String text = safeBox->getTextEditorContents("gain");
            // An untouched field keeps levels the dB text cannot show exactly.
            if (text == shown)
                return;
            WorkspaceShell& host = self->shell;
            host.runGuarded([&host, text, channelId, send] {
                const double db = parseNumberField(text, "send level", -60.0, 6.0);
                Send edited = send;
                // The bottom of the range becomes exactly zero, where the formula would leave
                // 0.001. Above it, -6 dB gives about 0.501.
                edited.gain = db <= -60.0 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
                host.edit([channelId, send, edited](Song& song) { editTrackSend(song, channelId, send, edited); });
            });
        }),
        true);
}

void RoutingEditor::paint(juce::Graphics& g)
{
    g.fillAll(paletteColour(0));
    // The heading starts at 234, clear of the return button, which ends at 220.
    drawPanelText(g, "ROUTING / Select a channel to edit its output and sends", {234, 10, getWidth() - 246, 24}, 12.0f);
}

void RoutingEditor::resized()
{
    busButton.setBounds(12, 8, 100, 28);
    returnButton.setBounds(120, 8, 100, 28);
    soloLabel.setBounds(12, 40, std::max(0, getWidth() - 24), 36);
    // The list starts at 48, or at 84 while the solo notice is visible, which ends at 76.
    const int labelSpace = soloLabel.isVisible() ? 36 : 0;
    channelList.setBounds(0, 48 + labelSpace, getWidth(), std::max(0, getHeight() - 48 - labelSpace));
    channelList.updateContent();
    channelList.repaint();
}

} // namespace velmora::desktop
