/*
 * Lets a user correct the pitch of one clip's notes and hear, apply or turn the result into MIDI.
 * analyzeSource fills `analysis` and `draftNotes`, and the note table and the Plot are two views
 * of that one draft. An edit from either view changes a copy of the notes, passes it through
 * validatePitchEdits and hands it to adoptNotes, so a refused edit leaves the draft as it was.
 * process needs an analysis and an empty `invalidCells`; it gives copies of the notes and of the
 * song to a job, whose completion step plays the excerpt or publishes the changed song.
 */
#include "desktop/workflow/pitch_panel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "audio_processing/pitch/audio_pitch_edits.h"
#include "desktop/workflow/workflow_helpers.h"
#include "document/audio_clips/audio_clip_pitch.h"
#include "document/audio_clips/audio_pitch_midi.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

// Column ids start at 1 because a juce::TableHeaderComponent does not accept 0 as an id. The same
// numbers index columnTitles, cellTips and the widths in the constructor, which is why those
// arrays carry an unused entry 0; a new column needs an entry in each of them.
constexpr int useColumn = 1;
constexpr int startColumn = 2;
constexpr int lengthColumn = 3;
constexpr int detectedColumn = 4;
constexpr int targetColumn = 5;
constexpr int centsColumn = 6;
constexpr int strengthColumn = 7;

const char* const columnTitles[] = {"",      "Use",       "Start s", "Length s", "Detected / confidence", "Target MIDI",
                                    "Cents", "Strength %"};
// What each cell holds, for its tooltip; "#" stands for the note number.
const char* const cellTips[] = {"",
                                "",
                                "Start of note # in source seconds.",
                                "Length of note # in source seconds.",
                                "Detected pitch and confidence of note #.",
                                "Target MIDI note of note #, a whole number from 0 to 127.",
                                "Cents added to the target of note #.",
                                "How much of the correction note # receives, in percent."};

} // namespace

// A table cell that knows where it sits, so a reused label edits the right note.
class PitchPanel::CellToggle final : public juce::ToggleButton {
public:
    // Zero-based index into `draftNotes`, rewritten whenever refreshComponentForCell places the
    // toggle. The click handler reads it at the time of the click, so a toggle moved to another
    // row does not change its former note.
    int row = 0;
};

PitchPanel::Plot::Plot(PitchPanel& owner) : editor(&owner) {}

// Chooses the pitch span shown, in MIDI notes, so that both the detected pitch and the corrected
// target of each draft note fit. Without notes it shows 48 to 72.
PitchPanel::Plot::Range PitchPanel::Plot::pitchRange() const
{
    const auto& notes = editor->draftNotes;
    if (notes.empty())
        return {48.0, 24.0};
    // Start values lie at the opposite ends of the MIDI scale, so the first note replaces both.
    double lo = 127.0;
    double hi = 0.0;
    for (const auto& note : notes) {
        const double target = note.targetNote + note.cents / 100.0;
        lo = std::min({lo, note.detectedPitch, target});
        hi = std::max({hi, note.detectedPitch, target});
    }
    lo -= 3.0;
    hi += 3.0;
    // Three semitones of margin are added on each side, and the span is at least one octave, with
    // the extra room going above. A single note detected at 60.3 with target 60 gives lo = 57 and
    // hi = 63.3; the span of 6.3 becomes 12, so 57 to 69 is shown.
    return {lo, std::max(12.0, hi - lo)};
}

float PitchPanel::Plot::pitchToY(double pitch, const Range& range) const
{
    // Higher pitches get smaller y values. Eight pixels stay free at the top and 14 at the bottom:
    // at a height of 150 the usable part is 128 pixels, so range.lo lands at y = 136 and the top
    // of the range at y = 8. The max keeps the scale positive before the component has a size.
    return static_cast<float>(8.0 + (1.0 - (pitch - range.lo) / range.range) * std::max(getHeight() - 22, 1));
}

float PitchPanel::Plot::frameToX(double frame) const
{
    // The frame counts from the start of the source window, not of the asset. An empty window is
    // treated as one frame long to avoid dividing by zero. The 42 pixels on the left hold the note
    // numbers, and the last frame ends 4 pixels before the right edge.
    const double frames = static_cast<double>(std::max<std::uint64_t>(editor->sourceWindow.length, 1));
    return static_cast<float>(42.0 + (frame / frames) * (getWidth() - 46));
}

