/*
 * Edits a clip's beat markers on a private copy of the project and publishes that copy, with newly
 * prepared audio, once the user confirms. Marker edits and rebuilds work on a further copy and
 * swap it into draftSong when they succeed, and the table reads back from draftSong. Rejected cell
 * entries are kept in invalidCells; they block preview and confirmation, as does a BPM text that
 * differs from builtBpm. Long work runs on its own song, and a completion callback takes over the
 * result.
 */
#include "desktop/workflow/timing_panel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/workflow/workflow_helpers.h"
#include "document/audio_clips/audio_timing_apply.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {

constexpr int markerColumn = 1;
constexpr int secondsColumn = 2;
constexpr int beatColumn = 3;
constexpr int pinColumn = 4;
constexpr std::size_t maxManualMarkers = 131072;
// Tick 0 is beat 1, so a shown beat is tick / 960 + 1: tick 1440 reads 2.5.
constexpr double ticksPerBeat = 960.0;

const char* const columnTitles[] = {"", "Marker", "Source seconds", "Target beat", "Pinned"};

// Throws instead of returning null, so callers can use the result directly. The reference points
// into the song's vector and lasts until that vector changes or the song is replaced.
AudioClip& clipIn(Song& song, int trackIndex, const std::string& clipId)
{
    for (auto& clip : song.tracks[static_cast<std::size_t>(trackIndex)].audioClips)
        if (clip.id == clipId)
            return clip;
    throw std::invalid_argument("The source audio clip no longer exists.");
}

} // namespace

// Spreads one marker per beat evenly over the source, between two endpoints. With 96000 frames and
// 3840 ticks, the beats at ticks 960, 1920 and 2880 land 24000, 48000 and 72000 frames after the
// start; tick 3840 is the end and gets the closing marker instead. With 2000 ticks the last span
// is just 80 ticks long.
void buildManualBeatMap(Song& song, int trackIndex, const std::string& clipId, double bpm)
{
    setAudioClipSourceBpm(song, trackIndex, clipId, bpm);
    // The timing state read here must exist, so the source BPM is set first. The values are copied
    // out because the last call changes the clip they come from.
    const TempoFollowState& timing = *clipIn(song, trackIndex, clipId).tempoFollow;
    const std::uint64_t start = timing.sourceStartFrame;
    const std::uint64_t length = timing.sourceFrameCount;
    const std::int64_t musical = timing.sourceLengthTicks;
    std::vector<WarpMarker> markers{{"warp-start", start, 0, true}};
    for (std::int64_t tick = 960; tick < musical; tick += 960) {
        // Leaves one place for the closing endpoint, so a finished map has at most 131072 markers.
        if (markers.size() >= maxManualMarkers - 1)
            throw std::invalid_argument("The source has too many beats for a manual map.");
        const auto frame = start
            + static_cast<std::uint64_t>(std::llround(static_cast<double>(length) * static_cast<double>(tick)
                                                      / static_cast<double>(musical)));
        // Rounding never puts two markers on one frame, nor one on the closing endpoint.
        if (frame > markers.back().sourceFrame && frame < start + length)
            markers.push_back({"manual-beat-" + std::to_string(tick), frame, tick, false});
    }
    markers.push_back({"warp-end", start + length, musical, true});
    setAudioClipBeatMarkers(song, trackIndex, clipId, std::move(markers));
}

class TimingPanel::PinToggle final : public juce::ToggleButton {
public:
    // Kept as a field and read at the click, because the table can reuse the component for another
    // row.
    int row = 0;
};

