// Where every child of the Steps editor goes, and the grid, header and velocity-lane
// rectangles that drawing and hit-testing share. Reads the document, never changes it.

#include <algorithm>

#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/step_rows.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Below this editor width the bottom toolbar uses smaller cells, 572 pixels in total instead of
// 677.
constexpr int narrowWidth = 740;

// Cells of a toolbar row, taken from the free width left to right.
struct CellRow {
    // x is the left edge of the next cell and free the width still unspent. Callers start free at
    // zero or more, and take() keeps it from going negative.
    int x = 8;
    int free = 0;
    int y = 4;
    int height = 25;

    // Grants what is left when the nominal width does not fit: with 50 free, a request for 83 gets
    // 50 and later ones get 0. It leaves x alone, so a caller can also use it for cells laid out
    // from the right.
    int take(int nominal)
    {
        const int cell = std::min(nominal, free);
        free -= cell;
        return cell;
    }
    void place(juce::Component& c, int nominal, bool inset)
    {
        const int cell = take(nominal);
        // The inset leaves 2 pixels on each side, and a cell squeezed below 4 pixels gets width 0
        // instead of a negative one.
        if (inset)
            c.setBounds(x + 2, y, std::max(cell - 4, 0), height);
        else
            c.setBounds(x, y, cell, height);
        x += cell;
    }
};

} // namespace

