/*
 * Keeps a row of channel strips, a master strip and a set of send controls in step with the
 * current song, and lays them out. A full update goes through sync(): it ends stale gestures,
 * compares two string keys with the stored ones, rebuilds just the part whose key changed, then
 * syncs every control and lays out the panel. If a control is held, sync() only sets
 * refreshPending; deferRefresh() later posts an async update, and handleAsyncUpdate() asks the
 * shell for a refresh once nothing is held. The timer path syncs and repaints existing controls
 * and never rebuilds them.
 */
#include "desktop/panels/mixer/mixer.h"

#include <algorithm>

#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/panels/panel_drawing.h"
#include "desktop/panels/mixer/send_controls.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

constexpr int headerHeight = 29;
constexpr int stripPitch = 174;
constexpr int stripWidth = 168;
constexpr int routingPanel = 7;

// The length prefix keeps neighbouring ids apart: "ab" then "c" gives "2:ab1:c", while "a" then
// "bc" gives "1:a2:bc". Plain joining would give "abc" for both, and a changed channel list could
// go unnoticed.
void appendToken(std::string& key, const std::string& text)
{
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

} // namespace

// Only ids and their order enter the key. Renaming a track, moving a fader or bypassing an insert
// leaves it unchanged, so such edits reach the existing strips through Strip::sync() instead of a
// rebuild.
std::string Mixer::structureKeyOf(const Song& song)
{
    std::string key;
    for (const Track& track : song.tracks) {
        appendToken(key, track.id);
        for (const PluginState& slot : track.effects)
            appendToken(key, slot.id);
    }
    // The section marks start with '|', which no length prefix does, so a channel id that moves
    // from the tracks to the routing nodes changes the key.
    key += "|routing|";
    for (const RoutingNode& node : song.routingNodes) {
        appendToken(key, node.id);
        for (const PluginState& slot : node.effects)
            appendToken(key, slot.id);
    }
    key += "|master|";
    for (const PluginState& slot : song.masterEffects)
        appendToken(key, slot.id);
    return key;
}

// No selection gives an empty key. A selected track gives at least its own token, so the two cases
// can't be confused even when the track has no sends.
std::string Mixer::sendKeyOf(const Song& song, const Track* selected)
{
    if (selected == nullptr)
        return {};
    std::string key;
    appendToken(key, selected->id);
    for (const Send& send : selected->sends)
        appendToken(key, send.id);
    (void)song;
    return key;
}

Mixer::Mixer(WorkspaceShell& shell_) : SidePanel(shell_, "Mixer")
{
    stripsViewport.setScrollBarsShown(true, true);
    // Passing false leaves ownership with the panel: the content components are members, and the
    // viewport must not delete them.
    stripsViewport.setViewedComponent(&stripsContent, false);
    masterViewport.setScrollBarsShown(true, false);
    sendsViewport.setScrollBarsShown(true, false);
    sendsViewport.setViewedComponent(&sendsContent, false);
    sendsButton.setClickingTogglesState(true);
    sendsButton.setTooltip("Show or hide send levels for the selected track");
    addAndMakeVisible(stripsViewport);
    addAndMakeVisible(masterViewport);
    addAndMakeVisible(routingButton);
    addAndMakeVisible(sendsButton);
    addAndMakeVisible(sendsViewport);
    routingButton.onClick = [this] {
        if (shell.mixerJoins().setActivePanel)
            shell.mixerJoins().setActivePanel(routingPanel);
    };
    sendsButton.onClick = [this] {
        sendsExpanded = sendsButton.getToggleState();
        resized();
        repaint();
    };
}

// The pending callback goes first so that it can't run on a half-destroyed panel. The master strip
// is taken out of its viewport before it is freed, because the viewport only borrows it. Strips
// with a gesture in progress still reach the shell's engine from their destructors.
Mixer::~Mixer()
{
    cancelPendingUpdate();
    sendControls.clear();
    strips.clear();
    masterViewport.setViewedComponent(nullptr, false);
    masterStrip.reset();
    stripsViewport.setViewedComponent(nullptr, false);
    sendsViewport.setViewedComponent(nullptr, false);
}

void Mixer::sync()
{
    // Runs from the posted panel refresh: nothing may escape.
    try {
        syncContent();
    } catch (...) {}
}

void Mixer::syncContent()
{
    // Stale gestures end before the isInteracting() test below; otherwise a gesture whose edit
    // context has expired would itself hold up the refresh.
    for (auto& strip : strips)
        strip->dropStaleGesture();
    if (masterStrip != nullptr)
        masterStrip->dropStaleGesture();
    for (auto& control : sendControls)
        if (control->holdsGesture() && !control->isCurrent())
            control->abandonGesture();

    if (isInteracting()) {
        refreshPending = true;
        return;
    }
    refreshPending = false;
    const Song& song = shell.currentSong();
    // The key is stored before the rebuild. If the first rebuild throws, the missing master strip
    // still makes the next sync try again, although the keys now match.
    if (std::string key = structureKeyOf(song); key != structureKey || masterStrip == nullptr) {
        structureKey = std::move(key);
        rebuildStrips(song);
    }
    for (auto& strip : strips)
        strip->sync();
    masterStrip->sync();

    const Track* selected = shell.mixerSelectedTrack();
    if (std::string key = sendKeyOf(song, selected); key != sendKey) {
        sendKey = std::move(key);
        rebuildSends(song, selected);
    }
    for (auto& control : sendControls)
        control->sync();
    // Layout comes after the syncs because they can show or hide the record arm row, which changes
    // the height a strip needs, and because the number of sends sets the button text and the grid.
    resized();
    repaint();
}