TimingPanel::TimingPanel(std::shared_ptr<const Song> snapshot, std::string trackId_, std::string clipId_,
                         WorkflowEditorCallbacks callbacks)
    : Panel(std::move(snapshot), std::move(callbacks), "Audio timing / beat review",
            "Review source beat markers before applying audio Groove. Source seconds follow the original recording, "
            "including for reversed clips. Linked stems follow confirmed timing together."),
      trackId(std::move(trackId_)),
      clipId(std::move(clipId_)),
      draftSong(*sourceSong())
{
    const int track = requireTrackIndex(draftSong, trackId);
    // draftTiming throws for a clip without timing state, so one is set up from the project's base
    // tempo before anything reads it.
    if (!findSourceAudioClip(draftSong, trackId, clipId).tempoFollow)
        setAudioClipSourceBpm(draftSong, track, clipId, draftSong.settings.baseTempo);
    const bool hadMarkers = !draftTiming().warpMarkers.empty();
    // The markers are applied to a trial copy even if the clip already has some, so an exception
    // from the setter stops construction. The copy becomes the draft if there were none; otherwise
    // the draft keeps the markers it came with.
    Song reapplied = draftSong;
    setAudioClipBeatMarkers(reapplied, track, clipId, draftMarkers());
    if (!hadMarkers)
        draftSong = std::move(reapplied);
    const TempoFollowState& timing = draftTiming();
    // Beats divided by minutes: 3840 ticks are 4 beats, and 96000 frames at 48000 Hz are 2
    // seconds, which gives 120 BPM. bpmMatchesBuilt later compares the field with this value to
    // detect a tempo that was typed but not built.
    builtBpm = static_cast<double>(timing.sourceLengthTicks) * 60.0 * timing.asset->sampleRate
        / (static_cast<double>(timing.sourceFrameCount) * ticksPerBeat);

    addCaption(bpmCaption, "Source BPM");
    addField(bpmField, "Original recording tempo BPM", "timing.bpm", juce::String(builtBpm, 6));
    addButton(linearButton, "Build from BPM", "timing.linear");
    addButton(analyzeButton, "Analyze beats", "timing.analyze");
    addCaption(noteLabel,
               "Source seconds are relative to the retained source start. Target beats start at 1; "
               "decimals are allowed. Endpoints stay fixed. Pin an interior beat to protect it from Groove.");
    noteLabel.setJustificationType(juce::Justification::topLeft);

    markerTable.setModel(this);
    markerTable.setName("Confirmed audio timing markers");
    markerTable.setTitle("Confirmed audio timing markers");
    markerTable.setComponentID("timing.markers");
    markerTable.setTooltip("The beat markers of this clip. Edit source seconds and target beats, or pin a beat.");
    markerTable.setRowHeight(28);
    const int widths[] = {0, 130, 145, 130, 95};
    for (int column = markerColumn; column <= pinColumn; ++column)
        markerTable.getHeader().addColumn(columnTitles[column], column, widths[column], 30, -1);
    markerTable.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(markerTable);

    addCaption(secondsCaption, "Source seconds");
    addField(secondsField, "New marker source seconds", "timing.source-seconds", "0.5");
    addCaption(beatCaption, "Target beat");
    addField(beatField, "New marker target beat", "timing.target-beat", "2");
    addButton(addButton_, "Add marker", "timing.add");
    addButton(removeButton, "Remove selected", "timing.remove");
    addButton(originalButton, "Original", "timing.original");
    addButton(previewButton, "Preview draft", "timing.preview");
    addButton(stopButton, "Stop preview", "timing.stop");
    addButton(applyButton, "Confirm timing", "timing.apply");

    // Typing changes no marker. While the text differs from builtBpm, process refuses to run; a
    // rebuild or typing the old value again lifts that.
    bpmField.onTextChange = [this] {
        stopPreview();
        refreshFrameState();
        setStatus("Click Build from BPM to update the private grid using this tempo; Confirm timing applies the "
                  "reviewed markers.");
    };
    linearButton.onClick = [this] { runGuardedAction([this] { rebuild(false); }); };
    analyzeButton.onClick = [this] { runGuardedAction([this] { rebuild(true); }); };
    addButton_.onClick = [this] { runGuardedAction([this] { addMarker(); }); };
    removeButton.onClick = [this] { runGuardedAction([this] { removeMarker(); }); };
    originalButton.onClick = [this] { runGuardedAction([this] { previewOriginal(); }); };
    previewButton.onClick = [this] { runGuardedAction([this] { process(false); }); };
    stopButton.onClick = [this] { stopPreview(); };
    applyButton.onClick = [this] { runGuardedAction([this] { process(true); }); };

    contentHeight = contentHeightValue;
    setSize(780, 620);
    refreshFrameState();
}

