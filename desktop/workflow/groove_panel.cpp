/*
 * Turns a repeating timing and accent feel into a private draft template, and carries that draft
 * over to MIDI notes or audio beat markers. The constructor captures the source and extracts a
 * first draft; rebuilding, importing and table edits then replace or change that draft, and
 * showTemplate brings the fields and table back into line with it. Export, preview and apply go
 * through checkedTemplate, which refuses while a cell is invalid or the cycle and grid fields
 * disagree with the draft. Longer work is passed to run as a work step and a completion step that
 * share results through shared pointers, and the project changes are published from the completion
 * step. Refusals travel as exceptions whose text ends up on the status line, with holdRefusal
 * keeping a specific message from being replaced by a general one.
 */
#include "desktop/workflow/groove_panel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "desktop/shell/rules/save_chooser_return.h"
#include "desktop/workflow/workflow_helpers.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "patterns/note_edits.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_playback.h"
#include "project_format/groove_template_files.h"
#include "project_format/project_size_limit.h"

namespace velmora::desktop {

namespace {

constexpr int ticksPerBeat = 960;
// Table column ids. JUCE reserves 0, so they start at 1, and the header, the cells and the keys of
// invalidCells and typedTexts share these values.
constexpr int columnStep = 1, columnOffset = 2, columnVelocity = 3, columnTiming = 4, columnAccent = 5;

const char* const notFollowingText = "Open Audio Timing, enable Follow project and confirm interior beat markers "
                                     "before using an audio groove.";
const char* const rebuildText = "Click Extract source, Straight or Light swing to rebuild the changed cycle/grid.";
const char* const invalidCellsText = "Correct invalid groove table values before applying, or reset the template.";

// The ticks double as the combo box item id, so getSelectedId() gives the grid directly, without a
// lookup.
struct GridItem {
    const char* name;
    int ticks;
};
// Lengths are fractions of the 960-tick beat: three eighth triplets of 320 fill a beat, as do four
// sixteenths of 240.
constexpr GridItem gridItems[]{
    {"Quarter", 960},           {"Eighth", 480},        {"Eighth triplet", 320},       {"Sixteenth", 240},
    {"Sixteenth triplet", 160}, {"Thirty-second", 120}, {"Thirty-second triplet", 80}, {"Sixty-fourth", 60},
};

// Being noreturn, it lets callers use a pointer or optional right after the check that refuses its
// absence.
[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// Throws instead of returning a flag, so one call between two steps abandons the whole work
// function. An empty callback counts as not cancelled.
void cancelCheck(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.isCancelled && callbacks.isCancelled())
        throw AudioCleanupCancelled();
}

} // namespace

// An offset or velocity cell: edits on click, keeps what was typed on focus loss.
class GroovePanel::CellLabel final : public juce::Label {
public:
    explicit CellLabel(GroovePanel& owner_) : owner(owner_)
    {
        setEditable(true, true, false);
        setJustificationType(juce::Justification::centredLeft);
        // Row and column are read when the edit ends, not when the label is built, so place() must
        // keep them current.
        onTextChange = [this] { owner.editStep(row, column, getText()); };
    }
    // The table reuses cell components while scrolling, so everything that depends on the position
    // is set again here, including whether the cell can be edited.
    void place(int row_, int column_, const juce::String& text)
    {
        row = row_;
        column = column_;
        const juce::String title = column == columnStep ? "Step / beat"
            : column == columnOffset                    ? "Offset ticks"
                                                        : "Velocity";
        // The step column is derived from the row number and grid, so it can't be typed into.
        setEditable(column != columnStep, column != columnStep, false);
        setComponentID("groove.cell." + juce::String(row) + "." + juce::String(column));
        setTitle(title + " for groove step " + juce::String(row + 1));
        setTooltip(getTitle());
        // Label::setText closes an open editor and discards its content, so a table refresh must
        // leave a cell alone while someone is typing in it.
        if (!isBeingEdited())
            setText(text, juce::dontSendNotification);
    }

private:
    GroovePanel& owner;
    int row = 0;
    int column = 0;
};

class GroovePanel::CellToggle final : public juce::ToggleButton {
public:
    explicit CellToggle(GroovePanel& owner_) : owner(owner_)
    {
        // The button has already flipped when onClick runs, so getToggleState() is the newly
        // wanted state.
        onClick = [this] { owner.toggleStep(row, column, getToggleState()); };
    }
    void place(int row_, int column_, bool state)
    {
        row = row_;
        column = column_;
        const juce::String name = juce::String(column == columnTiming ? "Use timing at step " : "Use accent at step ")
            + juce::String(row + 1);
        setComponentID("groove.use." + juce::String(row) + "." + juce::String(column));
        setTitle(name);
        setName(name);
        setTooltip(name);
        // No notification, because a refresh that counted as a click would call back into
        // toggleStep.
        setToggleState(state, juce::dontSendNotification);
    }

private:
    GroovePanel& owner;
    int row = 0;
    int column = 0;
};

GroovePanel::GroovePanel(std::shared_ptr<const Song> snapshot, std::string trackId_, std::string sourceId_,
                         const std::set<std::uint64_t>& selectedNotes, bool audio, WorkflowEditorCallbacks callbacks)
    : Panel(std::move(snapshot), std::move(callbacks), "Groove templates",
            "Extract a repeating timing feel, edit it, and transfer it to notes or confirmed audio beats. Edits "
            "remain private until Apply."),
      trackId(std::move(trackId_)),
      sourceId(std::move(sourceId_)),
      audioSource(audio)
{
    const Song& song = *sourceSong();
    const int trackIndex = requireTrackIndex(song, trackId);
    if (song.tracks[static_cast<std::size_t>(trackIndex)].locked)
        refuse("Unlock the source track before using Groove.");
    GrooveTemplate naming;
    if (audioSource) {
        const AudioClip& clip = findSourceAudioClip(song, trackId, sourceId);
        // Three markers are the minimum that leaves one between the first and the last for a
        // groove to move.
        if (!clip.tempoFollow || clip.tempoFollow->warpMarkers.size() < 3)
            refuse(notFollowingText);
        // A clip whose markers (or linked members) can no longer be written back is
        // refused now rather than at Apply.
        Song trial = song;
        setAudioClipBeatMarkers(trial, trackIndex, sourceId, clip.tempoFollow->warpMarkers);
        naming.name = "Audio groove";
        // 3840 ticks is a cycle of four beats and 240 a sixteenth grid. The fields are later set
        // to "4" and 240 to match; change one without the other and checkedTemplate refuses the
        // fresh draft.
        draftTemplate = grooveFromAudioTiming(*clip.tempoFollow, 3840, 240, naming, clip.reversed);
    } else {
        const MidiPattern* pattern = song.findPattern(sourceId);
        if (pattern == nullptr)
            refuse("Choose a MIDI source pattern before using Groove.");
        // The selection holds positions in the note list, so a position past the end means the
        // list is no longer the one that was selected from.
        for (const std::uint64_t index : selectedNotes)
            if (index >= pattern->notes.size())
                refuse("The note selection changed. Reopen Groove.");
        // An empty selection means all unlocked notes. With notes 0 and 2 selected and note 2
        // locked, index 0 alone is captured.
        for (std::size_t i = 0; i < pattern->notes.size(); ++i) {
            const Note& note = pattern->notes[i];
            if (note.locked || (!selectedNotes.empty() && selectedNotes.count(i) == 0))
                continue;
            // The two vectors run in parallel: entry k of one is the position of entry k of the
            // other. processMidi relies on this to put the results back.
            capturedNoteIndices.push_back(static_cast<std::int32_t>(i));
            capturedNotes.push_back(note);
        }
        if (capturedNotes.empty())
            refuse("Select unlocked MIDI notes, or open a nonempty unlocked pattern.");
        naming.name = "MIDI groove";
        draftTemplate = grooveFromNotes(capturedNotes, 0, 3840, 240, naming);
    }

    addCaption(templateCaption, "Template");
    nameField.setComponentID("groove.name");
    nameField.setTitle("Groove template name");
    nameField.setTooltip("Groove template name");
    // Focus numbers are handed out in the order the controls are set up, so moving one of these
    // blocks also changes the keyboard order.
    nameField.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(nameField);
    addButton(importButton, "Import...", "groove.import");
    addButton(exportButton, "Export...", "groove.export");
    addCaption(cycleCaption, "Cycle beats");
    cycleField.setComponentID("groove.cycle");
    cycleField.setTitle("Cycle in quarter-note beats, up to 64");
    cycleField.setTooltip("Cycle in quarter-note beats, up to 64");
    cycleField.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(cycleField);
    addCaption(gridCaption, "Grid");
    for (const auto& item : gridItems)
        gridBox.addItem(item.name, item.ticks);
    gridBox.setComponentID("groove.grid");
    gridBox.setTitle("Groove grid including triplets");
    gridBox.setTooltip("Groove grid including triplets");
    gridBox.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(gridBox);
    addButton(extractButton, "Extract source", "groove.extract");
    addButton(straightButton, "Straight", "groove.straight");
    addButton(swingButton, "Light swing", "groove.swing");

    table.setModel(this);
    table.setComponentID("groove.points");
    table.setTitle("Repeating groove template");
    table.setTooltip("One row per step of the repeating groove template: its offset, velocity, timing and accent.");
    table.setRowHeight(28);
    table.setExplicitFocusOrder(++focusOrder);
    auto& header = table.getHeader();
    const auto column = [&header](int id, const char* title, int width) {
        // The 30 is the minimum width, and -1 leaves the maximum open.
        header.addColumn(title, id, width, 30, -1, juce::TableHeaderComponent::defaultFlags);
    };
    column(columnStep, "Step / beat", 130);
    column(columnOffset, "Offset ticks", 110);
    column(columnVelocity, "Velocity", 95);
    column(columnTiming, "Use timing", 110);
    column(columnAccent, "Use accent", 110);
    content.addAndMakeVisible(table);

    addCaption(timingCaption, "Timing strength %");
    addSlider(timingSlider, "Timing strength percent", "groove.timing");
    addCaption(accentCaption, "Accent strength %");
    addSlider(accentSlider, "MIDI accent strength percent", "groove.velocity");
    noteLabel.setText(audioSource ? "Audio uses confirmed source markers; endpoints and pinned markers stay fixed. "
                                    "Preview plays up to 30 seconds of dry audio. Linked stems keep their alignment."
                                  : "Applies to captured unlocked notes. Pitch, note lengths, controllers and "
                                    "expression stay intact. Linked placements of this source update together; new "
                                    "note overlaps are rejected.",
                      juce::dontSendNotification);
    noteLabel.setJustificationType(juce::Justification::topLeft);
    content.addAndMakeVisible(noteLabel);
    addButton(previewButton, "Preview", "groove.preview");
    addButton(stopButton, "Stop preview", "groove.stop");
    addButton(applyButton, "Apply groove", "groove.apply");

    // The starting values go in before the change handlers are attached, and without notification,
    // so filling the fields doesn't count as an edit.
    nameField.setText(juce::String::fromUTF8(draftTemplate.name.c_str()), false);
    cycleField.setText("4", false);
    gridBox.setSelectedId(240, juce::dontSendNotification);
    nameField.onTextChange = [this] { templateSettingsChanged(); };
    cycleField.onTextChange = [this] { templateSettingsChanged(); };
    gridBox.onChange = [this] { templateSettingsChanged(); };
    // The strengths are read when processing starts and play no part in checkedTemplate. A change
    // therefore ends a preview that no longer matches but needs no button refresh.
    timingSlider.onValueChange = [this] { stopPreview(); };
    accentSlider.onValueChange = [this] { stopPreview(); };
    extractButton.onClick = [this] { guarded([this] { rebuildTemplate(Rebuild::extract); }); };
    straightButton.onClick = [this] { guarded([this] { rebuildTemplate(Rebuild::straight); }); };
    swingButton.onClick = [this] { guarded([this] { rebuildTemplate(Rebuild::lightSwing); }); };
    importButton.onClick = [this] { guarded([this] { files(false); }); };
    exportButton.onClick = [this] { guarded([this] { files(true); }); };
    previewButton.onClick = [this] { guarded([this] { process(false); }); };
    stopButton.onClick = [this] { stopPreview(); };
    applyButton.onClick = [this] { guarded([this] { process(true); }); };

    table.updateContent();
    contentHeight = bodyHeight;
    setSize(780, 620);
    refreshFrameState();
}

GroovePanel::~GroovePanel()
{
    // The chooser goes first, while the panel is still whole. Then the table lets go of its model,
    // because it is destroyed after this body and must not call back into a panel that is being
    // torn down.
    fileChooser.reset();
    table.setModel(nullptr);
}

void GroovePanel::addSlider(juce::Slider& slider, const juce::String& name, const juce::String& id)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 26);
    // Whole percentages starting at full strength. The process methods divide by 100, so 75 on the
    // slider becomes 0.75.
    slider.setRange(0.0, 100.0, 1.0);
    slider.setValue(100.0, juce::dontSendNotification);
    slider.setComponentID(id);
    slider.setName(name);
    slider.setTitle(name);
    slider.setTooltip(name);
    slider.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(slider);
}