// Indexes run on from tracks to routing nodes: with three tracks and two buses the strips get 0 to
// 4 and the master gets 5. Strip::isTrackStrip() compares the index with the track count, so
// tracks must come first. The master's channel id is empty.
void Mixer::rebuildStrips(const Song& song)
{
    strips.clear();
    int index = 0;
    for (const Track& track : song.tracks)
        strips.push_back(std::make_unique<Strip>(*this, track.id, index++, false));
    for (const RoutingNode& node : song.routingNodes)
        strips.push_back(std::make_unique<Strip>(*this, node.id, index++, false));
    // The viewport lets go of the old master strip before the assignment below destroys it.
    masterViewport.setViewedComponent(nullptr, false);
    auto fresh = std::make_unique<Strip>(*this, std::string{}, index, true);
    masterStrip = std::move(fresh);
    masterViewport.setViewedComponent(masterStrip.get(), false);
    for (auto& strip : strips)
        stripsContent.addAndMakeVisible(*strip);
}

void Mixer::rebuildSends(const Song& song, const Track* selected)
{
    (void)song;
    sendControls.clear();
    if (selected == nullptr)
        return;
    for (const Send& send : selected->sends) {
        auto control = std::make_unique<SendControl>(*this, selected->id, send.id);
        sendsContent.addAndMakeVisible(*control);
        sendControls.push_back(std::move(control));
    }
}

bool Mixer::isInteracting() const
{
    if (masterStrip != nullptr && masterStrip->isInteracting())
        return true;
    for (const auto& strip : strips)
        if (strip->isInteracting())
            return true;
    for (const auto& control : sendControls)
        if (control->isInteracting())
            return true;
    return false;
}

void Mixer::timerRefresh()
{
    if (!isShowing())
        return;
    // A held control keeps its value: its own sync leaves a gesture's value alone, while
    // the other strips go on following the engine (Read automation, listening solo).
    for (auto& control : sendControls)
        control->sync();
    if (masterStrip != nullptr)
        masterStrip->sync();
    // The view area is in the coordinates of stripsContent, the same as the strips' bounds, so the
    // two can be compared directly. Strips scrolled out of sight are skipped until they come back
    // into view.
    const auto visible = stripsViewport.getViewArea();
    for (auto& strip : strips) {
        const auto bounds = strip->getBounds();
        if (visible.getWidth() <= 0 || visible.getHeight() <= 0 || bounds.getWidth() <= 0 || bounds.getHeight() <= 0
            || !visible.intersects(bounds))
            continue;
        strip->sync();
        // Levels change without any change in a control's value, so the meter needs a repaint of
        // its own. Two extra pixels cover its edges.
        strip->repaint(strip->meter().expanded(2));
    }
    if (masterStrip != nullptr)
        masterStrip->repaint(masterStrip->meter().expanded(2));
}

void Mixer::requestRefresh()
{
    deferRefresh();
}

// Several requests made before the message loop gets round to them end in one callback.
void Mixer::deferRefresh()
{
    refreshPending = true;
    triggerAsyncUpdate();
}

void Mixer::cancelDeferredRefresh()
{
    refreshPending = false;
    cancelPendingUpdate();
}

// The key is cleared with the controls. For a selected track the next key is never empty, so it
// differs and the sends are rebuilt; with no selection it stays equal and there is nothing to
// build.
void Mixer::dropSendControls()
{
    sendControls.clear();
    sendKey.clear();
}

// If a control is still held, refreshPending stays set and nothing is reposted here; the control
// calls deferRefresh() itself when its interaction ends.
void Mixer::handleAsyncUpdate()
{
    if (!refreshPending || isInteracting())
        return;
    refreshPending = false;
    shell.refresh();
}

void Mixer::visibilityChanged()
{
    panelMoved();
}

void Mixer::parentHierarchyChanged()
{
    panelMoved();
}

void Mixer::panelMoved()
{
    // Hiding the panel (or its dock) ends every gesture, so the engine plays the song again.
    if (isShowing())
        return;
    for (auto& control : sendControls)
        control->panelHidden();
    for (auto& strip : strips)
        strip->panelHidden();
    if (masterStrip != nullptr)
        masterStrip->panelHidden();
}