TimingPanel::~TimingPanel()
{
    // The table holds a plain pointer to this panel as its model, so it is detached before the
    // panel's members go away.
    markerTable.setModel(nullptr);
}

int TimingPanel::trackIndex() const
{
    return requireTrackIndex(draftSong, trackId);
}

// The reference points into draftSong and must not be used after draftSong is assigned, so callers
// finish with it before they swap in a new draft.
const TempoFollowState& TimingPanel::draftTiming() const
{
    const AudioClip& clip = findSourceAudioClip(draftSong, trackId, clipId);
    if (!clip.tempoFollow)
        throw std::invalid_argument("The source audio clip no longer exists.");
    return *clip.tempoFollow;
}

std::vector<WarpMarker> TimingPanel::draftMarkers() const
{
    return draftTiming().warpMarkersOrEndpoints();
}

// Spares the table a copy of the marker list for each cell. Endpoints of a clip without stored
// markers are returned through the cached endpointMarkers, which the next such call overwrites, so
// the reference is for short use.
const std::vector<WarpMarker>& TimingPanel::shownMarkers() const
{
    const TempoFollowState& timing = draftTiming();
    if (!timing.warpMarkers.empty())
        return timing.warpMarkers;
    endpointMarkers = timing.warpMarkersOrEndpoints();
    return endpointMarkers;
}

void TimingPanel::setDraftMarkers(std::vector<WarpMarker> markers)
{
    // The change is tried on a copy, so if the setter throws, draft and table stay as they were.
    // An unchanged list skips the setter.
    Song copy = draftSong;
    if (markers != draftTiming().warpMarkers)
        setAudioClipBeatMarkers(copy, trackIndex(), clipId, std::move(markers));
    draftSong = std::move(copy);
    stopPreview();
    markerTable.updateContent();
    markerTable.repaint();
    refreshFrameState();
}

bool TimingPanel::bpmMatchesBuilt() const
{
    try {
        // The field shows six decimals, so a built value of 123.4567891 reads back as 123.456789;
        // the tolerance accepts that rounding. Text that does not parse counts as a mismatch.
        return std::abs(parseDecimalNumber(bpmField.getText()) - builtBpm) <= 1e-5;
    } catch (const std::exception&) {
        return false;
    }
}

void TimingPanel::showBuiltBpm()
{
    // Passing false suppresses the change message, so onTextChange does not stop a preview or
    // replace the status text.
    bpmField.setText(juce::String(builtBpm, 6), false);
}

// Both modes need a valid BPM in the field, even analysis, which then replaces it with the tempo
// it found. The draft keeps its edits while the work runs, because it is replaced in the
// completion callback.
void TimingPanel::rebuild(bool analyze)
{
    const double bpm = parseDecimalNumber(bpmField.getText());
    // Written as a negated range so that NaN is refused too.
    if (!(bpm >= 20.0 && bpm <= 400.0))
        throw std::invalid_argument("Source BPM must be from 20 to 400.");
    // A rebuild starts again from the project, discarding every marker edit and pin.
    auto work = std::make_shared<Song>(*sourceSong());
    auto analysis = std::make_shared<AudioTimingAnalysis>();
    const int track = requireTrackIndex(*work, trackId);
    // The work function captures copies and shared objects but no panel pointer, so it leaves
    // panel state alone; work and analysis carry the result to the completion callback.
    runWithCancellation(
        analyze ? "Analyzing the source; review proposed beat positions before confirming..."
                : "Preparing a regular source beat map...",
        [analyze, work, analysis, track, clip = clipId, bpm](const AudioCleanupCallbacks&,
                                                             std::atomic<bool>* cancelled) {
            if (!analyze) {
                buildManualBeatMap(*work, track, clip, bpm);
                return;
            }
            *analysis = analyzeAudioClipTiming(clipIn(*work, track, clip), cancelled);
            if (!hasUsableTempo(*analysis))
                throw std::invalid_argument("No reliable pulse was found. Enter the source BPM and Build from BPM, "
                                            "then inspect or add markers manually.");
            applyAudioTiming(*work, track, clip, *analysis, analysis->bpm);
        },
        [this, analyze, work, analysis, bpm] {
            // A manual build records the BPM it was started with, not the present text, so a field
            // changed in the meantime still counts as unbuilt.
            builtBpm = analyze ? analysis->bpm : bpm;
            draftSong = *work;
            // The recorded errors refer to rows of the marker list that was just replaced.
            invalidCells.clear();
            if (analyze)
                showBuiltBpm();
            markerTable.updateContent();
            markerTable.repaint();
            setStatus(analyze ? "Proposed beats loaded. Check the source seconds and target beats, then Confirm "
                                "timing. Analysis alone does not change the project."
                              : "Regular beat grid loaded from the entered source BPM. Review markers before Confirm "
                                "timing.");
            refreshFrameState();
        });
}