// Also the place where scroll positions are brought back into range, which is why scrolling code
// sets vScroll or hScroll freely and then calls this. Each stage uses results of the ones before
// it: toolbar height, then the rectangles, row and step sizes, scroll limits and finally the row
// strips.
void ChannelRack::resized()
{
    const int W = std::max(getWidth(), 1);
    const int H = getHeight();
    const bool shortEditor = H < 240;
    const auto previousGrid = grid;
    const int previousScroll = hScroll;

    // Top toolbar.
    CellRow top{8, std::max(W - 16, 0), 4, 25};
    top.place(previousBar, 24, false);
    top.place(barBox, 83, true);
    top.place(nextBar, 24, false);
    top.place(rangeBox, 112, true);
    int right = top.x + top.free;
    for (auto [toggle, nominal] : {std::pair<juce::Component*, int>{&usedSounds, 91}, {&compact, 73}}) {
        const int cell = top.take(nominal);
        // These two toggles are laid out from the right edge inwards, and their width is taken
        // before the bar buttons are counted. At width 800, usedSounds starts at 703 and compact
        // at 630, leaving 377 pixels, enough for the maximum of 8 bar buttons.
        right -= cell;
        toggle->setBounds(right + 2, 4, std::max(cell - 4, 0), 25);
    }
    const int barCount = static_cast<int>(bars.size());
    const int count = std::clamp(top.free / 30, 0, 8);
    // Bar buttons show a fixed group containing the selected bar: with 8 buttons and barIndex 10
    // the group starts at index 8. The test for zero avoids a remainder by zero when no button
    // fits.
    firstBarButtonBar = count > 0 ? barIndex - barIndex % count : 0;
    for (int i = 0; i < 8; ++i) {
        auto& button = barButtons[static_cast<std::size_t>(i)];
        const int bar = firstBarButtonBar + i;
        const bool shown = i < count && bar < barCount;
        button.setVisible(shown);
        if (!shown)
            continue;
        top.place(button, 30, true);
        const auto& b = bars[static_cast<std::size_t>(bar)];
        button.setButtonText(juce::String(bar + 1));
        // The lit button shows which bar is selected, so a click must not flip the state by
        // itself.
        button.setClickingTogglesState(false);
        button.setToggleState(bar == barIndex, juce::dontSendNotification);
        button.setTooltip("Bar " + juce::String(bar + 1) + " of " + juce::String(barCount) + ": "
                          + juce::String(b.numerator) + "/" + juce::String(b.denominator)
                          + (b.end < b.nominalEnd ? " (partial bar)" : "") + ". Edits affect linked placements.");
    }
    // Has to follow the new firstBarButtonBar, since the same button may now stand for another
    // bar.
    colourBarButtons();

    // Second toolbar, wrapping.
    int x = 8;
    int y = 31;
    for (auto [item, nominal] : {std::pair<juce::Component*, int>{&copyBar, 69},
                                 {&pasteBar, 69},
                                 {&duplicateBar, 104},
                                 {&clearBar, 64},
                                 {&lengthButton, 64},
                                 {&followPlayheadToggle, 100},
                                 {&focusButton, 90}}) {
        // The test on x keeps an item wider than the whole row from leaving an empty row above it.
        // At width 400 the first five buttons end at 378, so the follow toggle starts a second row
        // at y 59, and everything below moves down with it.
        if (x + nominal > W - 8 && x > 8) {
            x = 8;
            y += 28;
        }
        item->setBounds(x, y, std::min(nominal - 3, std::max(W - x - 8, 0)), 24);
        x += nominal;
    }
    const int hintHeight = shortEditor ? 16 : 21;
    hint.setBounds(8, y + 26, std::max(W - 16, 0), hintHeight);
    headerTop = hint.getBottom() + 2;
    const bool focused = focusLayout && shell.editorLayoutFlags().focusedEditor;
    focusButton.setButtonText(focused ? "Split view" : "Focus Steps");

    // Working rectangles.
    labelW = std::clamp(W / 4, 195, 226);
    const int laneHeight = shortEditor ? 20 : 31;
    const int gridTop = headerTop + 20;
    // The 47 covers what lies under the grid apart from the lane: 11 for the scroll bar, 3 of
    // space, 24 for the toolbar and 9 of margin. A short editor uses 42, with a margin of 4. If
    // nothing remains the height is 0.
    const int gridHeight = std::max(H - (shortEditor ? 42 : 47) - laneHeight - gridTop, 0);
    header = {labelW, headerTop, std::max(W - labelW - 18, 0), 20};
    addSampleKit.setBounds(12, headerTop + 56, 130, 25);
    grid = {labelW, gridTop, header.getWidth(), gridHeight};
    // A grid too low for one full 38-pixel row falls back to the compact height even when the
    // toggle is off.
    rowH = compact.getToggleState() || gridHeight < 38 ? 29 : 38;
    lane = {labelW, grid.getBottom() + 11, grid.getWidth(), laneHeight};

    // Vertical extent.
    const int rowCount = static_cast<int>(rows.size());
    const int visibleRows = visibleRowCount();
    // After rows disappear or the view grows, this pulls the list back so that no needless space
    // opens below the last row: 20 rows with 5 visible allow at most 15.
    vScroll = std::clamp(vScroll, 0, std::max(rowCount - visibleRows, 0));
    verticalBar.setBounds(W - 15, gridTop, 12, gridHeight);
    verticalBar.setRangeLimits(0.0, std::max(rowCount, 1), juce::dontSendNotification);
    verticalBar.setCurrentRange(vScroll, std::max(std::min(visibleRows, rowCount), 1), juce::dontSendNotification);
    const bool gridShown = isGridShown();
    verticalBar.setVisible(gridShown && visibleRows < rowCount);

    // Horizontal extent: a page that fits stretches to the grid, one that does not keeps
    // 18-pixel steps and scrolls.
    const int columnCount = stepColumnCount();
    stepW = static_cast<float>(std::max(grid.getWidth(), 1)) / static_cast<float>(std::max(columnCount, 1));
    // On a 582-pixel grid, 16 steps stretch to about 36 pixels each, while 64 would get 9 and are
    // held at 18, so about 32 fit. The overview is exempt and may shrink its steps below that.
    if (!overview && stepW <= 18.0f)
        stepW = 18.0f;
    const int visibleColumns = visibleColumnCount();
    hScroll = std::clamp(hScroll, 0, std::max(columnCount - visibleColumns, 0));
    horizontalBar.setBounds(labelW, grid.getBottom(), grid.getWidth(), 11);
    horizontalBar.setRangeLimits(0.0, std::max(columnCount, 1), juce::dontSendNotification);
    horizontalBar.setCurrentRange(hScroll, std::min(visibleColumns, columnCount), juce::dontSendNotification);
    horizontalBar.setVisible(gridShown && visibleColumns < columnCount);

    layoutRowStrips(shell.selectedTrack());

    // Bottom toolbar.
    const bool narrow = W < narrowWidth;
    CellRow bottom{8, std::max(W - 16, 0), lane.getBottom() + 3, 24};
    bottom.place(velocityLabel, 47, false);
    bottom.place(velocitySlider, narrow ? 92 : 125, false);
    bottom.place(swingLabel, 40, false);
    bottom.place(swingSlider, narrow ? 82 : 125, false);
    bottom.place(applySwing, narrow ? 84 : 90, true);
    bottom.place(soundButton, narrow ? 58 : 70, false);
    bottom.place(renameButton, narrow ? 84 : 95, false);
    bottom.place(pianoRollButton, 85, true);

    // Catches a changed grid or a scroll position clamped during this call. A scroll made by the
    // caller beforehand is not seen here.
    if (grid != previousGrid || hScroll != previousScroll)
        updateRangeHint(false);
}