// Wraps the action twice: the inner catch marks the refusal as one to keep, and the rethrow still
// lets runGuardedAction deal with the failure.
void GroovePanel::guarded(const std::function<void()>& action)
{
    // The action is captured by reference, so this lambda must not be stored beyond the call.
    runGuardedAction([this, &action] {
        try {
            action();
        } catch (const std::exception&) {
            // The refusal of what was pressed says more than the general one.
            holdRefusal = true;
            throw;
        }
    });
}

void GroovePanel::templateSettingsChanged()
{
    // The name, cycle and grid only change what the actions compare; the table stays.
    stopPreview();
    refreshFrameState();
}

// Converts typed beats to whole ticks: "4" gives 3840 and "1.5" gives 1440. Rounding matters
// because the result is compared for equality with the draft's cycle.
std::int64_t GroovePanel::cycleTicks() const
{
    const double beats = parseDecimalNumber(cycleField.getText());
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(beats > 0.0 && beats <= 64.0))
        refuse("Use a cycle of up to 64 quarter-note beats.");
    return std::llround(beats * ticksPerBeat);
}

// The new template is built in a local and moved into the draft at the end, so a refusal on the
// way leaves the present draft and its table as they were. A successful rebuild discards earlier
// cell edits.
void GroovePanel::rebuildTemplate(Rebuild mode)
{
    const std::int64_t cycle = cycleTicks();
    const std::int64_t grid = gridBox.getSelectedId();
    GrooveTemplate rebuilt;
    if (mode == Rebuild::extract) {
        GrooveTemplate naming;
        if (audioSource) {
            const AudioClip& clip = findSourceAudioClip(*sourceSong(), trackId, sourceId);
            if (!clip.tempoFollow)
                refuse(notFollowingText);
            naming.name = "Audio groove";
            rebuilt = grooveFromAudioTiming(*clip.tempoFollow, cycle, grid, naming, clip.reversed);
        } else {
            naming.name = "MIDI groove";
            // Extraction starts from the notes captured at opening, so it gives the source's own
            // feel even after the draft was edited or imported.
            rebuilt = grooveFromNotes(capturedNotes, 0, cycle, grid, naming);
        }
    } else {
        rebuilt = GrooveTemplate::makeStraight(cycle, grid);
        if (mode == Rebuild::lightSwing) {
            rebuilt.name = "Light swing";
            // Delays every second step, starting with the second, by 18% of the grid: 43.2 ticks
            // on a 240 grid, 86.4 on a 480 grid. The steps between stay as makeStraight left them.
            for (std::size_t i = 1; i < rebuilt.steps.size(); i += 2)
                rebuilt.steps[i].offset = 0.18 * static_cast<double>(grid);
        }
    }
    draftTemplate = std::move(rebuilt);
    showTemplate();
    setStatus("Private template ready. Preview before applying; one Undo restores the source.");
}