void TimingPanel::addMarker()
{
    // Errors are stored by row and column, so inserting a row would leave them attached to the
    // wrong markers.
    if (!invalidCells.empty())
        throw std::invalid_argument("Correct invalid timing table values before adding a marker.");
    const TempoFollowState& timing = draftTiming();
    const auto frames = secondsToSourceFrames(secondsField.getText(), static_cast<double>(timing.asset->sampleRate),
                                              timing.sourceFrameCount, false);
    const double beat = parseDecimalNumber(beatField.getText());
    // The end of the source as a beat: 3840 ticks give 5, so a new marker must lie between 1 and
    // 5, both excluded.
    const double lastBeat = static_cast<double>(timing.sourceLengthTicks) / ticksPerBeat + 1.0;
    if (!(beat > 1.0 && beat < lastBeat))
        throw std::invalid_argument("New markers must be strictly inside the source range.");
    Song copy = draftSong;
    // The entered seconds count from the source start, which is added back here; beat 2.5 becomes
    // (2.5 - 1) × 960 = 1440 ticks.
    makeWarpMarker(copy, trackIndex(), clipId, timing.sourceStartFrame + frames,
                   static_cast<std::int64_t>(std::llround((beat - 1.0) * ticksPerBeat)), false);
    draftSong = std::move(copy);
    markerTable.updateContent();
    markerTable.repaint();
    stopPreview();
    refreshFrameState();
}

void TimingPanel::removeMarker()
{
    if (!invalidCells.empty())
        throw std::invalid_argument("Correct invalid timing table values before removing a marker.");
    auto markers = draftMarkers();
    const int row = markerTable.getSelectedRow();
    // No selection is -1 and row 0 is the first endpoint, so one test refuses both; with five
    // markers, rows 1 to 3 can be removed.
    if (row <= 0 || row >= static_cast<int>(markers.size()) - 1)
        throw std::invalid_argument("Select an interior marker. Source endpoints cannot be removed.");
    markers.erase(markers.begin() + row);
    setDraftMarkers(std::move(markers));
}

// Handles its own exceptions, unlike the button actions: a refused entry is recorded for its cell
// and the draft stays unchanged. While work runs or the source is stale, the entry is ignored.
void TimingPanel::editMarker(int row, int column, const juce::String& text)
{
    if (isRunning() || isStale())
        return;
    try {
        requireCurrentSource();
        auto markers = draftMarkers();
        if (row < 0 || row >= static_cast<int>(markers.size()))
            return;
        const TempoFollowState& timing = draftTiming();
        auto& marker = markers[static_cast<std::size_t>(row)];
        if (column == beatColumn) {
            const double beat = parseDecimalNumber(text);
            if (!(beat >= 1.0 && beat <= static_cast<double>(timing.sourceLengthTicks) / ticksPerBeat + 1.0))
                throw std::invalid_argument("Place the beat inside the source range.");
            marker.tick = static_cast<std::int64_t>(std::llround(ticksPerBeat * (beat - 1.0)));
        } else if (column == secondsColumn) {
            marker.sourceFrame = timing.sourceStartFrame
                + secondsToSourceFrames(text, static_cast<double>(timing.asset->sampleRate), timing.sourceFrameCount,
                                        false);
        } else {
            return;
        }
        // The entry is accepted before the table follows the draft, so the cell shows the stored value.
        Song copy = draftSong;
        if (markers != timing.warpMarkers)
            setAudioClipBeatMarkers(copy, trackIndex(), clipId, std::move(markers));
        invalidCells.erase({row, column});
        draftSong = std::move(copy);
        stopPreview();
        markerTable.updateContent();
        markerTable.repaint();
        refreshFrameState();
        setStatus("Marker draft updated. Confirm timing prepares the audio and publishes one Undo edit.");
    } catch (const std::exception& failure) {
        // Until a valid entry in this cell or a rebuild removes it, this blocks adding, removing,
        // preview and confirmation.
        invalidCells[{row, column}] = failure.what();
        setStatus(juce::String::fromUTF8(failure.what()));
        refreshFrameState();
    }
}

