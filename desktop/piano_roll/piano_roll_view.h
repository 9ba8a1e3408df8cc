#pragma once

// The piano roll: the notes of the edited clip's pattern on 128 pitch rows. It owns no
// song data: the notes are read from the current document whenever they are needed.
// It keeps view state only: the selection (as note keys that survive edits), a note
// clipboard, the scale, the hovered row, and while a mouse gesture runs a private
// working copy of the pattern's notes, committed as one edit on release.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/piano_roll/key_selection.h"
#include "desktop/piano_roll/shape_sprites.h"
#include "desktop/shell/painting/showing_watcher.h"
#include "desktop/shell/workspace_shell.h"
#include "model/song.h"
#include "patterns/pattern_growth.h"

namespace velmora::desktop {

class PianoRollView final : public juce::Component {
public:
    explicit PianoRollView(WorkspaceShell& shell);
    ~PianoRollView() override;

    // What is edited, read from the current document.
    const Track* selectedTrack() const;
    const MidiClip* currentClip() const;
    const MidiPattern* currentPattern() const;
    int shownTransposition() const;
    bool hasEditablePattern() const;
    // The selected track's pass being recorded, shown instead of the pattern while it
    // lasts; editing is off meanwhile (recording_rows.cpp).
    std::optional<RecordingRowView> activeRecordingRow() const;

    // Working copy and selection.
    void bindPattern();
    // Follows the document: ends a gesture on a pattern that changed under it and drops
    // the selection of notes that went. Repaints when the pattern or the selection is
    // not the one last shown, as callers change the selection around it.
    void syncFromPattern();
    // The same for the workspace's tick, which runs while nothing changes: returns at once,
    // without painting, when the pattern, its revision, the track and the document are
    // those of the last sync.
    void followDocument();
    std::string noteKey(const Note& note, std::size_t index) const;
    bool isSelected(const Note& note, std::size_t index) const;
    void selectAllNotes();
    void selectInRect(juce::Rectangle<float> rect, bool add);
    void setSelectedKeys(std::vector<std::string> keys);
    // After following the document: the indices of the selected notes in the edited pattern's list.
    std::set<int> selectedNoteIndices();
    const std::vector<std::string>& selectedKeys() const noexcept { return selected.keys(); }
    void setHoverPitch(int pitch);
    int hoverPitch() const noexcept { return hoveredPitch; }
    bool isBound() const noexcept { return bound; }
    bool isBoxSelecting() const noexcept { return boxSelecting; }
    const std::vector<Note>& workingNotes() const noexcept { return working; }

    // Clipboard and the note commands the keys reach.
    void copySelection(bool cut);
    void deleteSelection();
    // Pastes at the tick, kept inside the visible length; false when nothing was pasted.
    bool pasteSelection(std::int64_t tick);
    // Copies the selected notes right after the selection's end (note_duplication.cpp).
    void duplicateSelection();
    // The unlocked selected notes, or every unlocked note when none is selected.
    std::vector<std::size_t> editableNoteIndices();
    const std::vector<Note>& clipboardNotes() const noexcept { return clipboard; }
    std::int64_t clipboardSpan() const noexcept { return copiedSpan; }
    std::int64_t pasteTick() const noexcept { return pasteAt; }

    // Edits: each one song edit, one undo step. change and replacePatternNotes say
    // whether the step was recorded.
    bool addNoteAt(juce::Point<float> point);
    int pitchForRow(int pitch) const;
    bool change(const std::function<void(std::vector<Note>&, const MidiPattern&)>& f);
    bool replacePatternNotes(std::vector<Note> notes);
    void reportPatternGrowth(const std::string& patternId, const PatternGrowth& growth);
    bool canStartPianoPattern() const;
    bool startPianoPattern(const Note& note);
    void transformSelection(std::int64_t move, std::int32_t transpose, std::int64_t lengthChange,
                            std::int32_t velocityChange);
    void matchDrawSettingsToNote(const Note& note);
    void setNoteTool(int tool);