// Must follow any wholesale replacement of the draft. It rewrites the fields from the template, so
// that the comparison in checkedTemplate holds again, and does so without notifications, so
// templateSettingsChanged doesn't run halfway through.
void GroovePanel::showTemplate()
{
    nameField.setText(juce::String::fromUTF8(draftTemplate.name.c_str()), false);
    // Six decimals are enough to get the same tick count back: a cycle of 1000 ticks shows as
    // 1.041667, and 1.041667 * 960 is 1000.00032, which cycleTicks rounds to 1000.
    cycleField.setText(juce::String(static_cast<double>(draftTemplate.cycle) / ticksPerBeat, 6), false);
    const int grid = static_cast<int>(draftTemplate.grid);
    // An imported template may use a grid that isn't in the list. A grid of 100 ticks gets the
    // entry "Custom: 100 ticks" with id 100, so it can be selected and compared; the next call
    // finds it and adds no duplicate.
    bool known = false;
    for (int i = 0; i < gridBox.getNumItems(); ++i)
        known = known || gridBox.getItemId(i) == grid;
    if (!known)
        gridBox.addItem("Custom: " + juce::String(grid) + " ticks", grid);
    gridBox.setSelectedId(grid, juce::dontSendNotification);
    // Refused cells are keyed by row and column of the previous template. They are cleared before
    // the table refreshes, or old typed text would appear in the new rows.
    invalidCells.clear();
    typedTexts.clear();
    table.updateContent();
    table.repaint();
    stopPreview();
    refreshFrameState();
}