void TimingPanel::pinMarker(int row, bool state)
{
    auto markers = draftMarkers();
    if (row < 0 || row >= static_cast<int>(markers.size()))
        return;
    markers[static_cast<std::size_t>(row)].pinned = state;
    setDraftMarkers(std::move(markers));
}

void TimingPanel::previewOriginal()
{
    // Built from the project's song and not from the draft, so marker edits are not heard in it.
    startPreview(makeClipPreviewSong(*sourceSong(), trackId, clipId));
    setStatus("Playing the original dry clip timing.");
}

void TimingPanel::process(bool apply)
{
    // Open cell editors are committed first: this can change the draft or add an invalid cell, and
    // the checks and the copy below must see that.
    commitLabelEdits(content);
    if (!bpmMatchesBuilt())
        throw std::invalid_argument("Click Build from BPM before applying the changed source tempo.");
    if (!invalidCells.empty())
        throw std::invalid_argument(
            "Correct invalid timing table values or rebuild the marker draft before continuing.");
    // The audio is prepared on a copy, so the draft keeps its state if the work fails. Preview and
    // confirmation share this preparation and differ in the completion step.
    auto edited = std::make_shared<Song>(draftSong);
    run(
        "Preparing pitch-preserving audio from the reviewed markers...",
        [edited](const AudioCleanupCallbacks& callbacks) {
            refreshTempoAudioClips(*edited, callbacks.isCancelled);
            checkProjectSerializable(*edited);
        },
        [this, edited, apply] {
            if (apply) {
                publishDraft(Song(*edited), "Confirm audio timing");
                return;
            }
            startPreview(makeClipPreviewSong(*edited, trackId, clipId));
            setStatus("Playing the private timing draft. Confirm timing is required to change the project.");
        });
}

int TimingPanel::getNumRows()
{
    // JUCE asks for the row count on its own account; a draft whose clip cannot be read then shows
    // no rows instead of throwing into the table code.
    try {
        return static_cast<int>(shownMarkers().size());
    } catch (const std::exception&) {
        return 0;
    }
}

void TimingPanel::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // The qualification is needed: an unqualified call would find this member and recurse.
    desktop::paintRowBackground(g, row, width, height, selected);
}

