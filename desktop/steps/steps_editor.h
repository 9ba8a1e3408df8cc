#pragma once

// The "Steps" editor: the current pattern of the selected track as a grid of sound
// rows and 240-tick steps over the pattern's own bars. It never keeps the document:
// it reads the song through the workspace whenever it synchronises or paints, keeps
// identities and view state only, and changes the pattern through applyPattern, one
// undo step per gesture. Message thread only.
//
// The parts live in their own files: structure and sync (steps_editor.cpp), the step
// cell map (step_cells.cpp), layout (steps_layout.cpp), drawing (steps_drawing.cpp),
// pointer, keys and following (steps_input.cpp), the edit pipeline and hit edits
// (steps_edits.cpp), and the bar and row commands (steps_commands.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/rules/control_editing.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/steps/step_cells.h"
#include "document/document_session.h"
#include "model/midi_pattern.h"
#include "patterns/step_sequencer.h"

namespace velmora::desktop {

class ChannelRack final : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          private juce::ScrollBar::Listener,
                          private juce::Timer {
public:
    static constexpr std::int64_t stepTicks = 240;
    static constexpr int maxBars = 4096;

    // One row's strip left of the grid: its name and pitch, audition, mute, solo, tools.
    class RowControls final : public juce::Component, public juce::SettableTooltipClient {
    public:
        explicit RowControls(ChannelRack& editor);
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        int pitch = 36;
        juce::String rowName;
        juce::TextButton audition{">"}, mute{"M"}, solo{"S"}, tools{"..."};

    private:
        void select();
        ChannelRack& editor;
    };

    explicit ChannelRack(WorkspaceShell& shell);
    ~ChannelRack() override;

    // Re-reads the document and rebuilds the view from it.
    void sync();
    void rebuildStepCellMap();
    void updateRangeHint(bool announce);
    void selectBar(int bar, bool manual);
    void releasePreviewNotes();
    int stepColumnCount() const noexcept { return static_cast<int>(columns.size()); }

    // The clip Steps programs: the selected clip of the selected track, else the clip the
    // piano roll shows for it; its pattern, and its identity (empty without one).
    const MidiClip* stepsClip() const;
    const MidiPattern* stepsPattern() const;
    std::string stepsClipId() const;

    // Edit pipeline and hit edits.
    const MidiPattern* editedPattern() const;
    bool canEditPattern() const;
    bool isViewCurrent() const;
    bool isRowAreaLive() const;
    bool applyPattern(MidiPattern pattern, const EditContext& context, bool extendPlacement, const std::string& label);
    void editStep(int pitch, int column, bool velocityLane);
    void updateVelocity(int velocity);
    void finishStepEdit(bool toggle);
    void discardPendingEdits();
    bool hasLivePendingEdit() const;
    bool hasPendingEdit() const noexcept { return pending.context.has_value(); }
    void showHitChanceMenu();
    std::function<void(int)> stepContextAction();
    std::function<void(int)> selectedHitChanceAction();
    void applySelectedHitChance(int percent);
    juce::String hitChanceHint() const;
    void showStatus(const juce::String& text);

    // Bar, length and row commands.
    static constexpr int auditionMilliseconds = 160;
    void operation(int command);
    std::function<void(int)> patternLengthAction();
    void showLengthMenu();
    std::function<void(int)> rowToolAction();
    void showRowMenu(int pitch);
    void renameRow();
    void rowMix(int pitch, bool solo);
    void audition(int pitch);
    int soundingPitch(int pitch) const;

    // Pointer, keys and following.
    juce::Rectangle<float> stepBounds(int visibleRow, int column) const;
    std::optional<std::pair<int, int>> stepCellAt(juce::Point<float> point) const;
    int rowAt(int x, int y) const;
    void scrollToSelectedBar();
    // Makes the row at this index the first visible one and lays the editor out again.
    void scrollRowsTo(int firstRow);
    // Keeps the page on the playing bar; the workspace timer calls it 20 times a second.
    void followPlayhead();

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    static bool isAudioFileForDrop(const juce::String& path);
    int dropTarget() const noexcept { return dropTargetPitch; }

    // View state, read by the checks and the workspace.
    int selectedBar() const noexcept { return barIndex; }
    int selectedColumn() const noexcept { return columnIndex; }
    int selectedPitch() const noexcept { return pitchSelected; }
    int viewRange() const noexcept { return range; }
    bool isOverview() const noexcept { return overview; }
    int horizontalScroll() const noexcept { return hScroll; }
    int verticalScroll() const noexcept { return vScroll; }
    int playheadBar() const noexcept { return playBar; }
    int playheadColumn() const noexcept { return playColumn; }
    float stepWidth() const noexcept { return stepW; }
    int rowHeight() const noexcept { return rowH; }
    int labelWidth() const noexcept { return labelW; }
    juce::Rectangle<int> gridArea() const noexcept { return grid; }
    juce::Rectangle<int> headerArea() const noexcept { return header; }
    juce::Rectangle<int> laneArea() const noexcept { return lane; }
    const std::vector<StepColumn>& stepColumns() const noexcept { return columns; }
    const std::vector<int>& rowPitches() const noexcept { return rows; }
    const std::vector<PatternStepBar>& patternBars() const noexcept { return bars; }
    const StepCellMap& cellMap() const noexcept { return cells; }
    const juce::String& blockingText() const noexcept { return blocking; }
    // What the grid area says when there is no pattern to show: the reason and what to do.
    juce::String emptyGridText() const;
    // Rows kept in place under the pointer although "Used sounds" would drop them.
    const std::vector<int>& heldRowPitches() const noexcept { return heldRows; }
    const juce::String& panelTitle() const noexcept { return title; }
    bool isFocusLayout() const noexcept { return focusLayout; }
    // The running gesture, as the checks see it: a velocity preview not yet published,
    // a cell drag, a velocity-lane drag, or any of them or a slider drag at all.
    bool hasVelocityPreview() const noexcept { return pending.velocityCopy.has_value(); }
    bool isVelocityDragActive() const noexcept
    {
        return pending.context.has_value() && !pending.sliderDrag && !pending.velocityLane && !pending.selectOnly;
    }
    bool isVelocityLaneActive() const noexcept { return pending.context.has_value() && pending.velocityLane; }
    // Typing into a slider's value box counts too: its commit is still to come.
    bool hasGestureInProgress() const
    {
        return pending.context.has_value() || velocitySlider.isMouseButtonDown() || swingSlider.isMouseButtonDown()
            || isControlBeingEdited(const_cast<ChannelRack&>(*this));
    }
    const std::optional<CopiedPatternBar>& copiedBar() const noexcept { return barClipboard; }
    // Makes this column the first visible one (as far as the page allows) and lays out again.
    void scrollStepsTo(int firstStep);
    // The horizontal scroll bar's own move, as a user's drag of it delivers it.
    void moveHorizontalScroll(double start) { scrollBarMoved(&horizontalBar, start); }
    // Read by the producer check: sounding previews, the bar clipboard and rows in view.
    const std::set<int>& previewPitches() const noexcept { return previewedPitches; }
    const juce::String& copiedBarText() const noexcept { return barClipboardText; }
    int rowsInView() const noexcept { return visibleRowCount(); }

    // The children, for the layout's callers and the checks.
    juce::ComboBox barBox, rangeBox;
    juce::TextButton previousBar{"<"}, nextBar{">"}, copyBar{"Copy bar"}, pasteBar{"Paste bar"},
        duplicateBar{"Duplicate +bar"}, clearBar{"Clear bar"}, lengthButton{"Length..."}, focusButton{"Focus Steps"};
    juce::ToggleButton compact{"Compact"}, usedSounds{"Used sounds"}, followPlayheadToggle{"Follow playhead"};
    std::array<juce::TextButton, 8> barButtons;
    juce::Slider velocitySlider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight};
    juce::Slider swingSlider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight};
    juce::Label velocityLabel{{}, "Velocity"}, swingLabel{{}, "Swing"};
    juce::TextButton applySwing{"Apply swing"}, soundButton{"Sound..."}, renameButton{"Rename row..."},
        pianoRollButton{"Piano roll"};
    juce::ScrollBar verticalBar{true}, horizontalBar{false};
    juce::Label hint;
    juce::TextButton addSampleKit{"Add Sample Kit"};