bool GroovePanel::changeDraftStep(int row, const std::function<void(GrooveStep&)>& change)
{
    requireCurrentSource();
    if (row < 0 || static_cast<std::size_t>(row) >= draftTemplate.steps.size())
        return false;
    // The change and the validation happen on a copy. If either throws, the draft keeps its last
    // valid values.
    GrooveTemplate edited = draftTemplate;
    change(edited.steps[static_cast<std::size_t>(row)]);
    edited.validate();
    draftTemplate = std::move(edited);
    return true;
}

// Called when a cell's text changes. An accepted value goes into the draft; a refused one goes
// into invalidCells and typedTexts, while the draft keeps the old number and checkedTemplate
// blocks its use.
void GroovePanel::editStep(int row, int column, const juce::String& text)
{
    const auto cell = std::make_pair(row, column);
    // A running job or a stale source makes the edit a silent no-op.
    if (isRunning() || isStale())
        return;
    try {
        const bool changed = changeDraftStep(row, [&](GrooveStep& step) {
            (column == columnOffset ? step.offset : step.velocity) = parseDecimalNumber(text);
        });
        if (!changed)
            return;
        // Both maps must change together: invalidCells blocks checkedTemplate, and typedTexts
        // decides what the cell shows.
        invalidCells.erase(cell);
        typedTexts.erase(cell);
        stopPreview();
        setStatus("Private groove updated. Timing and accent strengths are independent.");
    } catch (const std::exception& failure) {
        // The cell keeps what was typed, so the musician sees what to correct.
        invalidCells[cell] = failure.what();
        typedTexts[cell] = text;
        setStatus(juce::String::fromUTF8(failure.what()));
        // Set before the refresh below. Without it the general message about invalid cells would
        // replace the reason this value was refused.
        holdRefusal = true;
    }
    refreshFrameState();
}