// JUCE hands over ownership of existing, so each path must reuse it or delete it. The returned
// component belongs to the table.
juce::Component* TimingPanel::refreshComponentForCell(int row, int column, bool, juce::Component* existing)
{
    // By reference: a long recording's grid holds many thousands of markers.
    const auto& markers = shownMarkers();
    if (row < 0 || row >= static_cast<int>(markers.size())) {
        delete existing;
        return nullptr;
    }
    const auto& marker = markers[static_cast<std::size_t>(row)];
    const bool endpoint = row == 0 || row == static_cast<int>(markers.size()) - 1;
    if (column == pinColumn) {
        auto* toggle = dynamic_cast<PinToggle*>(existing);
        if (toggle == nullptr) {
            delete existing;
            toggle = new PinToggle();
            toggle->onClick = [this, toggle] {
                const int at = toggle->row;
                const bool state = toggle->getToggleState();
                runGuardedAction([this, at, state] { pinMarker(at, state); });
                // A refused pin shows the draft again.
                const auto& now = shownMarkers();
                if (at < static_cast<int>(now.size()))
                    toggle->setToggleState(now[static_cast<std::size_t>(at)].pinned, juce::dontSendNotification);
            };
        }
        toggle->row = row;
        const juce::String name = "Keep marker " + juce::String(row + 1) + " fixed when applying groove";
        toggle->setName(name);
        toggle->setTitle(name);
        toggle->setComponentID("timing.pin." + juce::String(row));
        toggle->setTooltip(name + ".");
        // Endpoints never move in a groove.
        toggle->setToggleState(marker.pinned || endpoint, juce::dontSendNotification);
        toggle->setEnabled(!endpoint);
        return toggle;
    }
    TableCellLabel* label =
        placeTableCellLabel(existing, row, column, invalidCells,
                            [this](int r, int c, const juce::String& text) { editMarker(r, c, text); });
    const TempoFollowState& timing = draftTiming();
    juce::String text;
    if (column == markerColumn) {
        text = (endpoint ? "Endpoint " : "Beat ") + juce::String(row + 1);
    } else if (column == secondsColumn) {
        // Converting before the subtraction keeps a negative difference from wrapping in unsigned
        // arithmetic. Frame 72000 with a start of 48000 at 48000 Hz shows 0.500000.
        text = juce::String((static_cast<double>(marker.sourceFrame) - static_cast<double>(timing.sourceStartFrame))
                                / timing.asset->sampleRate,
                            6);
    } else {
        text = juce::String(static_cast<double>(marker.tick) / ticksPerBeat + 1.0, 6);
    }
    showTableCellText(*label, text, column != markerColumn && !endpoint);
    if (column != markerColumn) {
        const juce::String name = juce::String(columnTitles[column]) + " for marker " + juce::String(row + 1);
        label->setName(name);
        label->setTitle(name);
        label->setComponentID("timing.cell." + juce::String(row) + "." + juce::String(column));
        label->setTooltip(column == secondsColumn
                              ? "Source seconds of marker " + juce::String(row + 1)
                                  + ", relative to the retained source start."
                              : "Target beat of marker " + juce::String(row + 1) + "; beats start at 1.");
    } else {
        label->setName(text);
        label->setComponentID({});
    }
    return label;
}

void TimingPanel::refreshActionButtons()
{
    // Mirrors the conditions in process, which tests them again because committing an open cell
    // can add an error after the buttons were enabled.
    const bool ready = !isRunning() && invalidCells.empty() && bpmMatchesBuilt();
    applyButton.setEnabled(ready);
    previewButton.setEnabled(ready);
}

void TimingPanel::layoutEditor(int width)
{
    // Positions are fixed except that the note, the table and Confirm follow the width. At 780 the
    // table is 764 wide and Confirm spans 610 to 772, which leaves the same 8 pixel margin on the
    // right.
    const int w = width;
    bpmCaption.setBounds(8, 0, 105, 28);
    bpmField.setBounds(116, 0, 90, 28);
    linearButton.setBounds(217, 0, 150, 28);
    analyzeButton.setBounds(378, 0, 150, 28);
    noteLabel.setBounds(8, 40, w - 16, 54);
    markerTable.setBounds(8, 101, w - 16, 280);
    secondsCaption.setBounds(8, 392, 140, 25);
    secondsField.setBounds(8, 420, 140, 28);
    beatCaption.setBounds(163, 392, 150, 25);
    beatField.setBounds(163, 420, 140, 28);
    addButton_.setBounds(318, 420, 130, 28);
    removeButton.setBounds(8, 462, 160, 28);
    originalButton.setBounds(8, 510, 110, 30);
    previewButton.setBounds(128, 510, 130, 30);
    stopButton.setBounds(268, 510, 125, 30);
    applyButton.setBounds(w - 170, 555, 162, 30);
    contentHeight = contentHeightValue;
}

} // namespace velmora::desktop