private:
    struct PendingStepEdit {
        std::optional<EditContext> context;
        std::optional<MidiPattern> working;
        std::optional<MidiPattern> velocityCopy;
        std::string trackId;
        std::string clipId;
        int pitch = -1;
        int column = -1;
        int startVelocity = 100;
        bool velocityChanged = false;
        bool sliderDrag = false;
        bool selectOnly = false;
        bool velocityLane = false;
    };

    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void timerCallback() override;
    void rebuildColumns();
    void rebuildRows(const Track* track, const MidiPattern* pattern, bool holdShownRows);
    // The grid and its row strips show only for a pattern that is not blocked.
    bool isGridShown() const;
    void chooseSelectedPitch(const MidiPattern* pattern, bool stale);
    void applyEnabling(const Track* track, const MidiPattern* pattern);
    void rangeChanged();
    void toggleFocusLayout();
    void layoutRowStrips(const Track* track);
    void colourBarButtons();
    void leaveOverview();
    void navigate(int keyCode);
    void velocitySliderChanged();
    void paintGrid(juce::Graphics& g, const Song& song, const Track& track, const MidiPattern& pattern);
    void paintLane(juce::Graphics& g, const Song& song, const Track& track, const MidiPattern& pattern);
    void paintOverview(juce::Graphics& g, const Song& song, const Track& track);
    int pageStartBar() const noexcept { return range > 0 ? barIndex - barIndex % range : 0; }
    int visibleRowCount() const noexcept { return rowH > 0 ? std::max(grid.getHeight() / rowH, 0) : 0; }
    int visibleColumnCount() const noexcept;
    int rowIndexOf(int pitch) const;
    int firstColumnOfBar(int bar) const;
    int newHitVelocity() const;
    void setNewHitVelocity(int velocity);
    juce::String rowNameFor(int pitch) const;
    std::int64_t stepNoteAt(const MidiPattern& pattern, int pitch, int column) const;

    WorkspaceShell& shell;

    int barIndex = 0;
    int range = 1;
    int shownBarId = 0;
    bool overview = false;
    int dropTargetPitch = -1;
    std::optional<EditContext> dropContext;
    std::function<bool()> dropCheck;
    std::vector<StepColumn> columns;
    int vScroll = 0;
    int hScroll = 0;
    int pitchSelected = 36;
    int columnIndex = -1;
    int playBar = -1;
    int playColumn = -1;
    int headerTop = 60;
    int rowH = 32;
    int labelW = 210;
    int firstBarButtonBar = 0;
    std::uint64_t syncedSession = 0;
    std::uint64_t syncedRevision = 0;
    std::array<std::uint64_t, 128> auditionTokens{};
    // Ends one auditioned pitch after its time. The rack owns it: a framework one-shot
    // still pending when the message loop ends is never freed.
    class AuditionRelease final : private juce::Timer {
    public:
        AuditionRelease(int milliseconds, std::function<void()> release) : release(std::move(release))
        {
            startTimer(milliseconds);
        }

    private:
        void timerCallback() override
        {
            stopTimer();
            release();
        }
        std::function<void()> release;
    };
    std::array<std::unique_ptr<AuditionRelease>, 128> auditionReleases; // by pitch, the latest audition's
    std::set<int> previewedPitches;
    std::string previewTrackId;
    std::string syncedTrackId;
    std::string syncedPatternId;
    juce::String blocking;
    std::vector<int> rows;
    std::vector<int> heldRows;
    bool rowsFilteredByUse = false; // the rows were last built with "Used sounds" on
    std::vector<PatternStepBar> bars;
    std::vector<std::unique_ptr<RowControls>> strips;
    StepCellMap cells;
    juce::Rectangle<int> grid, lane, header;
    float stepW = 24.0f;
    std::optional<CopiedPatternBar> barClipboard;
    juce::String barClipboardText;
    PendingStepEdit pending;
    bool syncing = false;
    bool hintShowsStatus = false;
    bool focusLayout = false;
    bool rememberedBrowserVisible = true;
    bool editable = false;
    juce::String title;
    juce::Point<float> pressPosition;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ChannelRack)
    JUCE_DECLARE_NON_COPYABLE(ChannelRack)
};

} // namespace velmora::desktop
