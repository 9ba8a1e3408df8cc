// Where everything of the workspace goes at any window size: the top toolbar, the
// transport row with its LCD panel, the browser column, the timeline with its
// toolbars, the docked editor and its panel-button row, the hover-help strip and the
// status line; and how the workspace paints and recolours itself.

#include "desktop/workspace/layout/workspace_layout.h"

#include <algorithm>
#include <cmath>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/rules/fit_zoom.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

// Computes the place of the workspace's parts from the window size and the current view state.
// resized() works from top to bottom, each step taking its share from what the earlier ones left,
// and keeps rectangles that are not components in fields such as layoutSlots and lcdPanelArea. It
// ends by placing the rulers, calling the layout callback and running resizeEditors, which need
// the finished bounds. The size rules at the top are plain functions without state.
// updateSongLengthControls changes the timeline scale and then lays out again, while revealTrack
// and scrollTimelineToTrack only move the view to a track.
int dockedBrowserWidth(int preferred, int workspaceWidth)
{
    // A third of the window, but no more than 380 and no less than 200: a window 900 wide allows
    // 300, one 1500 wide allows 380.
    const int upper = std::max(std::min(workspaceWidth / 3, 380), 200);
    const int width = preferred > upper ? upper : std::max(preferred, 200);
    // In a window narrower than 200 the column takes the whole width instead of reaching past the
    // edge; a negative width counts as 0.
    return std::min(width, std::max(workspaceWidth, 0));
}

// Splits the height shared by timeline and docked editor and returns the timeline's part. The
// fraction is a wish: the limits keep some height for both sides, and the piano roll has its own,
// looser limits.
int timelineHeightFor(int shared, float fraction, bool pianoRollActive)
{
    const int A = std::max(shared, 1);
    const int wanted = static_cast<int>(static_cast<float>(A) * fraction);
    const int half = std::min(A / 2, 130);
    if (pianoRollActive) {
        const int third = std::min(A / 3, 56);
        // The upper limit is never below the lower one, because std::clamp is undefined when its
        // bounds are reversed.
        const int high = std::max(third, A - 190);
        // The piano roll keeps 190 where there is room, and the timeline still gets its usual
        // minimum if that fits below the limit. With 300 shared and a fraction of 0.2, the wish is
        // 60 and the limits are 56 and 110; min(110, 130) then raises the result to 110.
        return std::max(std::clamp(wanted, third, high), std::min(high, half));
    }
    // The other editors keep 220 only while the timeline has its minimum. With 300 shared, both
    // limits become 130, so the timeline gets 130 and the editor 170.
    return std::clamp(wanted, half, std::max(half, A - 220));
}

namespace {

// Turns a negative size into 0, so that subtractions in cramped windows don't yield rectangles
// with negative extents.
int nn(int v)
{
    return std::max(v, 0);
}

// A horizontal run of slots between two edges; every slot is cut to the width still free.
struct Run {
    int left;
    int right;
    int y;
    int h;

    // Hands out the next slot from the left and moves the edge past it. When the run is used up
    // the slot has width 0, so call order decides which controls lose their room first.
    juce::Rectangle<int> takeLeft(int s)
    {
        const int w = std::clamp(s, 0, nn(right - left));
        juce::Rectangle<int> slot(left, y, w, h);
        left += w;
        return slot;
    }
    juce::Rectangle<int> takeRight(int s)
    {
        const int w = std::clamp(s, 0, nn(right - left));
        right -= w;
        return {right, y, w, h};
    }
    void gapLeft(int g) { left += std::clamp(g, 0, nn(right - left)); }
    void gapRight(int g) { right -= std::clamp(g, 0, nn(right - left)); }
};

// The control's place in a slot: 2 pixels in, 4 narrower.
juce::Rectangle<int> inSlot(juce::Rectangle<int> slot)
{
    return {slot.getX() + 2, slot.getY(), nn(slot.getWidth() - 4), slot.getHeight()};
}

// A slot's control `dy` below the slot top and `shorter` shorter.
juce::Rectangle<int> inRow(juce::Rectangle<int> slot, int dy, int shorter)
{
    return {slot.getX() + 2, slot.getY() + dy, nn(slot.getWidth() - 4), nn(slot.getHeight() - shorter)};
}

} // namespace