// Unlike editStep, a failure here records nothing in invalidCells: there is no typed text to
// correct, and the draft is still valid.
void GroovePanel::toggleStep(int row, int column, bool state)
{
    if (isRunning() || isStale())
        return;
    try {
        const bool changed = changeDraftStep(
            row, [&](GrooveStep& step) { (column == columnTiming ? step.hasTiming : step.hasVelocity) = state; });
        if (!changed)
            return;
        stopPreview();
        refreshFrameState();
    } catch (const std::exception& failure) {
        setStatus(juce::String::fromUTF8(failure.what()));
        holdRefusal = true;
        // Recomputes the buttons and uses up holdRefusal, so the refusal just shown survives this
        // one refresh.
        refreshActionButtons();
    }
}

// The gate in front of preview, apply and export, and also the probe that decides whether their
// buttons are enabled. It must therefore stay free of side effects.
GrooveTemplate GroovePanel::checkedTemplate() const
{
    if (!invalidCells.empty())
        refuse(invalidCellsText);
    GrooveTemplate checked = draftTemplate;
    // The typed name is merged in here; typing it doesn't change the draft.
    checked.name = nameField.getText().toStdString();
    checked.validate();
    // Changing the cycle from 4 to 2 beats gives 1920 against a draft of 3840 and is refused.
    // Either a rebuild or typing 4 again resolves it.
    if (checked.cycle != cycleTicks() || checked.grid != gridBox.getSelectedId())
        refuse(rebuildText);
    return checked;
}

void GroovePanel::files(bool save)
{
    // A cell still open for typing is committed first, so its value reaches editStep before the
    // template is checked.
    commitLabelEdits(content);
    // The template written is the one checked now, whatever changes while the dialog is open.
    exportTemplate.reset();
    // Throws before any dialog opens if the draft can't be exported. The reset above keeps an
    // earlier export from lingering when this is an import.
    if (save)
        exportTemplate = checkedTemplate();
    // Held in a member because the dialog is asynchronous and the chooser has to outlive this
    // method.
    fileChooser = std::make_unique<juce::FileChooser>(
        save ? "Save reusable groove template" : "Import groove template",
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Groove template.vlmgroove"),
        "*.vlmgroove", true);
    const int flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The panel may be closed while the dialog is open. The safe pointer turns null then, and the
    // answer is dropped.
    const juce::Component::SafePointer<GroovePanel> self(this);
    fileChooser->launchAsync(flags, [self, save](const juce::FileChooser& chooser) {
        if (self != nullptr)
            self->fileChosen(save, chooser.getResult());
    });
    // The chooser's file field takes the typing as it opens, as the workspace's choosers do.
    if (auto* dialog = juce::Component::getCurrentlyModalComponent()) {
        if (save)
            prepareSaveField(*dialog, "Groove template.vlmgroove");
        else
            prepareOpenField(*dialog);
    }
}