// Box of a note at its target pitch including cents, not at its detected pitch: target 60 with 50
// cents is centred on 60.5. paint and mouseDown share it, so what is drawn is also what can be
// grabbed. Very short notes are widened to 4 pixels to stay visible.
juce::Rectangle<float> PitchPanel::Plot::noteBox(const AudioPitchNote& note, const Range& range) const
{
    const float x = frameToX(static_cast<double>(note.start));
    const float width = std::max(4.0f, frameToX(static_cast<double>(note.start + note.length)) - x);
    const float y = pitchToY(note.targetNote + note.cents / 100.0, range);
    return {x, y - 3.5f, width, 7.0f};
}

void PitchPanel::Plot::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(0));
    const Range range = pitchRange();
    const float right = static_cast<float>(getWidth());
    g.setFont(11.0f);
    // One line per whole semitone, with a number at multiples of three, such as 57, 60 and 63. The
    // grid is drawn before the test for an analysis, so it is also there when the plot has nothing
    // else to show.
    for (int note = static_cast<int>(std::ceil(range.lo)); note <= range.lo + range.range; ++note) {
        const float y = pitchToY(note, range);
        g.setColour(themeColour(isHighContrastTheme() ? 4 : 20).withAlpha(0.5f));
        g.drawHorizontalLine(static_cast<int>(y), 40.0f, right);
        if (note % 3 == 0) {
            g.setColour(themeColour(6));
            g.drawText(juce::String(note), 1, static_cast<int>(y) - 6, 36, 14, juce::Justification::centredRight);
        }
    }
    const auto& analysis = editor->analysis;
    if (analysis == nullptr) {
        g.setColour(themeColour(5));
        g.drawText("Analyze a monophonic recording to see its notes.", getLocalBounds().reduced(46, 12),
                   juce::Justification::centred, false);
        return;
    }
    // The contour: pitched windows only, a gap wherever the pitch is not trusted.
    juce::Path contour;
    bool drawing = false;
    int lastX = 0;
    const std::size_t count = analysis->windows.size();
    // Long recordings are thinned to roughly four windows per pixel. At a width of 764, 10000
    // windows give 10000 / 3056 = 3, so every third window is read; short ones use a step of 1, as
    // a step of 0 would never end the loop.
    const std::size_t step = std::max<std::size_t>(1, count / (4 * static_cast<std::size_t>(std::max(getWidth(), 1))));
    for (std::size_t i = 0; i < count; i += step) {
        const auto& window = analysis->windows[i];
        if (window.state != AudioPitchWindowState::Pitched) {
            drawing = false;
            continue;
        }
        const float x = frameToX(static_cast<double>(window.position));
        const float y = pitchToY(window.pitch, range);
        // The first pitched window after a gap opens a new sub-path, so no line bridges the
        // untrusted stretch. Later windows add a point when they reach another pixel column, which
        // keeps the path small.
        if (!drawing) {
            contour.startNewSubPath(x, y);
            drawing = true;
        } else if (static_cast<int>(x) != lastX) {
            contour.lineTo(x, y);
        }
        lastX = static_cast<int>(x);
    }
    g.setColour(themeColour(6));
    g.strokePath(contour, juce::PathStrokeType(1.0f));
    const int selected = editor->noteTable.getSelectedRow();
    for (std::size_t i = 0; i < editor->draftNotes.size(); ++i) {
        const auto& note = editor->draftNotes[i];
        // Disabled notes take the palette entry of the contour, and the row selected in the table
        // is drawn opaque. This is why selectedRowsChanged has to repaint the plot.
        g.setColour(themeColour(note.enabled ? 8 : 6).withAlpha(static_cast<int>(i) == selected ? 1.0f : 0.6f));
        g.fillRoundedRectangle(noteBox(note, range), 2.0f);
    }
}

void PitchPanel::Plot::mouseDown(const juce::MouseEvent& event)
{
    if (editor->isRunning() || editor->isStale())
        return;
    // Cleared first, so that a press on empty ground leaves no note to drag.
    dragIndex = -1;
    const Range range = pitchRange();
    for (std::size_t i = 0; i < editor->draftNotes.size(); ++i) {
        const auto box = noteBox(editor->draftNotes[i], range);
        // The grab area is larger than the drawn box, 15 pixels high instead of 7, since the boxes
        // are thin. Where the areas of two notes overlap, the earlier note in the draft wins.
        if (box.expanded(2.0f, 4.0f).contains(event.position)) {
            dragIndex = static_cast<int>(i);
            dragStartTarget = editor->draftNotes[i].targetNote;
            dragStartY = event.position.y;
            editor->noteTable.selectRow(dragIndex);
            return;
        }
    }
}