void Workspace::resized()
{
    // A resize can arrive before the children are created. Past this test the timeline, the piano
    // roll and panels 1 to 8 are used unchecked, so they must exist once panels[0] does.
    if (controls == nullptr || panels[0] == nullptr)
        return;
    auto& c = *controls;
    const int W = getWidth();
    const int H = getHeight();
    // Two independent switches drive the compact forms: a height below 720 changes rows and
    // heights, a width below 1180 picks the smaller widths and shorter button texts.
    const bool isShort = H < 720;
    const bool narrow = W < 1180;
    const auto pick = [narrow](int narrowValue, int wideValue) { return narrow ? narrowValue : wideValue; };

    // 1-2. Top band and its row.
    const int T = std::min(isShort ? 38 : 44, H);
    if (startPage != nullptr)
        startPage->setBounds(0, T, W, nn(H - T));
    {
        Run row{8, W - 8, 6, nn(T - 12)};
        row.gapLeft(34); // the painted logo
        c.fourLabels[2].setBounds(row.takeLeft(118));
        c.fourLabels[2].setVisible(true);
        c.timelineLayoutButton.setBounds(inSlot(row.takeLeft(pick(74, 86))));
        c.beatMakingButton.setBounds(inSlot(row.takeLeft(pick(92, 104))));
        c.panelsButton.setBounds(inSlot(row.takeLeft(pick(62, 70))));
        c.rackButton.setBounds(inSlot(row.takeLeft(pick(54, 62))));
        row.gapLeft(8);
        // The right-hand buttons are taken from the edge inwards, so they are listed here in
        // reverse of their order on screen.
        c.exportButton.setBounds(inSlot(row.takeRight(72)));
        c.saveButton.setButtonText(narrow ? "Save" : "Save project");
        c.saveButton.setBounds(inSlot(row.takeRight(narrow ? 54 : 104)));
        c.openButton.setBounds(inSlot(row.takeRight(60)));
        c.newProjectButton.setButtonText(narrow ? "+ New" : "+ New project");
        c.newProjectButton.setBounds(inSlot(row.takeRight(narrow ? 60 : 116)));
        // The title gets what both groups of buttons leave, with 4 pixels free on the left and 8
        // on the right. In a tall window the row is 32 high, which gives the title 18 and the save
        // state 14.
        const juce::Rectangle<int> middle(row.left + 4, row.y, nn(row.right - row.left - 12), row.h);
        const int r = middle.getHeight();
        const int titleHeight = std::min(r, r / 2 + 2);
        c.projectTitleLabel.setFont(juce::Font(13.0f, juce::Font::bold));
        c.projectTitleLabel.setBounds(middle.withHeight(titleHeight));
        c.saveStateLabel.setBounds(middle.withTrimmedTop(titleHeight));
    }

    // 3-4. Transport row.
    const int rowY = isShort ? 43 : 49;
    const int R = isShort ? 34 : 52;
    int x = 10;
    const int rowEnd = 10 + std::max(W - 20, 1);
    const int buttonY = rowY + (R - 30) / 2;
    // Places a button at x and moves x on by the slot it got. A button keeps its full width even
    // if the slot is cut, and is centred over it: with m = 32 and 20 pixels left it is 28 wide and
    // starts at x - 4.
    const auto transportButton = [&](juce::Component& button, int m) {
        const int slot = std::min(nn(rowEnd - x), m);
        button.setBounds(x + 2 - (m - slot) / 2, buttonY, m - 4, 30);
        x += slot;
        return button.getBounds();
    };
    const auto undoBounds = transportButton(c.undoButton, pick(28, 32));
    const auto redoBounds = transportButton(c.redoButton, pick(28, 32));
    x += std::min(pick(8, 12), nn(rowEnd - x));
    const auto startBounds = transportButton(c.transportButtons[0], pick(28, 32));
    transportButton(c.transportButtons[1], pick(28, 32));
    transportButton(c.stopButton, pick(30, 34));
    transportButton(c.playButton, pick(60, 72));
    transportButton(c.transportButtons[2], pick(28, 32));
    transportButton(c.transportButtons[3], pick(28, 32));
    transportButton(c.recordButton, pick(96, 112));
    const bool quickRecording = recorder.isRecording();
    c.quickTakeButton.setButtonText(quickRecording ? "Stop Audio" : (narrow ? "Quick take" : "Quick audio take"));
    // A running recording keeps the button visible below a width of 1100, since it is then the one
    // labelled "Stop Audio". When hidden it takes no slot, and the loop toggle moves left.
    c.quickTakeButton.setVisible(W >= 1100 || quickRecording);
    if (c.quickTakeButton.isVisible()) {
        const int slot = std::min(nn(rowEnd - x), pick(84, 118));
        c.quickTakeButton.setBounds(x + 2, buttonY, std::min(slot, pick(80, 114)), 30);
        x += slot;
    }
    {
        const int slot = std::min(nn(rowEnd - x), pick(72, 80));
        c.loopToggle.setBounds(x + 2, buttonY, std::min(slot, pick(68, 76)), 30);
        x += slot;
    }
    const auto loopBounds = c.loopToggle.getBounds();
    const int gap = pick(8, 12);
    x += std::min(gap, nn(rowEnd - x));
    c.countInChooser.setVisible(W >= 1100);

    // 5. Right block.
    const int cWidth = W >= 1100 ? (isShort ? pick(280, 318) : pick(248, 300)) : (isShort ? 172 : 200);
    // The block is anchored to the right end and shrinks once the transport buttons leave less
    // than its wish. What lies between them goes to the LCD panel in step 7.
    const int a = std::min(nn(rowEnd - x), cWidth);
    const juce::Rectangle<int> block(rowEnd - a, rowY, a, R);
    // Cleared on each pass because only the tall form sets it; the frame in step 6 tests whether
    // it is empty.
    lcdCaptionArea = {};
    c.liveKeyboardButton.setVisible(H >= 720);
    // A short window puts everything on one line, and the count-in chooser gets whatever the other
    // two leave. The live keyboard button has no place here and is hidden above.
    if (isShort) {
        Run line{block.getX(), block.getRight(), rowY + (R - 28) / 2, 28};
        c.positionDisplayChooser.setBounds(inSlot(line.takeLeft(pick(96, 108))));
        c.clickToggle.setBounds(inSlot(line.takeLeft(pick(72, 80))));
        c.countInChooser.setBounds(inSlot(line.takeLeft(nn(line.right - line.left))));
    } else {
        const int column = std::min(a, pick(92, 108));
        // Two lines with 4 pixels between them: a row height of 52 gives 24 + 4 + 24.
        const int c1 = std::min((R - 4) / 2, R);
        c.positionDisplayChooser.setBounds(block.getX(), rowY, column, c1);
        lcdCaptionArea = {block.getX(), rowY + c1 + 4, column, nn(R - c1 - 4)};
        Run top{block.getX() + column, block.getRight(), rowY, c1};
        const auto click = top.takeRight(pick(72, 80));
        c.clickToggle.setBounds(inSlot(click));
        const auto keys = top.takeLeft(nn(top.right - top.left));
        c.liveKeyboardButton.setButtonText(keys.getWidth() > 103 ? "Live keyboard" : "Keyboard");
        c.liveKeyboardButton.setBounds(inSlot(keys));
        const int lower = rowY + c1 + std::min(R - c1, 4);
        c.countInChooser.setBounds(block.getX() + column, lower, nn(block.getRight() - block.getX() - column - 4),
                                   nn(rowY + R - lower));
    }

    // 6. Control group frames.
    controlGroupFrames[0] = undoBounds.getUnion(redoBounds).expanded(4);
    controlGroupFrames[1] = startBounds.getUnion(loopBounds).expanded(4);
    {
        auto right = c.positionDisplayChooser.getBounds().getUnion(c.clickToggle.getBounds());
        // A hidden chooser still has bounds, so its visibility decides whether the frame reaches
        // around it.
        if (c.countInChooser.isVisible())
            right = right.getUnion(c.countInChooser.getBounds());
        if (!lcdCaptionArea.isEmpty())
            right = right.getUnion(lcdCaptionArea);
        controlGroupFrames[2] = right.expanded(4, 2);
    }

    // 7. LCD panel.
    lcdPanelArea = {x, rowY, nn(block.getX() - gap - x), R};
    {
        const int M = lcdPanelArea.getWidth();
        const int top = rowY + (isShort ? 1 : 3);
        const int O = nn(R - (isShort ? 2 : 6));
        const int k = std::min(O, isShort ? 9 : 12);
        // The right and middle blocks are sized first and the position display takes the rest. A
        // panel 436 wide gives 124 to the time signature, 100 to the tempo and 212 to the
        // position.
        const int timeSigWidth = std::min(M, M < 300 ? 56 : (M < 420 ? 92 : 124));
        const int tempoWidth = std::min(nn(M - timeSigWidth), M < 420 ? 80 : 100);
        const juce::Rectangle<int> timeSigBlock(lcdPanelArea.getRight() - timeSigWidth, top, timeSigWidth, O);
        const juce::Rectangle<int> tempoBlock(timeSigBlock.getX() - tempoWidth, top, tempoWidth, O);
        const juce::Rectangle<int> positionBlock(lcdPanelArea.getX(), top, nn(tempoBlock.getX() - lcdPanelArea.getX()),
                                                 O);
        lcdSeparators = {tempoBlock.getX(), timeSigBlock.getX()};
        layoutSlots.shortWindow = isShort;
        layoutSlots.keyVisible = M >= 300;
        layoutSlots.timeSignatureCaption = M < 300;
        // Below 300 there is no room for the key, so the time signature takes the full height of
        // its block; otherwise the two share it, key on top.
        if (M < 300) {
            layoutSlots.key = {};
            layoutSlots.timeSignature = {timeSigBlock.getX() + 2, top, nn(timeSigWidth - 4), O};
        } else {
            const int keyHeight = std::min(O, O / 2 + 2);
            layoutSlots.key = {timeSigBlock.getX() + 3, top, nn(timeSigWidth - 6), keyHeight};
            layoutSlots.timeSignature = {timeSigBlock.getX() + 3, top + keyHeight, nn(timeSigWidth - 6),
                                         nn(O - keyHeight)};
        }
        const juce::Rectangle<int> tempoCaption(tempoBlock.getX(), top + O - k, tempoWidth, k);
        c.tempoCaptionLabel.setBounds(tempoCaption);
        c.tempoCaptionLabel.setFont(juce::Font(isShort ? 8.0f : 9.0f));
        c.tempoCaptionLabel.setJustificationType(juce::Justification::centred);
        layoutSlots.tempo = {tempoBlock.getX() + 10, top + 1, nn(tempoWidth - 20), nn(O - k - 2)};
        layoutSlots.position = {positionBlock.getX() + 6, top, nn(positionBlock.getWidth() - 12), nn(O - k)};
        c.lcdPositionLabel.setBounds(layoutSlots.position);
        c.lcdPositionLabel.setJustificationType(juce::Justification::centred);
        // The digits grow with the free height but stay between 10 and 26: a tall window leaves 46
        // - 12 = 34 and gets 26, a short one leaves 32 - 9 = 23 and gets 23.
        c.lcdPositionLabel.setFont(juce::Font(static_cast<float>(std::clamp(O - k, 10, 26))));
        c.positionCaptionLabel.setBounds(positionBlock.getX(), top + O - k, positionBlock.getWidth(), k);
        c.positionCaptionLabel.setFont(juce::Font(isShort ? 8.0f : 9.0f));
        c.positionCaptionLabel.setJustificationType(juce::Justification::centred);
        for (auto* label : {&c.lcdPositionLabel, &c.positionCaptionLabel, &c.tempoCaptionLabel})
            label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    }

    // 8. What the layout never shows, and what it always shows.
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             &c.fileMenuButton,    &c.editMenuButton, &c.trackMenuButton,   &c.audioSettingsButton,
             &c.tempoDialogButton, &c.homeButton,     &c.browserButton,     &c.focusTimelineButton,
             &c.editorButton,      &c.layoutButton,   &c.spareLabels[0],    &c.spareLabels[1],
             &c.spareLabels[2],    &c.toolChooser,    &c.snapChooser,       &c.instrumentButton,
             &c.addEffectButton,   &c.effectsButton,  &c.muteToggle,        &c.soloToggle,
             &c.levelSlider,       &c.panSlider,      &c.levelCaptionLabel, &c.panCaptionLabel,
             &c.lcdTitleLabel,     &c.trackNameLabel, &c.fourLabels[3]})
        hidden->setVisible(false);
    for (juce::Component* shown : std::initializer_list<juce::Component*>{
             &c.timelineLayoutButton, &c.beatMakingButton, &c.panelsButton, &c.rackButton, &c.recordButton,
             &c.tempoCaptionLabel, &c.saveStateLabel})
        shown->setVisible(true);

    // 9-10. Main area and status line.
    const int y0 = isShort ? 82 : 106;
    // At least 1 even if the window ends above the main area, so the heights derived from it don't
    // go negative.
    const int D = std::max(H - y0, 1);
    const int statusHeight = std::min(D, 24);
    int mainHeight = D - statusHeight;
    {
        const int width = nn(W - 16);
        // Two thirds of the line but no more than 480; the shortcut hint takes the rest. At a
        // window width of 1400 that is 480 for the status and 904 for the hint.
        const int statusWidth = std::min({width, 2 * width / 3, 480});
        status.setBounds(8, y0 + mainHeight, statusWidth, statusHeight);
        c.shortcutHintLabel.setBounds(8 + statusWidth, y0 + mainHeight, nn(width - statusWidth), statusHeight);
        c.shortcutHintLabel.setFont(juce::Font(11.0f));
        c.shortcutHintLabel.setText("F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser", juce::dontSendNotification);
        c.shortcutHintLabel.setVisible(true);
    }

    // 11. Hover help.
    layoutSlots.hoverHelp = {};
    // The strip comes off mainHeight before the browser and the content are sized, so both end
    // above it. A height below 640 gets the small strip of 36.
    if (hoverHelp) {
        const int strip = std::min(mainHeight, H < 640 ? 36 : 80);
        mainHeight -= strip;
        layoutSlots.hoverHelp = {8, y0 + mainHeight + 3, nn(W - 16), nn(strip - 6)};
    }

    // 12. Browser column.
    DockPanel& browserPanel = *panels[0];
    int contentX = 6;
    const bool browserShown = browserVisible && !browserPanel.isFloating();
    if (browserShown) {
        const int width = dockedBrowserWidth(browserWidth, W);
        browserPanel.setBounds(0, y0, width, mainHeight);
        browserPanel.setVisible(true);
        const int divider = std::min(W - width, 8);
        browserDivider.setBounds(width, y0, nn(divider), mainHeight);
        // The content starts 6 pixels after the divider: a browser 260 wide puts it at 260 + 8 + 6
        // = 274.
        contentX = width + nn(divider) + 6;
    } else if (!browserPanel.isFloating()) {
        browserPanel.setVisible(false);
    }
    browserDivider.setVisible(browserShown);

    // 13-15. Content area, editor mode and toggle states.
    juce::Rectangle<int> content(contentX, y0, nn(W - contentX - 6), mainHeight);
    const bool docked = isEditorDocked();
    const int p = isShort ? 30 : 32;
    // The expanded flag can stay set while no editor is docked. It takes effect only with a docked
    // one, otherwise the timeline would be hidden with nothing in its place.
    const bool expanded = editorExpanded && docked;
    juce::Rectangle<int> panelRow, editorArea;
    // Three cases: an expanded editor has the button row above it and takes the rest, while
    // without a docked editor the row sits at the bottom. With both timeline and editor showing,
    // row and editor are cut in step 23, once the timeline's height is known.
    if (expanded) {
        panelRow = content.removeFromTop(std::min(p, content.getHeight()));
        editorArea = content;
    } else if (!docked) {
        panelRow = content.removeFromBottom(std::min(p, content.getHeight()));
    }
    c.expandButton.setButtonText(expanded ? "Restore" : (editorExpanded ? "Collapse" : "Expand"));
    // For a floating browser the window's visibility counts, not browserVisible.
    const bool browserOn = browserPanel.isFloating() ? browserPanel.isWindowVisible() : browserShown;
    c.browserButton.setToggleState(browserOn, juce::dontSendNotification);
    c.editorButton.setToggleState(docked, juce::dontSendNotification);
    c.focusTimelineButton.setToggleState(!docked && !browserShown, juce::dontSendNotification);
    c.timelineLayoutButton.setToggleState(docked && editorMode != 5 && editorMode != 8, juce::dontSendNotification);
    // The rack button is also lit while the rack floats in a visible window, whatever editor is
    // docked.
    c.rackButton.setToggleState(panels[8]->isFloating() ? panels[8]->isWindowVisible() : docked && editorMode == 8,
                                juce::dontSendNotification);
    c.beatMakingButton.setToggleState(docked && editorMode == 5, juce::dontSendNotification);
    // Panel 0 is the browser, handled in step 12, so button i - 1 belongs to panel i. At most one
    // docked panel is shown; floating ones keep their own visibility.
    for (int i = 1; i <= 8; ++i) {
        c.panelButtons[static_cast<std::size_t>(i - 1)].setToggleState(docked && editorMode == i,
                                                                       juce::dontSendNotification);
        DockPanel& panel = *panels[static_cast<std::size_t>(i)];
        if (!panel.isFloating())
            panel.setVisible(docked && editorMode == i);
    }

    // 16. What the expanded editor hides.
    for (juce::Component* timelinePart : std::initializer_list<juce::Component*>{&timelineViewport,
                                                                                 &c.clipChooser,
                                                                                 &c.arrangementZoomSlider,
                                                                                 &c.markerMenuButton,
                                                                                 &c.extendButton,
                                                                                 &c.barsChooser,
                                                                                 &c.moveToolButton,
                                                                                 &c.arrangementToolButtons[0],
                                                                                 &c.arrangementToolButtons[1],
                                                                                 &c.arrangementToolButtons[2],
                                                                                 &c.arrangementToolButtons[3],
                                                                                 &c.arrangementToolButtons[4],
                                                                                 &c.clipMenuButton,
                                                                                 &c.clipDuplicateButton,
                                                                                 &c.tempoGraphButton,
                                                                                 &c.patternPlaybackButton,
                                                                                 &c.songPlaybackButton,
                                                                                 &c.timelineSnapChooser,
                                                                                 &c.patternMenuButton,
                                                                                 &c.makeUniqueButton,
                                                                                 &c.linkedPatternLabel,
                                                                                 &c.zoomOutButton,
                                                                                 &c.zoomInButton})
        timelinePart->setVisible(!expanded);
    c.trackHeightSlider.setVisible(!expanded && content.getWidth() >= 700);
    c.fourLabels[1].setVisible(c.trackHeightSlider.isVisible());
    c.fourLabels[0].setVisible(!expanded);
    for (auto* label : {&c.fourLabels[0], &c.fourLabels[1]}) {
        label->setFont(juce::Font(11.0f));
        label->setJustificationType(juce::Justification::centredRight);
    }
    const bool tempoRow = !expanded && tempoGraphVisible;
    for (juce::Component* tempoPart : std::initializer_list<juce::Component*>{
             &c.tempoModeChooser, &c.tempoChooser, &c.tapButton, &c.curveChooser, &c.tempoToolsButton})
        tempoPart->setVisible(tempoRow);

    // Emptied first so that an expanded editor, which skips the timeline steps, doesn't keep the
    // rectangles of the previous layout.
    loopRulerArea = {};
    timelineDividerArea = {};
    layoutSlots.trackList = {};
    layoutSlots.overview = {};
    layoutSlots.tempoGraph = {};
    if (expanded) {
        layoutArea = {};
    } else {
        // 17. Timeline toolbar rows.
        const auto rowOf = [&](int height) { return content.removeFromTop(std::min(height, content.getHeight())); };
        {
            const auto rowA = rowOf(30);
            Run run{rowA.getX(), rowA.getRight(), rowA.getY(), rowA.getHeight()};
            const auto place = [&](juce::Component& comp, juce::Rectangle<int> slot) {
                comp.setBounds(inRow(slot, 3, 6));
            };
            place(c.patternPlaybackButton, run.takeLeft(64));
            place(c.songPlaybackButton, run.takeLeft(54));
            c.clipDuplicateButton.setButtonText("Dup clips");
            place(c.clipDuplicateButton, run.takeRight(82));
            place(c.patternMenuButton, run.takeRight(80));
            place(c.makeUniqueButton, run.takeRight(100));
            place(c.linkedPatternLabel, run.takeRight(74));
            // The overview is dropped in narrow content; its slot stays empty and the clip chooser
            // can use that width.
            if (content.getWidth() >= 1050) {
                const auto slot = run.takeRight(160);
                layoutSlots.overview = {slot.getX() + 4, slot.getY() + 5, nn(slot.getWidth() - 8),
                                        nn(slot.getHeight() - 10)};
            }
            // Placed last because it stretches over what is left. With content 1120 wide, 118 is
            // taken on the left and 336 + 160 on the right, so its slot is 506.
            place(c.clipChooser, run.takeLeft(std::min(nn(run.right - run.left), 616)));
        }
        {
            const auto rowB = rowOf(30);
            Run run{rowB.getX(), rowB.getRight(), rowB.getY(), rowB.getHeight()};
            const auto place = [&](juce::Component& comp, juce::Rectangle<int> slot) {
                comp.setBounds(inRow(slot, 3, 6));
            };
            place(c.clipMenuButton, run.takeLeft(60));
            run.gapLeft(4);
            // These buttons fill their slots without the side inset that place() adds, so they
            // touch and read as one strip.
            const auto tool = [&](juce::Component& comp, int w) {
                const auto slot = run.takeLeft(w);
                comp.setBounds(slot.getX(), slot.getY() + 3, slot.getWidth(), nn(slot.getHeight() - 6));
            };
            tool(c.arrangementToolButtons[0], 50);
            tool(c.moveToolButton, 48);
            tool(c.arrangementToolButtons[1], 44);
            tool(c.arrangementToolButtons[2], 44);
            tool(c.arrangementToolButtons[3], 62);
            tool(c.arrangementToolButtons[4], 48);
            run.gapLeft(6);
            place(c.timelineSnapChooser, run.takeLeft(100));
            place(c.tempoGraphButton, run.takeRight(64));
            place(c.barsChooser, run.takeRight(84));
            place(c.zoomInButton, run.takeRight(32));
            place(c.zoomOutButton, run.takeRight(32));
        }
        if (tempoGraphVisible) {
            const auto rowC = rowOf(28);
            Run run{rowC.getX(), rowC.getRight(), rowC.getY(), rowC.getHeight()};
            const auto place = [&](juce::Component& comp, juce::Rectangle<int> slot) {
                comp.setBounds(inRow(slot, 2, 4));
            };
            place(c.tempoModeChooser, run.takeLeft(112));
            place(c.tempoChooser, run.takeLeft(82));
            place(c.tapButton, run.takeLeft(46));
            place(c.curveChooser, run.takeLeft(92));
            place(c.tempoToolsButton, run.takeLeft(72));
            const auto graph = rowOf(42);
            // The 188 cut off on the left equals the track column's width below, so the graph
            // lines up with the timeline itself.
            layoutSlots.tempoGraph = graph.withTrimmedLeft(std::min(188, graph.getWidth()));
        }

        // 18-19. The shared area and the timeline's part of it.
        layoutArea = content;
        // Divider (8) and button row lie between timeline and editor, so they come off before the
        // height is split. Content 610 high with a row of 32 shares 570; a fraction of 0.5 gives
        // the timeline 285 and the editor the same.
        const int r = docked ? p + 8 : 0;
        int timelineHeight = content.getHeight();
        if (docked) {
            const int A = std::max(content.getHeight() - r, 1);
            timelineHeight = std::min(timelineHeightFor(A, timelineFraction, editorMode == 1), content.getHeight());
        }
        auto timelineArea = content.removeFromTop(timelineHeight);

        // 20-22. Inside the timeline.
        juce::Rectangle<int> strip;
        // Under 150 pixels the timeline keeps its full height and goes without the slider strip.
        if (timelineArea.getHeight() >= 150)
            strip = timelineArea.removeFromBottom(22);
        {
            Run run{strip.getX(), strip.getRight(), strip.getY(), strip.getHeight()};
            const auto slider = run.takeRight(120);
            c.trackHeightSlider.setBounds(slider.getX() + 2, slider.getY() + 2, nn(slider.getWidth() - 4),
                                          nn(slider.getHeight() - 4));
            c.fourLabels[1].setBounds(run.takeRight(48));
            run.gapRight(12);
            const auto zoom = run.takeRight(160);
            c.arrangementZoomSlider.setBounds(zoom.getX() + 2, zoom.getY() + 2, nn(zoom.getWidth() - 4),
                                              nn(zoom.getHeight() - 4));
            c.fourLabels[0].setBounds(run.takeRight(40));
            // This overrides the visibility set in step 16: without a strip the sliders and their
            // labels have no place. The zoom slider's value still counts below.
            if (strip.isEmpty()) {
                c.trackHeightSlider.setVisible(false);
                c.arrangementZoomSlider.setVisible(false);
                c.fourLabels[0].setVisible(false);
                c.fourLabels[1].setVisible(false);
            }
        }
        const int column = std::min(timelineArea.getWidth(), 188);
        const int d = std::min(column - 4, 86);
        c.extendButton.setBounds(timelineArea.getX() + 4, timelineArea.getY() + 5, nn(d - 4), 24);
        c.markerMenuButton.setBounds(timelineArea.getX() + 4 + d, timelineArea.getY() + 5,
                                     nn(std::min(column - 4 - d, 92) - 4), 24);
        const int listTop = std::min(timelineArea.getHeight(), 68);
        layoutSlots.trackList = {timelineArea.getX(), timelineArea.getY() + listTop, column,
                                 nn(timelineArea.getHeight() - listTop - 14)};
        auto right = timelineArea.withTrimmedLeft(column);
        loopRulerArea = right.removeFromTop(std::min(right.getHeight(), 40));
        // The scale below is derived from this width, so the viewport must be placed first.
        timelineViewport.setBounds(right);
        const double zoom = c.arrangementZoomSlider.getValue();
        // At zoom 1.0 the chosen number of bars, at 3840 ticks each, fills the viewport less 12
        // pixels. With 932 pixels and 8 bars that is 920 / 30720, about 0.03 pixels per tick. Both
        // max calls keep the scale above zero and the division valid.
        timeline->setPixelsPerTick(zoom * std::max(right.getWidth() - 12, 1)
                                   / (static_cast<double>(std::max(timelineSettings.barsPerView, 1)) * 3840.0));

        // 23. Divider, panel-button row and the docked editor.
        if (docked) {
            timelineDividerArea = content.removeFromTop(std::min(content.getHeight(), 8));
            panelRow = content.removeFromTop(std::min(p, content.getHeight()));
            editorArea = content;
        }
    }
    // The area is empty unless timeline and docked editor share the space, so the divider can't be
    // grabbed in the other cases.
    timelineDivider.setBounds(timelineDividerArea);
    timelineDivider.setVisible(docked && !expanded);
    if (docked)
        panels[static_cast<std::size_t>(editorMode)]->setBounds(editorArea);

    // 24. Panel-button row.
    {
        Run run{panelRow.getX(), panelRow.getRight(), panelRow.getY(), panelRow.getHeight()};
        const int w = panelRow.getWidth();
        const auto chooser = run.takeLeft(std::min(w, std::clamp(w / 6, 110, 170)));
        c.trackChooser.setBounds(inRow(chooser, 3, 6));
        run.gapLeft(6);
        // The 96 held back is the expand button's slot of 90 plus the gap of 6. A row 800 wide
        // gives the chooser 133 and leaves 661, so each button gets (661 - 96) / 8 = 70. Under the
        // minimum of 42 the run cuts the last slots instead.
        const int b = std::clamp((nn(run.right - run.left) - 96) / 8, 42, 96);
        for (int i = 0; i < 8; ++i) {
            const auto slot = run.takeLeft(b);
            c.panelButtons[static_cast<std::size_t>(i)].setBounds(slot.getX(), slot.getY() + 3, slot.getWidth(),
                                                                  nn(slot.getHeight() - 6));
        }
        // The long name needs a button of at least 82, so the 70 of the example above shows
        // "Auto". The tooltip has the full name in either case.
        c.panelButtons[5].setButtonText(b < 82 ? "Auto" : "Automation");
        c.panelButtons[5].setTooltip("Automation editor");
        run.gapLeft(6);
        c.expandButton.setBounds(inRow(run.takeLeft(90), 3, 6));
    }

    // 25.
    layoutPianoToolbar(); // after step 8, which hides what the piano panel shows
    placeRulers();
    if (onLayoutSlotsPlaced)
        onLayoutSlotsPlaced();
    // Comes after all bounds are set, since the editors size their content to their viewports.
    resizeEditors();
    // The frames, separators and the LCD area are plain rectangles, so changing them doesn't mark
    // anything for drawing by itself.
    repaint();
}

