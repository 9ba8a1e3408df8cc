// The workspace's side of the arrangement timeline: edit contexts, the view
// settings the canvas is scaled by, playhead seeks and the song-length commands.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/timeline/rulers/song_length.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "patterns/length_texts.h"

namespace velmora::desktop {

EditContext Workspace::beginTimelineEdit() const
{
    return documentSession.beginEdit();
}

bool Workspace::isEditCurrent(const EditContext& context) const
{
    return documentSession.isCurrent(context);
}

FolderTreePointer Workspace::trackFolders() const
{
    return documentSession.currentFolders();
}

double Workspace::playheadPositionSeconds() const
{
    return engine.positionSeconds();
}

void Workspace::setTimelineZoomFactor(double factor)
{
    if (!std::isfinite(factor))
        return;
    // The zoom control's range and step; the slider shows every zoom (the wheel's too),
    // since the layout scales the lanes and the rulers by its value.
    timelineSettings.zoomFactor = std::clamp(std::round(factor / 0.05) * 0.05, 0.25, 8.0);
    if (controls != nullptr) {
        controls->arrangementZoomSlider.setValue(timelineSettings.zoomFactor, juce::dontSendNotification);
        timelineSettings.zoomFactor = controls->arrangementZoomSlider.getValue();
    }
    resized();
    timeline->repaint();
}

void Workspace::setTimelineRowHeight(int height, std::optional<int> viewY)
{
    const int old = std::max(timelineSettings.rowHeight, 1);
    timelineSettings.rowHeight = std::clamp(height, 48, 240);
    // The same rows stay in view: the position is taken before the rows change, which may
    // move it.
    const int view = viewY.value_or(timelineViewport.getViewPositionY() * timelineSettings.rowHeight / old);
    // The toolbar's height slider shows a dragged height too.
    if (controls != nullptr)
        controls->trackHeightSlider.setValue(timelineSettings.rowHeight, juce::dontSendNotification);
    timeline->refreshRows(false);
    // Rows that shrink near the end of the list would otherwise pull the view up with them.
    timeline->keepRoomForView(view);
    timelineViewport.setViewPosition(timelineViewport.getViewPositionX(), view);
}

void Workspace::beginRowResize(int row, int screenY)
{
    if (!canEdit())
        return;
    const int height = std::max(timelineSettings.rowHeight, 1);
    const int view = timelineViewport.getViewPositionY();
    const int edge = (row + 1) * height - view;
    // An edge not in view (no row found): the height follows the pointer one to one.
    heightDrag =
        edge > 0 ? HeightDrag{height, screenY, view, row + 1, edge} : HeightDrag{height, screenY, view, 0, height};
}

void Workspace::updateTrackHeightDrag(int screenY)
{
    if (!heightDrag.has_value())
        return;
    const HeightDrag& drag = *heightDrag;
    // Every row in view above the dragged edge grows with it (the top one by its part in
    // view), and the rows above the view keep their share of it: the view moves with them,
    // and by what the rounding of the height leaves, so the edge lands under the pointer.
    // At a height limit the edge stops and the view keeps its rows.
    const int edge = drag.edge + (screenY - drag.startY);
    const auto wanted =
        std::lround(static_cast<double>(drag.startHeight) * static_cast<double>(edge) / static_cast<double>(drag.edge));
    const int height = static_cast<int>(std::clamp<long>(wanted, 48, 240));
    const int view = height == wanted && drag.rows > 0
        ? std::max(drag.rows * height - edge, 0)
        : static_cast<int>(std::lround(static_cast<double>(drag.startView) * height / drag.startHeight));
    if (height != timelineSettings.rowHeight || view != timelineViewport.getViewPositionY())
        setTimelineRowHeight(height, view);
    status.setText("Track height " + juce::String(timelineSettings.rowHeight) + " px", juce::dontSendNotification);
}

std::string Workspace::currentPatternId() const
{
    const MidiPattern* pattern = currentPattern();
    return pattern != nullptr ? pattern->id : std::string{};
}

void Workspace::seekPlayhead(double tick, bool prepareAudio)
{
    if (!canEdit() || liveEngine.isRecording())
        return;
    const Song& song = currentSong();
    const std::int64_t t =
        std::clamp<std::int64_t>(std::isfinite(tick) ? std::llround(tick) : 0, 0, song.lengthTicks());
    runGuarded([&] {
        // A click on the ruler is the user placing the playhead: the song is made ready to
        // play there, so the seek lands even before anything loaded the engine.
        if (prepareAudio) {
            if (patternPlayback)
                setPatternPlayback(false);
            ensureAudioEngineReady();
        }
        if (!patternPlayback)
            engine.seek(song.secondsAtTick(t));
    });
    const int x = static_cast<int>(static_cast<double>(t) * timeline->pixelsPerTick());
    if (lastPlayheadPixel >= 0)
        timeline->repaint(lastPlayheadPixel - 2, 0, 5, timeline->getHeight());
    timeline->repaint(x - 2, 0, 5, timeline->getHeight());
    lastPlayheadPixel = x;
    repaint(loopRulerArea);
}

void Workspace::showLastingStatus(const juce::String& text)
{
    showStatus(text);
    juce::Component::SafePointer<Workspace> self(this);
    // A prompt opened meanwhile keeps the status line for its own sentence.
    juce::MessageManager::callAsync([self, text] {
        if (self != nullptr && !self->closing && !self->isPromptOpen())
            self->status.setText(text, juce::dontSendNotification);
    });
}

void Workspace::reportSongGrowth(std::int64_t previousLengthTicks)
{
    const std::string text = songGrowthText(currentSong(), previousLengthTicks);
    if (!text.empty())
        showLastingStatus(juce::String(text));
}

void Workspace::reportClipWidening(const MidiClip& before, std::int64_t grownPatternLength)
{
    const Song& song = currentSong();
    const MidiClip* clip = nullptr;
    for (const auto& track : song.tracks)
        for (const auto& candidate : track.midiClips)
            if (candidate.id == before.id && candidate.patternId == before.patternId)
                clip = &candidate;
    const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
    if (pattern == nullptr || clip->lengthTicks <= before.lengthTicks)
        return;
    const juce::String c(describeLength(pattern->meters, clip->lengthTicks));
    const juce::String p(describeLength(pattern->meters, pattern->lengthTicks));
    juce::String text;
    if (grownPatternLength > 0 && grownPatternLength == pattern->lengthTicks) {
        text = "The clip and its pattern are now " + p
            + ". The new bars are empty: double-click the clip to draw in them.";
    } else if (clip->looping) {
        text = "The clip is now " + c + " and repeats its " + p + " pattern.";
    } else if (pattern->lengthTicks < clip->sourceOffsetTicks + clip->lengthTicks) {
        bool linkedLoops = false;
        for (const auto& track : song.tracks)
            for (const auto& other : track.midiClips)
                linkedLoops = linkedLoops || (other.patternId == pattern->id && other.looping);
        text = "The clip is now " + c + " but its pattern is " + p
            + ", so the shaded part after the pattern's end is silent. "
            + (linkedLoops ? "A linked copy repeats this pattern, so its length was kept. " : "")
            + "Double-click the clip and draw past the pattern's end in the Piano roll to fill it; the pattern "
              "grows as you draw.";
    } else {
        text = "The clip now shows " + c + " of its " + p + " pattern.";
    }
    showLastingStatus(text);
}

bool Workspace::setSongLength(int bars)
{
    if (!canEdit())
        return false;
    if (bars < 1)
        throw std::runtime_error("Enter a song length of at least 1 bar.");
    bool loopShortened = false;
    if (!edit([&](Song& song) { loopShortened = songLengthEdit(song, bars); }))
        return false;
    showStatus(juce::String(songLengthText(bars, loopShortened)));
    return true;
}

void Workspace::showSongLengthDialog()
{
    if (!canEdit())
        return;
    auto* window =
        new juce::AlertWindow("Song length", "Clips must end inside the song.", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("bars", juce::String(currentSong().barCount()), "Length in bars");
    if (auto* editor = window->getTextEditor("bars"))
        editor->setInputRestrictions(5, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    const EditContext context = documentSession.beginEdit();
    juce::Component::SafePointer<Workspace> self(this);
    juce::Component::SafePointer<juce::AlertWindow> dialog(window);
    focusFieldsFirst(*window);
    window->enterModalState(true, juce::ModalCallbackFunction::create([self, dialog, context](int result) {
                                if (result != 1 || self == nullptr || dialog == nullptr
                                    || !self->documentSession.isCurrent(context))
                                    return;
                                const int bars = dialog->getTextEditorContents("bars").getIntValue();
                                self->runGuarded([&] { self->setSongLength(bars); });
                            }),
                            true);
}

bool Workspace::makeRecordingRoom()
{
    // A punched take ends at its punch-out, so it needs no room after the song.
    const bool punch = recordingSettings.punch && recordingSettings.projectToken == documentSession.identity();
    if (!canEdit() || liveEngine.isRecording() || recorder.isRecording() || loopOn || punch)
        return false;
    const std::int64_t playhead = playheadTick();
    // With room to spare nothing is edited, so nothing is refreshed: a take start must
    // not end a drag or ask about plug-in edits.
    if (recordingRoomGrowth(currentSong(), playhead) == 0)
        return false;
    if (!edit([&](Song& song) { recordingRoomEdit(song, playhead); }))
        return false;
    showStatus("Added 32 bars so the take has room to run. Undo removes them.");
    return true;
}

} // namespace velmora::desktop