// Moves the grabbed note in whole semitones, measured from the press and not from the previous
// event, so rounding does not add up over a long drag. The cents of the note are kept.
void PitchPanel::Plot::mouseDrag(const juce::MouseEvent& event)
{
    if (dragIndex < 0 || editor->isRunning() || editor->isStale())
        return;
    const int index = dragIndex;
    editor->runGuardedAction([this, index, y = event.position.y] {
        // The index comes from the press, so it is checked against the present draft before use.
        if (index >= static_cast<int>(editor->draftNotes.size()))
            return;
        const Range range = pitchRange();
        // Inverse of the scale in pitchToY. With 128 usable pixels and a range of 12, dragging up
        // by 32 pixels gives 32 * 12 / 128 = 3 semitones, taking target 60 to 63. The result is
        // clamped to the MIDI range of 0 to 127.
        const double semitones = std::round((dragStartY - y) * range.range / std::max(getHeight() - 22, 1));
        const auto target = static_cast<std::int32_t>(std::clamp(dragStartTarget + semitones, 0.0, 127.0));
        // Every drag step is an edit, also one that keeps the note where it is: it releases
        // the running preview like any other.
        auto notes = editor->draftNotes;
        notes[static_cast<std::size_t>(index)].targetNote = target;
        validatePitchEdits(*editor->analysis, notes);
        editor->adoptNotes(std::move(notes));
    });
}

void PitchPanel::Plot::mouseUp(const juce::MouseEvent&)
{
    dragIndex = -1;
}

PitchPanel::PitchPanel(std::shared_ptr<const Song> snapshot, std::string trackId_, std::string clipId_,
                       WorkflowEditorCallbacks callbacks)
    : Panel(std::move(snapshot), std::move(callbacks), "Pitch editing / audio to MIDI",
            "For one vocal or instrument melody. Chords are unsupported. Audio retains cents; MIDI uses the nearest "
            "semitone."),
      trackId(std::move(trackId_)),
      clipId(std::move(clipId_)),
      plot(*this)
{
    // The source is resolved once, here; the analysis, the time columns and the preview ranges all
    // count frames within this `sourceWindow`.
    const Song& song = *sourceSong();
    // Resolved as the recording cleanup resolves its source, with the same refusals.
    sourceWindow = audioClipPitchSource(song, requireTrackIndex(song, trackId), clipId);

    addField(minimumCaption, "Minimum Hz", minimumField, "Lowest detected frequency Hz", "pitch.minimum", "50");
    addField(maximumCaption, "Maximum Hz", maximumField, "Highest detected frequency Hz", "pitch.maximum", "1500");
    addField(lengthCaption, "Minimum note ms", lengthField, "Minimum note duration milliseconds",
             "pitch.minimum-length", "60");
    addButton(analyzeButton, "Analyze melody", "pitch.analyze");

    const juce::String plotName = "Detected pitch contour; use the note table for exact keyboard edits";
    plot.setName(plotName);
    plot.setTitle(plotName);
    plot.setComponentID("pitch.contour");
    plot.setTooltip("Drag a note up or down to change its target note. The note table holds the exact values.");
    content.addAndMakeVisible(plot);

    noteTable.setModel(this);
    noteTable.setName("Detected melody notes");
    noteTable.setTitle("Detected melody notes");
    noteTable.setComponentID("pitch.notes");
    noteTable.setTooltip("The detected notes of the melody. Edit a note's target, cents, strength or boundaries here.");
    noteTable.setRowHeight(27);
    const int widths[] = {0, 44, 90, 90, 145, 95, 75, 90};
    for (int column = useColumn; column <= strengthColumn; ++column)
        noteTable.getHeader().addColumn(columnTitles[column], column, widths[column]);
    noteTable.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(noteTable);

    hintLabel.setText("Drag a note vertically in the contour, or edit exact values in the table.",
                      juce::dontSendNotification);
    hintLabel.setJustificationType(juce::Justification::topLeft);
    content.addAndMakeVisible(hintLabel);

    formantsToggle.setButtonText("Preserve formants");
    formantsToggle.setName("Preserve formants");
    formantsToggle.setTitle("Preserve formants");
    formantsToggle.setComponentID("pitch.formants");
    formantsToggle.setTooltip("Preserve formants when correcting pitch, so a voice or instrument keeps its character.");
    formantsToggle.setToggleState(true, juce::dontSendNotification);
    formantsToggle.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(formantsToggle);

    addButton(originalButton, "Original", "pitch.original");
    addButton(correctedButton, "Corrected", "pitch.corrected");
    addButton(stopButton, "Stop preview", "pitch.stop");
    addButton(applyButton, "Apply pitch correction", "pitch.apply");
    addButton(midiButton, "Create MIDI track", "pitch.midi");

    analyzeButton.onClick = [this] { runGuardedAction([this] { analyzeSource(); }); };
    originalButton.onClick = [this] { runGuardedAction([this] { playOriginal(); }); };
    correctedButton.onClick = [this] { runGuardedAction([this] { process(0); }); };
    stopButton.onClick = [this] { stopPreview(); };
    applyButton.onClick = [this] { runGuardedAction([this] { process(1); }); };
    midiButton.onClick = [this] { runGuardedAction([this] { process(2); }); };

    contentHeight = contentHeightValue;
    setSize(780, 620);
    refreshFrameState();
}