    // Geometry.
    int rowHeight() const;
    std::int64_t visibleLengthTicks() const;
    std::int64_t pianoRollLengthTicks() const;
    std::vector<MeterPoint> pianoRollMeterPoints() const;
    float pixelsPerTick() const noexcept { return scale; }
    void setPixelsPerTick(float pixelsPerTick);
    // Sizes the canvas to its length and rows; called by the workspace's layout.
    void layoutCanvas();
    std::int64_t patternPlayheadTick() const;
    // The ruler band over the canvas, `scroll` pixels scrolled.
    void paintRuler(juce::Graphics& g, juce::Rectangle<int> band, int scroll) const;
    // Moves the playhead to the pattern position under x of the band.
    void seekRuler(float x, juce::Rectangle<int> band, int scroll);
    std::int64_t recordingLengthTicks(const RecordingRowView& row) const;
    void paintRecordingRow(juce::Graphics& g, const RecordingRowView& row) const;
    // The snap grid and bar lines inside `clip`, up to `endTick`.
    void paintGridColumns(juce::Graphics& g, juce::Rectangle<int> clip, std::int64_t endTick) const;
    void paintRecordingRuler(juce::Graphics& g, juce::Rectangle<int> band, int scroll,
                             const RecordingRowView& row) const;

    // Gestures.
    void cancelGesture();
    void stopNotePreview();
    void previewNote(int pitch, int velocity);
    void updateMarqueeSelection(juce::Point<float> from, juce::Point<float> to);
    void paintNoteAt(juce::Point<float> point);
    void startPatternAt(juce::Point<float> point, bool keepPreview);
    int noteAt(juce::Point<float> point) const;
    int hitZoneAt(juce::Point<float> point) const;
    juce::MouseCursor cursorAt(juce::Point<float> point) const;
    int previewedPitch() const noexcept { return previewPitch; }

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    int trackIndex() const;
    std::string newNoteId() const;
    Note newNote(std::int64_t start, std::int64_t length, int pitch, const std::string& id) const;
    juce::Rectangle<int> viewArea() const;

    // Repaints the canvas, and the velocity lane as well when the selection it marks changed.
    void repaintCanvas();

    WorkspaceShell& shell;
    KeySelection selected;
    std::uint64_t shownSelectionChanges = 0; // the selection's change count the canvas and lane last showed
    std::vector<std::string> marqueeBaseKeys;
    std::string syncedPatternId;
    std::string syncedTrackId;
    std::vector<Note> clipboard;
    std::vector<Note> baseNotes;
    std::vector<Note> working;
    std::int64_t copiedSpan = 0;
    std::int64_t pasteAt = 0;
    std::uint64_t boundRevision = 0;
    std::uint64_t boundDocument = 0;
    std::uint64_t syncedRevision = 0;
    std::uint64_t syncedDocument = 0;
    std::string boundPatternId;
    std::string boundTrackId;

    juce::Point<float> dragOrigin;
    juce::Rectangle<float> marqueeRect;
    bool boxSelecting = false;
    bool bound = false;
    bool painting = false;
    bool resizing = false;
    bool copyDrag = false;
    bool erasing = false;
    bool noteJustDrawn = false;
    int grabbedNoteIndex = -1;
    juce::Point<float> lastErasePoint;
    int previewPitch = -1;
    int grabbedPitch = -1;
    std::uint64_t previewHandle = 0;

    int hoveredPitch = -1;
    float scale = 0.05f;
    int lastRowHeight = 8;
    ShapeSprites noteSprites; // painting's cache, not state
    ShowingWatcher showing{*this, [this] { stopNotePreview(); }};
};

// The ruler band above the canvas: bars and beats of the edited pattern, its end and the
// playhead; a press or drag seeks.
class PianoRulerBand final : public juce::Component, public juce::SettableTooltipClient {
public:
    explicit PianoRulerBand(PianoRollView& roll);
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;

private:
    int scroll() const;
    PianoRollView& roll;
};

} // namespace velmora::desktop