void GroovePanel::fileChosen(bool save, const juce::File& chosen)
{
    if (chosen == juce::File()) {
        exportTemplate.reset();
        return;
    }
    guarded([this, save, chosen] {
        if (!save) {
            const std::filesystem::path path = chosen.getFullPathName().toStdString();
            // The work function fills this shared object and captures no panel state; the draft is
            // replaced in the completion step.
            auto loaded = std::make_shared<GrooveTemplate>();
            run(
                "Reading groove template...",
                [path, loaded](const AudioCleanupCallbacks& callbacks) {
                    if (callbacks.isCancelled && callbacks.isCancelled())
                        return;
                    *loaded = loadGrooveTemplateFile(path);
                },
                [this, loaded] {
                    draftTemplate = *loaded;
                    // Brings the name, cycle and grid fields in line with the loaded template and
                    // drops refused cells that belonged to the old one.
                    showTemplate();
                    setStatus("Template loaded into this private draft; the project is unchanged.");
                });
            return;
        }
        // Prefers the copy taken when the dialog opened, and falls back to checking the current
        // draft if there is none.
        const GrooveTemplate groove = exportTemplate ? *exportTemplate : checkedTemplate();
        exportTemplate.reset();
        // Forces the extension: both "feel" and "feel.txt" become "feel.vlmgroove".
        const juce::File target = chosen.withFileExtension(".vlmgroove");
        // Takes the template and target by value, because it may run after this method has
        // returned, once the replace question is answered.
        const auto write = [this, groove, target] {
            const std::filesystem::path path = target.getFullPathName().toStdString();
            run(
                "Saving groove template...",
                [groove, path](const AudioCleanupCallbacks& callbacks) {
                    if (callbacks.isCancelled && callbacks.isCancelled())
                        return;
                    saveGrooveTemplateFile(groove, path);
                },
                [this] { setStatus("Template saved. Import the .vlmgroove file into any project."); });
        };
        // The dialog asked about the name chosen, not the one the extension makes of it.
        if (target != chosen && target.existsAsFile()) {
            const juce::Component::SafePointer<GroovePanel> self(this);
            juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Replace groove template?",
                                               target.getFileName() + " already exists. Do you want to replace it?",
                                               "Yes", "No", this,
                                               juce::ModalCallbackFunction::create([self, write](int answer) {
                                                   // 1 is the confirming button. The panel is checked
                                                   // before write runs, since write uses it.
                                                   if (self != nullptr && answer == 1)
                                                       self->runGuardedAction(write);
                                               }));
            // The question box doesn't block, so saving is left to its callback.
            return;
        }
        write();
    });
}

// Commits open cell edits, then checks, then branches on the mode fixed at construction. The
// checked copy is what gets processed, so later draft edits don't affect a job already started.
void GroovePanel::process(bool apply)
{
    commitLabelEdits(content);
    const GrooveTemplate groove = checkedTemplate();
    if (audioSource)
        processAudio(apply, groove);
    else
        processMidi(apply, groove);
}