PitchPanel::~PitchPanel()
{
    // The table is a member and outlives this destructor's body, while its model is the panel
    // itself. Detaching it here keeps it from calling back into a panel that is already partly
    // destroyed.
    noteTable.setModel(nullptr);
}

double PitchPanel::sampleRate() const
{
    return static_cast<double>(sourceWindow.asset->sampleRate);
}

bool PitchPanel::reversed() const
{
    // Looked up in the song each time it is needed. Both previews pass it on, so Original and
    // Corrected play in the same direction as the clip.
    return findSourceAudioClip(*sourceSong(), trackId, clipId).reversed;
}

void PitchPanel::addField(juce::Label& caption, const juce::String& captionText, juce::TextEditor& field,
                          const juce::String& name, const juce::String& id, const juce::String& text)
{
    addCaption(caption, captionText);
    Panel::addField(field, name, id, text);
}

// Reads the three fields and analyses the clip in a job. The job writes into its own `result`
// object; the panel's analysis and draft are replaced in the completion step, so until then the
// old ones stay in place.
void PitchPanel::analyzeSource()
{
    AudioPitchAnalysisOptions options;
    options.minimumHz = parseDecimalNumber(minimumField.getText());
    options.maximumHz = parseDecimalNumber(maximumField.getText());
    options.minimumNoteMs = parseDecimalNumber(lengthField.getText());
    options.silenceThresholdDb = -60.0;
    auto result = std::make_shared<AudioPitchAnalysis>();
    run(
        "Analyzing one melody at a time...",
        [source = sourceWindow, options, result](const AudioCleanupCallbacks& callbacks) {
            *result = analyzeAudioPitch(source, options, callbacks);
        },
        [this, result] {
            // A new analysis discards the edits made to the previous draft. `invalidCells` must go
            // with them, because its keys are row numbers and would otherwise mark unrelated
            // notes.
            analysis = result;
            draftNotes = result->notes;
            invalidCells.clear();
            // The table has to learn the new row count before row 0 can be selected.
            noteTable.updateContent();
            noteTable.repaint();
            if (!draftNotes.empty())
                noteTable.selectRow(0);
            const auto uncertain = std::count_if(result->windows.begin(), result->windows.end(), [](const auto& w) {
                return w.state == AudioPitchWindowState::Uncertain;
            });
            setStatus(juce::String(static_cast<juce::int64>(draftNotes.size())) + " detected notes; "
                      + juce::String(static_cast<juce::int64>(uncertain))
                      + " uncertain windows. Review before applying.");
            plot.repaint();
        });
}