void Workspace::resizeEditors()
{
    timeline->refreshRows(true);
    timeline->layoutInViewport(timelineViewport.getWidth());
    pianoRoll->layoutCanvas();
    // The mixer is made exactly as large as its viewport, which may not exist yet on an early
    // layout.
    if (mixerViewport != nullptr)
        mixer->setSize(mixerViewport->getWidth(), mixerViewport->getHeight());
}

// Fits the whole song into the timeline's width: it sets the bars per view from the song length,
// returns zoom to 1.0 and scrolls to the start.
void Workspace::updateSongLengthControls()
{
    if (controls == nullptr)
        return;
    // The fit changes the scale under a loop being drawn on the ruler: that drag ends.
    if (loopRulerStrip != nullptr && loopRulerStrip->isDragArmed())
        loopRulerStrip->cancelDrag();
    const auto length = documentSession.document().lengthTicks();
    // Rounds up to whole bars and gives an empty song one bar: 15360 ticks make 4 bars, 15361 make
    // 5.
    timelineSettings.barsPerView = static_cast<int>(std::max<std::int64_t>((length + 3839) / 3840, 1));
    timelineSettings.zoomFactor = 1.0;
    // Set silently, because resized() below reads the slider itself; a notification would cause
    // extra work for the same change.
    controls->arrangementZoomSlider.setValue(1.0, juce::dontSendNotification);
    controls->barsChooser.setSelectedId(100, juce::dontSendNotification);
    resized();
    // Only the horizontal position goes back to 0; the user keeps the tracks that were in view.
    timelineViewport.setViewPosition(0, timelineViewport.getViewPositionY());
}