// Grooves the captured notes, tests the result against the note rules in a scratch song, then
// writes it into a separate copy of the project. Apply publishes that copy; preview plays a song
// made from it.
void GroovePanel::processMidi(bool apply, const GrooveTemplate& groove)
{
    GrooveApplyOptions options;
    options.timingStrength = timingSlider.getValue() / 100.0;
    options.velocityStrength = accentSlider.getValue() / 100.0;
    options.downbeat = 0;
    const auto snapshot = sourceSong();
    // Looked up before the job starts, so a missing track is refused at once.
    const int trackIndex = requireTrackIndex(*snapshot, trackId);
    // Filled by the work function and read by the completion function; shared ownership keeps both
    // songs alive between the two.
    auto edited = std::make_shared<Song>();
    auto playback = std::make_shared<Song>();
    run(
        "Preparing MIDI groove; Cancel retains the original notes...",
        [snapshot, patternId = sourceId, notes = capturedNotes, indices = capturedNoteIndices, groove, options,
         trackIndex, apply, edited, playback](const AudioCleanupCallbacks& callbacks) {
            cancelCheck(callbacks);
            // Points into the snapshot, which the lambda keeps alive. The edited song is a
            // separate copy, so changing it doesn't disturb this pattern.
            const MidiPattern* pattern = snapshot->findPattern(patternId);
            if (pattern == nullptr)
                refuse("The source pattern no longer exists.");
            const std::vector<Note> grooved = applyGrooveToNotes(notes, pattern->lengthTicks, groove, options);
            cancelCheck(callbacks);
            // The note rules see the pattern as the track's own notes over the pattern's length.
            Song scratch = *snapshot;
            scratch.sections.clear();
            scratch.explicitLengthTicks = pattern->lengthTicks;
            Track& track = scratch.tracks[static_cast<std::size_t>(trackIndex)];
            track.midiClips.clear();
            track.notes = pattern->notes;
            // Called for its refusal alone. It comes before the edited song is built, so a
            // rejected result goes no further.
            checkNoteReplacement(scratch, trackIndex, indices, grooved, callbacks.isCancelled);
            cancelCheck(callbacks);
            // Starts from the full note list, so locked and unselected notes stay as they are.
            // Result k replaces the note at indices[k]: with indices 0 and 3, grooved[1] becomes
            // note 3. This needs applyGrooveToNotes to return one note per input, in the same
            // order.
            std::vector<Note> newNotes = pattern->notes;
            for (std::size_t k = 0; k < indices.size(); ++k)
                newNotes[static_cast<std::size_t>(indices[k])] = grooved[k];
            *edited = *snapshot;
            // The controllers are handed back unchanged, because a groove touches notes and
            // nothing else.
            setPatternNotes(*edited, patternId, pattern->revision, std::move(newNotes), pattern->controllers, -1);
            cancelCheck(callbacks);
            // The playback song is needed for a preview alone, so apply leaves it empty.
            if (!apply)
                *playback = makePatternPlaybackSong(*edited, trackIndex, patternId, {});
            cancelCheck(callbacks);
        },
        [this, apply, edited, playback] {
            if (apply) {
                publishDraft(*edited, "Apply MIDI groove");
                return;
            }
            startPreview(*playback);
            setStatus("Playing this private pattern through its instrument. No project notes changed.");
        });
}

// Computes the new marker positions up front, so refusals surface at the button press, and leaves
// the clip refresh and size check to the job.
void GroovePanel::processAudio(bool apply, const GrooveTemplate& groove)
{
    const double timing = timingSlider.getValue() / 100.0;
    const auto snapshot = sourceSong();
    const int trackIndex = requireTrackIndex(*snapshot, trackId);
    const AudioClip& clip = findSourceAudioClip(*snapshot, trackId, sourceId);
    if (!clip.tempoFollow)
        refuse(notFollowingText);
    // Accents belong to notes: audio takes timing only.
    std::vector<WarpMarker> markers = applyGrooveToAudio(*clip.tempoFollow, groove, timing, clip.reversed);
    auto edited = std::make_shared<Song>(*snapshot);
    run(
        "Preparing pitch-preserving audio groove...",
        [edited, trackIndex, clipId = sourceId, trackIdentity = trackId,
         markers](const AudioCleanupCallbacks& callbacks) {
            // The clip is looked up again in the edited copy, because the reference above belongs
            // to the snapshot.
            const AudioClip& current = findSourceAudioClip(*edited, trackIdentity, clipId);
            // Markers that the groove didn't move are not written again; the refresh below runs in
            // either case.
            if (!current.tempoFollow || current.tempoFollow->warpMarkers != markers)
                setAudioClipBeatMarkers(*edited, trackIndex, clipId, markers);
            refreshTempoAudioClips(*edited, callbacks.isCancelled);
            // Comes before the completion step, so a project that fails this check is neither
            // published nor played.
            checkProjectSerializable(*edited);
        },
        [this, apply, edited] {
            if (apply) {
                publishDraft(*edited, "Apply audio groove");
                return;
            }
            startPreview(makeClipPreviewSong(*edited, trackId, sourceId));
            setStatus("Playing up to 30 seconds of the private dry clip; audio has no MIDI accent transfer.");
        });
}