// Picks the excerpt for both previews: the selected note with 0.2 seconds around it, at most 5
// seconds, or the first 5 seconds when no row is selected. At 48000 Hz a note at frame 96000 of
// 24000 frames gives start 86400 and length 43200.
PitchPanel::FrameRange PitchPanel::selectedNoteRange() const
{
    const auto rate = static_cast<std::uint64_t>(sourceWindow.asset->sampleRate);
    const std::uint64_t frames = sourceWindow.length;
    const std::uint64_t pad = rate / 5;
    const int row = noteTable.getSelectedRow();
    if (row < 0 || row >= static_cast<int>(draftNotes.size()))
        return {0, std::min(5 * rate, frames)};
    const auto& note = draftNotes[static_cast<std::size_t>(row)];
    // The frame counts are unsigned, so a note closer to the start than the padding is set to 0
    // instead of wrapping around. Its length still gets both paddings, which leaves more sound
    // after the note: start 4800 and length 24000 give frames 0 to 43200.
    const std::uint64_t start = note.start > pad ? note.start - pad : 0;
    // The inner min guards the subtraction in the same way should `start` lie past the window; the
    // excerpt then has length 0.
    const std::uint64_t length = std::min({frames - std::min(frames, start), note.length + 2 * pad, 5 * rate});
    return {start, length};
}

void PitchPanel::playOriginal()
{
    const FrameRange range = selectedNoteRange();
    // selectedNoteRange counts from the window, while the preview song addresses the asset, hence
    // the added window start.
    startPreview(makeSourcePreviewSong(sourceWindow.asset, sourceWindow.start + range.start, range.length, reversed()));
    setStatus("Playing the original dry excerpt using the same selected-note range as Corrected.");
}

// Shared path of the three result buttons. The checks come first and throw, so a refused request
// starts no job and leaves the song and the draft unchanged.
void PitchPanel::process(int mode)
{
    // Has to precede the test of `invalidCells`: committing an open cell can run editCell, which
    // may add an error or change the draft that is copied below.
    commitLabelEdits(content);
    if (!invalidCells.empty())
        throw std::invalid_argument("Correct the invalid note-table value before previewing or applying, or Analyze "
                                    "again to discard the draft.");
    if (analysis == nullptr)
        throw std::invalid_argument("Analyze this recording before correcting it or making MIDI.");
    validatePitchEdits(*analysis, draftNotes);

    // The job works on these copies and shared objects, not on the panel's members. Holding
    // `analysed` keeps the analysis alive even if the panel's own pointer is replaced, and `draft`
    // is a full copy, so the snapshot is not modified.
    std::shared_ptr<const AudioPitchAnalysis> analysed = analysis;
    auto notes = draftNotes;
    const auto snapshot = sourceSong();
    const int trackIndex = requireTrackIndex(*snapshot, trackId);
    AudioPitchRenderOptions options;
    options.preserveFormants = formantsToggle.getToggleState();
    options.transitionMs = 10.0;
    auto result = std::make_shared<AudioPitchResult>();
    auto draft = std::make_shared<Song>(*snapshot);
    const FrameRange range = selectedNoteRange();
    const bool reversedClip = reversed();

    run(
        mode == 2 ? "Preparing a new MIDI track..." : "Preparing corrected pitch; original audio retained...",
        [mode, analysed, notes, trackIndex, clip = clipId, options, result, draft,
         range](const AudioCleanupCallbacks& callbacks) {
            // Mode 0 renders just the excerpt into `result`. Modes 1 and 2 change `draft`, which
            // is what the completion step publishes for them.
            if (mode == 0)
                *result = preparePitchPreview(*analysed, notes, range.start, range.length, options, callbacks);
            else if (mode == 1)
                *result = correctAudioClipPitch(*draft, trackIndex, clip, *analysed, notes, options, callbacks);
            else
                audioPitchToMidi(*draft, trackIndex, clip, *analysed, notes, callbacks);
        },
        [this, mode, result, draft, reversedClip] {
            if (mode == 1) {
                publishDraft(std::move(*draft), "Pitch correction");
            } else if (mode == 2) {
                publishDraft(std::move(*draft), "Audio to MIDI");
            } else {
                // The rendered excerpt has its own asset and start, so `sourceWindow.start` is not
                // added here as it is in playOriginal.
                startPreview(makeSourcePreviewSong(result->source.asset, result->source.start, result->source.length,
                                                   reversedClip));
                setStatus("Playing the corrected dry excerpt. The original project is unchanged.");
            }
        });
}

int PitchPanel::getNumRows()
{
    return static_cast<int>(draftNotes.size());
}

void PitchPanel::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    desktop::paintRowBackground(g, row, width, height, selected);
}