void Workspace::scrollTimelineToTrack(int track)
{
    // Rows, not track numbers: folders, collapsed folders and open take lanes sit between tracks.
    const TimelineRowLayout& rows = timeline->rows();
    const int row = rows.indexOfTrack(track);
    // A track without a row of its own, for example one not in the list, leaves the view where it
    // is.
    if (row < 0)
        return;
    const int top = row * rows.rowHeight;
    // Taken from the row layout rather than top plus one row height, as open take lanes can make a
    // track taller than one row.
    const int bottom = rows.bottomOfTrack(track);
    if (top + TimelineView::rulerHeight < 0 || bottom < 0)
        return;
    const int y = timelineViewport.getViewPositionY();
    const int height = timelineViewport.getViewHeight();
    int target = y;
    if (top >= y) {
        if (y + height >= bottom)
            return;
        // Scrolls down just far enough to show the bottom edge, but never past the top of the
        // track. With a view 300 high at 0, a track from 360 to 420 moves it to 120; one from 360
        // to 760 is taller than the view and stops at 360.
        target = std::min(top, bottom - height);
    } else {
        // The track begins above the view, so its top edge is brought to the view's top.
        target = top;
    }
    target = std::max(target, 0);
    if (target != y)
        timelineViewport.setViewPosition(timelineViewport.getViewPositionX(), target);
}

// Brings a track into sight after refreshing. The scroll comes last because it measures rows and
// viewport as they are at that moment, and switching the panel from 1 to 4 could still change
// them.
void Workspace::revealTrack(int track)
{
    refresh();
    if (editorMode == 1)
        setActivePanel(4);
    scrollTimelineToTrack(track);
}

} // namespace velmora::desktop