void ChannelRack::layoutRowStrips(const Track* track)
{
    const int rowCount = static_cast<int>(rows.size());
    // Without a grid the strips would cover the message that says what to do.
    const int n = isGridShown() ? std::min(visibleRowCount(), std::max(rowCount - vScroll, 0)) : 0;
    // The strips form a pool that grows on demand and is not shrunk; surplus ones are hidden
    // below. The vector owns them, while the parent component merely refers to them.
    while (static_cast<int>(strips.size()) < n) {
        strips.push_back(std::make_unique<RowControls>(*this));
        addAndMakeVisible(*strips.back());
    }
    const Song& song = shell.currentSong();
    bool transposed = false;
    // One transposed clip is enough to disable mute and solo for the whole track, as its notes
    // sound at other pitches than the rows suggest. Tracks with a sharedKitOwnerId skip this
    // check.
    if (track != nullptr && track->sharedKitOwnerId.empty())
        for (const MidiClip& clip : track->midiClips)
            transposed = transposed || clip.transpose != 0;
    const bool canEdit = shell.canEdit();
    for (int i = 0; i < static_cast<int>(strips.size()); ++i) {
        RowControls& strip = *strips[static_cast<std::size_t>(i)];
        strip.setVisible(i < n);
        if (i >= n || track == nullptr)
            continue;
        strip.pitch = rows[static_cast<std::size_t>(vScroll + i)];
        // The strip keeps the row's own pitch, but its name and its mute and solo state are looked
        // up by the pitch that sounds.
        const int sound = soundingPitch(strip.pitch);
        strip.rowName = juce::String::fromUTF8(stepRowName(song, *track, sound).c_str());
        strip.setTooltip(strip.rowName + " / MIDI " + juce::String(sound)
                         + ". Click to select; double-click to rename.");
        strip.setBounds(4, grid.getY() + rowH * i, labelW - 7, rowH - 2);
        StepRowSettings settings;
        // If the lookup throws, the strip shows the default settings and the layout of the
        // remaining strips goes on.
        try {
            settings = stepRowFor(song, track->id, sound);
        } catch (const std::exception&) {}
        strip.mute.setToggleState(settings.muted, juce::dontSendNotification);
        strip.solo.setToggleState(settings.soloed, juce::dontSendNotification);
        // Mute and solo also need an unlocked, untransposed track; audition and tools depend on
        // canEdit alone.
        const bool mixable = canEdit && !track->locked && !transposed;
        strip.mute.setEnabled(mixable);
        strip.solo.setEnabled(mixable);
        strip.mute.setTooltip(transposed ? "Row controls use sounding MIDI pitches. Use the Mixer for this track's "
                                           "transposed clips."
                                         : "Mute this sound across this track's patterns");
        strip.solo.setTooltip(transposed ? "Row controls use sounding MIDI pitches. Use the Mixer for this track's "
                                           "transposed clips."
                                         : "Solo this sound within this instrument");
        strip.audition.setEnabled(canEdit);
        strip.tools.setEnabled(canEdit);
        strip.repaint();
    }
}

void ChannelRack::colourBarButtons()
{
    for (int i = 0; i < 8; ++i) {
        auto& button = barButtons[static_cast<std::size_t>(i)];
        // While nothing plays, playBar is -1 and matches no button, so the highlight disappears.
        setThemeColour(button, juce::TextButton::textColourOffId, firstBarButtonBar + i == playBar ? 11 : 5);
    }
}

void ChannelRack::RowControls::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Keeps a 101-pixel block of buttons at the right end: a strip 188 wide starts it at 87. In a
    // strip narrower than 101 the block is centred and overhangs both sides, so a width of 61
    // gives -20.
    const int block = w - std::min(101, w) + (std::min(101, w) - 101) / 2;
    int cellX = block;
    for (juce::TextButton* button : {&audition, &mute, &solo, &tools}) {
        const int cell = 25;
        button->setBounds(cellX + 1, (h - 23) / 2 + 1, std::max(cell - 2, 0), 21);
        cellX += cell;
    }
}

} // namespace velmora::desktop