// Follows the ownership rule of juce::TableListBoxModel: the table owns the returned component,
// and an `existing` one must be either returned again or deleted here. Each call sets row, name,
// tooltip and value anew, since a reused cell may have belonged to another note.
juce::Component* PitchPanel::refreshComponentForCell(int row, int column, bool, juce::Component* existing)
{
    if (row < 0 || row >= static_cast<int>(draftNotes.size())) {
        delete existing;
        return nullptr;
    }
    const auto& note = draftNotes[static_cast<std::size_t>(row)];
    if (column == useColumn) {
        // The cast yields null both when there is no cell yet and when the cell is of another
        // kind; deleting a null pointer is harmless.
        auto* toggle = dynamic_cast<CellToggle*>(existing);
        if (toggle == nullptr) {
            delete existing;
            toggle = new CellToggle();
            // The handler is set once, when the toggle is made, and so must not capture `row`. It
            // may hold the raw pointer because it is stored in the toggle itself.
            toggle->onClick = [this, toggle] {
                const int at = toggle->row;
                const bool enabled = toggle->getToggleState();
                runGuardedAction([this, at, enabled] { useNote(at, enabled); });
                // A refused change shows the draft again.
                if (at < static_cast<int>(draftNotes.size()))
                    toggle->setToggleState(draftNotes[static_cast<std::size_t>(at)].enabled,
                                           juce::dontSendNotification);
            };
        }
        toggle->row = row;
        const juce::String name = "Use detected note " + juce::String(row + 1);
        toggle->setName(name);
        toggle->setTitle(name);
        toggle->setComponentID("pitch.use." + juce::String(row));
        toggle->setTooltip(name + " when correcting pitch or creating MIDI.");
        // Set without a notification, as this is display and not an edit; a click would go through
        // useNote and stop the preview.
        toggle->setToggleState(note.enabled, juce::dontSendNotification);
        return toggle;
    }
    TableCellLabel* label = placeTableCellLabel(
        existing, row, column, invalidCells, [this](int r, int c, const juce::String& text) { editCell(r, c, text); });
    const juce::String name = juce::String(columnTitles[column]) + " for note " + juce::String(row + 1);
    label->setName(name);
    label->setTitle(name);
    label->setComponentID("pitch.cell." + juce::String(row) + "." + juce::String(column));
    label->setTooltip(juce::String(cellTips[column]).replace("#", juce::String(row + 1)));
    // Frames are shown as seconds: frame 24000 at 48000 Hz reads 0.500000. Strength is stored as a
    // fraction and shown in percent, so 0.8 reads 80.0; editCell converts both back.
    const double rate = sampleRate();
    juce::String text;
    switch (column) {
    case startColumn:
        text = juce::String(static_cast<double>(note.start) / rate, 6);
        break;
    case lengthColumn:
        text = juce::String(static_cast<double>(note.length) / rate, 6);
        break;
    case detectedColumn:
        text = juce::String(note.detectedPitch, 2) + " / " + juce::String(std::round(note.confidence * 100.0), 0) + "%";
        break;
    case targetColumn:
        text = juce::String(note.targetNote);
        break;
    case centsColumn:
        text = juce::String(note.cents, 2);
        break;
    default:
        text = juce::String(note.strength * 100.0, 1);
        break;
    }
    // The detected pitch and its confidence are measurements, so this column alone is not
    // editable.
    showTableCellText(*label, text, column != detectedColumn);
    return label;
}