// Tries checkedTemplate and discards its result: success enables apply, preview and export, while
// a refusal disables them and supplies the status text. When a job runs or the source is stale,
// they are disabled without a message.
void GroovePanel::refreshActionButtons()
{
    const bool free = !isRunning() && !isStale();
    bool usable = false;
    if (free) {
        try {
            checkedTemplate();
            usable = true;
        } catch (const std::exception& refusal) {
            // A more specific refusal already on the status line has priority over this general
            // one.
            if (!holdRefusal)
                setStatus(juce::String::fromUTF8(refusal.what()));
        }
    }
    // The hold lasts for one refresh; the next one may write to the status line again.
    holdRefusal = false;
    applyButton.setEnabled(usable);
    previewButton.setEnabled(usable);
    exportButton.setEnabled(usable);
    // Audio takes no accents, so the slider stays disabled in that mode.
    accentSlider.setEnabled(free && !audioSource);
}

// Rows have fixed heights, and the width is taken up by the name field, table, sliders and note.
// At width 760 the name field ends at 522, Import spans 530 to 635 and Export 643 to 752, leaving
// gaps of 8. The lowest row ends at 555, inside bodyHeight; a taller layout needs that constant
// raised.
void GroovePanel::layoutEditor(int width)
{
    const int w = width;
    templateCaption.setBounds(8, 0, 80, 25);
    nameField.setBounds(88, 0, w - 326, 28);
    importButton.setBounds(w - 230, 0, 105, 28);
    exportButton.setBounds(w - 117, 0, 109, 28);
    cycleCaption.setBounds(8, 40, 100, 28);
    cycleField.setBounds(112, 40, 80, 28);
    gridCaption.setBounds(212, 40, 50, 28);
    gridBox.setBounds(265, 40, 200, 28);
    extractButton.setBounds(8, 80, 150, 28);
    straightButton.setBounds(166, 80, 120, 28);
    swingButton.setBounds(294, 80, 130, 28);
    table.setBounds(8, 120, w - 16, 250);
    timingCaption.setBounds(8, 383, 160, 28);
    timingSlider.setBounds(176, 383, w - 184, 28);
    accentCaption.setBounds(8, 420, 160, 28);
    accentSlider.setBounds(176, 420, w - 184, 28);
    noteLabel.setBounds(8, 458, w - 16, 56);
    previewButton.setBounds(8, 525, 120, 30);
    stopButton.setBounds(136, 525, 125, 30);
    applyButton.setBounds(w - 160, 525, 152, 30);
    contentHeight = bodyHeight;
}

int GroovePanel::getNumRows()
{
    return static_cast<int>(draftTemplate.steps.size());
}

void GroovePanel::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // The qualifier picks the free function; without it the name would resolve to this method and
    // recurse.
    desktop::paintRowBackground(g, row, width, height, selected);
}

// Left empty because refreshComponentForCell supplies a component for each cell, which draws
// itself.
void GroovePanel::paintCell(juce::Graphics&, int, int, int, int, bool) {}

// JUCE hands over ownership of existing: it must be either returned or deleted, on each path.
// Existing cells are reused where the type fits, which also keeps an open text editor alive across
// refreshes.
juce::Component* GroovePanel::refreshComponentForCell(int row, int column, bool, juce::Component* existing)
{
    if (row < 0 || row >= getNumRows()) {
        delete existing;
        return nullptr;
    }
    const GrooveStep& step = draftTemplate.steps[static_cast<std::size_t>(row)];
    if (column == columnTiming || column == columnAccent) {
        // A reused component may be of the other kind, or null; both fail the cast, and deleting
        // null is harmless.
        auto* toggle = dynamic_cast<CellToggle*>(existing);
        if (toggle == nullptr) {
            delete existing;
            toggle = new CellToggle(*this);
        }
        toggle->place(row, column, column == columnTiming ? step.hasTiming : step.hasVelocity);
        return toggle;
    }
    auto* label = dynamic_cast<CellLabel*>(existing);
    if (label == nullptr) {
        delete existing;
        label = new CellLabel(*this);
    }
    // Steps and beats count from 1. On a 240 grid, row 5 gives 5 * 240 / 960 + 1, shown as "6 /
    // beat 2.250".
    juce::String text;
    if (column == columnStep)
        text = juce::String(row + 1) + " / beat "
            + juce::String(static_cast<double>(row) * static_cast<double>(draftTemplate.grid) / ticksPerBeat + 1.0, 3);
    else
        text = juce::String(column == columnOffset ? step.offset : step.velocity, 4);
    // A refused cell keeps the text that was typed until it is corrected.
    const auto typed = typedTexts.find({row, column});
    label->place(row, column, typed != typedTexts.end() ? typed->second : text);
    return label;
}

} // namespace velmora::desktop