void Mixer::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    auto header = getLocalBounds().removeFromTop(std::min(headerHeight, h)).reduced(4, 2);
    routingButton.setBounds(header.removeFromRight(std::min(134, header.getWidth())));
    header.removeFromRight(std::min(6, header.getWidth()));
    sendsButton.setBounds(header.removeFromRight(std::min(100, header.getWidth())));

    sendsButton.setButtonText("Sends (" + juce::String(static_cast<int>(sendControls.size())) + ")");
    // No notification may be sent here, because the button's onClick calls resized() again.
    sendsButton.setToggleState(sendsExpanded, juce::dontSendNotification);
    sendsButton.setName(juce::String("Sends: ") + (sendsExpanded ? "Expanded" : "Collapsed"));
    sendsButton.setDescription(sendsExpanded ? "Expanded. Press to hide send levels."
                                             : "Collapsed. Press to show send levels.");

    const int bodyH = std::max(0, h - headerHeight);
    auto body = juce::Rectangle<int>(0, headerHeight, w, bodyH);
    auto masterColumn = body.removeFromRight(std::min(182, w));
    masterViewport.setBounds(masterColumn.reduced(4, 0));
    auto stripsArea = body;

    sendsArea = {};
    sendsViewport.setVisible(sendsExpanded);
    if (sendsExpanded) {
        // The sends take a third of the body, kept between 84 and 125 pixels, but must leave 114
        // for the strips. A body of 300 gives 100; a body of 150 would give 84, but only 36 are
        // left, so 36 is used. Below 114 the area shrinks to nothing.
        const int sendsH = std::min({std::clamp(bodyH / 3, 84, 125), std::max(0, bodyH - 114), bodyH});
        const auto region = stripsArea.removeFromBottom(sendsH);
        sendsArea = region.reduced(3, 2);
        sendsViewport.setBounds(sendsArea.getX() + 8, sendsArea.getY() + 27, std::max(0, sendsArea.getWidth() - 16),
                                std::max(0, std::max(0, sendsArea.getHeight() - 26) - 2));
    }
    stripsViewport.setBounds(stripsArea);

    const int available = std::max(0, stripsViewport.getHeight() - stripsViewport.getScrollBarThickness());
    const bool compact = available < 180;
    int contentH = available;
    for (auto& strip : strips) {
        // The compact state must be set before neededHeight() is read, since it changes the
        // result. All strips then share the tallest height, which is why their bounds are set in a
        // second loop.
        strip->setCompact(compact, available >= 180);
        contentH = std::max(contentH, strip->neededHeight());
    }
    stripsContent.setSize(stripPitch * static_cast<int>(strips.size()), contentH);
    // A pitch of 174 with a width of 168 leaves six pixels between strips; the first three start
    // at x 3, 177 and 351.
    for (std::size_t i = 0; i < strips.size(); ++i)
        strips[i]->setBounds(3 + stripPitch * static_cast<int>(i), 0, stripWidth, contentH);

    if (masterStrip != nullptr) {
        masterStrip->setCompact(compact, available >= 180);
        masterStrip->setSize(std::max(150, masterViewport.getWidth() - masterViewport.getScrollBarThickness()),
                             std::max(masterStrip->neededHeight(), bodyH));
    }

    const int cw = std::max(230, sendsViewport.getWidth() - sendsViewport.getScrollBarThickness());
    const int columns = std::max(1, cw / 245);
    const int count = static_cast<int>(sendControls.size());
    // Division rounded up: five sends at a content width of 500 make two columns and (5 + 1) / 2 =
    // 3 rows, 183 pixels high. The fifth send lands in column 0 at y 122.
    const int rows = (count + columns - 1) / columns;
    sendsContent.setSize(cw, std::max(58, rows * 61));
    for (int i = 0; i < count; ++i)
        sendControls[static_cast<std::size_t>(i)]->setBounds((i % columns) * 245, (i / columns) * 61, 230, 51);
}

void Mixer::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000u | themePaletteColour(0)));
    drawPanelText(g, "MIXER", {8, 0, 66, 25}, 12.0f);
    drawPanelText(g, "Scroll below the faders for instruments and inserts", {76, 0, std::max(0, getWidth() - 330), 25},
                  11.0f);
    // sendsArea comes from the last resized() and is empty while the sends are collapsed.
    if (!sendsExpanded || sendsArea.getWidth() <= 0 || sendsArea.getHeight() <= 0)
        return;
    g.setColour(juce::Colour(0xff000000u | themePaletteColour(1)));
    g.fillRoundedRectangle(sendsArea.toFloat(), 4.0f);
    const Track* selected = shell.mixerSelectedTrack();
    const juce::String title = "SENDS | "
        + (selected != nullptr ? juce::String::fromUTF8(selected->name.c_str()) : juce::String("Select a track"));
    const int textWidth = std::max(0, sendsArea.getWidth() - 20);
    drawPanelText(g, title, {sendsArea.getX() + 10, sendsArea.getY(), textWidth, 26}, 12.0f);
    if (sendControls.empty())
        drawPanelText(
            g, "Add sends in Routing.",
            {sendsArea.getX() + 10, sendsArea.getY() + 26, textWidth, std::max(0, sendsArea.getHeight() - 26)}, 11.0f);
}

} // namespace velmora::desktop