// Takes the text of one cell into the draft. Errors are caught here, not passed on, because they
// are recorded per cell: the draft keeps its last valid value while the entry in `invalidCells`
// blocks process.
void PitchPanel::editCell(int row, int column, const juce::String& text)
{
    if (isRunning() || isStale())
        return;
    try {
        requireCurrentSource();
        if (row < 0 || row >= static_cast<int>(draftNotes.size()) || analysis == nullptr)
            return;
        auto notes = draftNotes;
        auto& note = notes[static_cast<std::size_t>(row)];
        // Parsed before the column is looked at, so text that is not a number is refused in the
        // same way for each column.
        const double value = parseDecimalNumber(text);
        switch (column) {
        case startColumn:
            note.start = secondsToSourceFrames(text, sampleRate(), sourceWindow.length, false);
            break;
        case lengthColumn:
            note.length = secondsToSourceFrames(text, sampleRate(), sourceWindow.length, true);
            break;
        case targetColumn:
            // Comparing with floor rejects fractions: 60.5 is refused, and 60 with 50 cents
            // expresses that pitch instead.
            if (value < 0.0 || value > 127.0 || value != std::floor(value))
                throw std::invalid_argument("Target MIDI pitch must be a whole number from 0 to 127.");
            note.targetNote = static_cast<std::int32_t>(value);
            break;
        case centsColumn:
            note.cents = value;
            break;
        case strengthColumn:
            note.strength = value / 100.0;
            break;
        default:
            return;
        }
        // The whole set of notes is checked, not just the edited one. The cell's error is erased
        // after this has passed; errors of other cells stay.
        validatePitchEdits(*analysis, notes);
        invalidCells.erase({row, column});
        adoptNotes(std::move(notes));
        setStatus("Private pitch draft updated. Apply changes the audio; Create MIDI keeps the original audio.");
    } catch (const std::exception& failure) {
        // Stays until this same cell receives a valid value or a new analysis clears the map.
        // Correcting a different cell does not lift it.
        invalidCells[{row, column}] = failure.what();
        setStatus(juce::String::fromUTF8(failure.what()));
        refreshFrameState();
    }
}

void PitchPanel::useNote(int row, bool enabled)
{
    if (row < 0 || row >= static_cast<int>(draftNotes.size()) || analysis == nullptr)
        return;
    // The flag is changed in a copy, so if validation throws, `draftNotes` still holds the old
    // value and the toggle's handler can put the tick back.
    auto notes = draftNotes;
    notes[static_cast<std::size_t>(row)].enabled = enabled;
    validatePitchEdits(*analysis, notes);
    adoptNotes(std::move(notes));
}

// Single entry point for edited drafts from the table, the toggles and the plot. Callers validate
// first, since nothing is checked here. Their edits keep the number of notes, so row numbers in
// the selection and in `invalidCells` stay valid.
void PitchPanel::adoptNotes(std::vector<AudioPitchNote> notes)
{
    draftNotes = std::move(notes);
    // What is heard must never pass for the edited draft.
    stopPreview();
    noteTable.updateContent();
    noteTable.repaint();
    refreshFrameState();
    plot.repaint();
}

void PitchPanel::selectedRowsChanged(int row)
{
    // With no row selected the hint keeps its last text, but the plot is still repainted to drop
    // the highlight. Notes are numbered from 1 for the user and from 0 in the draft.
    if (row >= 0 && row < static_cast<int>(draftNotes.size()))
        hintLabel.setText("Selected note " + juce::String(row + 1)
                              + ": edit target, cents, strength or source boundaries in the table.",
                          juce::dontSendNotification);
    plot.repaint();
}

void PitchPanel::refreshActionButtons()
{
    // Covers the three buttons that lead to process. A single entry in `invalidCells` disables
    // them all, also when the faulty cell belongs to a note that is switched off.
    const bool ready = !isRunning() && !isStale() && analysis != nullptr && !draftNotes.empty() && invalidCells.empty();
    correctedButton.setEnabled(ready);
    applyButton.setEnabled(ready);
    midiButton.setEnabled(ready);
}

// Fixed vertical positions; the width stretches the plot, the table and the hint and moves the
// Analyze button. The last row ends at 578 + 32 = 610, inside contentHeightValue of 622, which has
// to grow if controls are added below.
void PitchPanel::layoutEditor(int width)
{
    const int w = width;
    minimumCaption.setBounds(8, 0, 115, 23);
    maximumCaption.setBounds(133, 0, 115, 23);
    lengthCaption.setBounds(258, 0, 150, 23);
    minimumField.setBounds(8, 24, 115, 28);
    maximumField.setBounds(133, 24, 115, 28);
    lengthField.setBounds(258, 24, 120, 28);
    analyzeButton.setBounds(w - 156, 24, 148, 28);
    plot.setBounds(8, 65, w - 16, 150);
    noteTable.setBounds(8, 225, w - 16, 220);
    hintLabel.setBounds(8, 449, w - 16, 42);
    formantsToggle.setBounds(8, 495, 200, 28);
    originalButton.setBounds(8, 532, 110, 28);
    correctedButton.setBounds(126, 532, 110, 28);
    stopButton.setBounds(244, 532, 125, 28);
    applyButton.setBounds(8, 578, 210, 32);
    midiButton.setBounds(228, 578, 180, 32);
    contentHeight = contentHeightValue;
}

} // namespace velmora::desktop
