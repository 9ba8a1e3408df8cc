// The workspace's side of the track list and of the timeline's double-click: the
// list beside the timeline, what its headers ask of the engine, the recording
// commands and the menus, empty MIDI clips, opening a clip in its editor, the track
// menu and the duplication of the focused track.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/shell/rules/scroll_follower.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/timeline/clips/empty_midi_clip.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/track_duplication.h"
#include "engine/controls/mix_controls.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/drum_pads.h"
#include "plugins/limiter_input_gain.h"

namespace velmora::desktop {

namespace {

// The returned pointer aims into the song's track vector, so it goes stale once tracks are added
// or removed. The index is written on a hit and left alone on a miss, which is why callers preset
// it to -1.
const Track* trackWithId(const Song& song, const std::string& id, int* index = nullptr)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return &song.tracks[i];
        }
    return nullptr;
}

// Slots are matched by position. With unequal slot counts nothing is copied, so the difference
// stays in place for the caller's comparison to find.
void takeSlotStates(std::vector<PluginState>& copy, const std::vector<PluginState>& current)
{
    if (copy.size() != current.size())
        return;
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i].state = current[i].state;
}

} // namespace

// Works by neutralising what may differ: a copy of the earlier song takes over the plug-in states
// and revision counters of the current one, then the two are compared whole. A renamed track or a
// moved clip is not copied over and so still counts as a difference.
bool equalExceptPluginStates(const Song& before, const Song& current)
{
    Song copy = before;
    if (copy.tracks.size() == current.tracks.size())
        for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
            Track& track = copy.tracks[i];
            const Track& now = current.tracks[i];
            // An instrument present on one side alone is left as it is, so adding or removing one
            // is not mistaken for a changed state.
            if (track.instrument.has_value() && now.instrument.has_value())
                track.instrument->state = now.instrument->state;
            takeSlotStates(track.effects, now.effects);
            // The revision is carried over as well; otherwise a counter that moved along with a
            // plug-in state would make the songs unequal.
            track.revision = now.revision;
        }
    takeSlotStates(copy.masterEffects, current.masterEffects);
    if (copy.routingNodes.size() == current.routingNodes.size())
        for (std::size_t i = 0; i < copy.routingNodes.size(); ++i)
            takeSlotStates(copy.routingNodes[i].effects, current.routingNodes[i].effects);
    copy.masterRevision = current.masterRevision;
    return copy == current;
}

// Success is judged by looking the new clip up in the current song after the edit, not by the edit
// call itself. An edit that was not recorded leaves no such clip, and the selection, panel and
// status line then stay untouched.
bool Workspace::addEmptyMidiClip(const std::string& trackId, std::int64_t tick, int bars)
{
    if (!canEdit())
        return false;
    // Measured before the edit, because the status text reports growth by comparing against it.
    const std::int64_t before = currentSong().lengthTicks();
    std::string clipId;
    std::int64_t start = 0;
    edit([&](Song& song) { clipId = addEmptyMidiClipEdit(song, trackId, tick, bars, &start); });
    const Song& song = currentSong();
    int index = -1;
    const Track* track = trackWithId(song, trackId, &index);
    if (clipId.empty() || track == nullptr)
        return false;
    const auto clip = std::find_if(track->midiClips.begin(), track->midiClips.end(),
                                   [&](const MidiClip& c) { return c.id == clipId; });
    if (clip == track->midiClips.end())
        return false;
    selectTrack(index);
    selectTimelineClip(index, clipId, false);
    if (editorMode != 1 && editorMode != 5) {
        setActivePanel(1);
        autoSizeTimeline();
    }
    const std::int32_t bar = song.barAtTick(clip->startTick);
    // Zero or a negative bar count is described as 4 bars.
    const int n = bars > 0 ? bars : 4;
    // The length is named in bars only if it matches exactly. Both ends are asked of the song, so
    // bars of different lengths are measured correctly. With bars = 0 and a clip in zero-based bar
    // 2, the clip must span tickAtBar(6) - tickAtBar(2), and the text reads "4-bar" at bar 3.
    const bool whole = clip->lengthTicks == song.tickAtBar(bar + n) - song.tickAtBar(bar);
    juce::String text = "Added an empty " + (whole ? juce::String(n) + "-bar " : juce::String()) + "MIDI clip at bar "
        + juce::String(bar + 1) + " on " + juce::String::fromUTF8(track->name.c_str()) + ".";
    // The song's length is the tick just past its end. Stepping back one tick lands in the last
    // bar; without that, a song ending on a bar line would be reported one bar too long.
    if (song.lengthTicks() > before)
        text << " The song grew to " << (song.barAtTick(song.lengthTicks() - 1) + 1) << " bars to fit.";
    text << (editorMode == 5 ? " Add steps here or in the Piano roll; Undo removes it."
                             : " Draw notes in the Piano roll; Undo removes it.");
    showLastingStatus(text);
    return true;
}

// An audio clip leads to panel 4 and returns early. A MIDI clip goes on to panel 1, where the view
// is scrolled to its notes. An index out of range or a clip id the track does not hold changes
// nothing.
void Workspace::openClipInEditor(int trackIndex, const std::string& clipId)
{
    const Song& song = currentSong();
    if (!canEdit() || trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        return;
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    const bool audio = std::any_of(track.audioClips.begin(), track.audioClips.end(),
                                   [&](const AudioClip& c) { return c.id == clipId; });
    const bool midi =
        std::any_of(track.midiClips.begin(), track.midiClips.end(), [&](const MidiClip& c) { return c.id == clipId; });
    if (!audio && !midi)
        return;
    selectTimelineClip(trackIndex, clipId, false);
    if (audio) {
        setActivePanel(4);
        showStatus("Audio clip opened in the Audio editor.");
        return;
    }
    // A steps draft or a piano-roll gesture of the clip shown before would outlive it.
    channelRack->discardPendingEdits();
    pianoRoll->cancelGesture();
    setActivePanel(1);
    autoSizeTimeline();
    resizeEditors();
    const MidiPattern* pattern = currentPattern();
    // The scrolling below relies on the current pattern being this clip's, so it stops here if the
    // selection did not take.
    if (selected.primaryClipId != clipId || pattern == nullptr)
        return;
    // The pitch to centre on is the truncated average of the notes: 60, 64 and 67 sum to 191 and
    // give 63. Without notes it is 64, or 42 for a sampler of type 1.
    int centre = 64;
    if (!pattern->notes.empty()) {
        long sum = 0;
        for (const Note& note : pattern->notes)
            sum += note.pitch;
        centre = static_cast<int>(sum / static_cast<long>(pattern->notes.size()));
    } else if (const Track* t = selectedTrack(); t != nullptr && t->sampler.has_value() && t->sampler->type == 1) {
        centre = 42;
    }
    const int h = std::max(pianoRoll->rowHeight(), 1); // a short panel draws taller rows than the setting
    // Pitch 127 is the top row, so a pitch's row starts at h * (127 - pitch). Half a row is added
    // and half the view taken off to centre it: h = 16, centre = 64 and a view 400 high give 1008
    // + 8 - 200 = 816. High pitches would go negative and are held at 0.
    int y = std::max(0, h * (127 - centre) + h / 2 - pianoRollViewport.getHeight() / 2);
    // An empty drum pattern opens on its track's pads, wherever the kit maps them.
    if (pattern->notes.empty())
        if (const int pads = padRangeScroll(drumPadPitches(track), h, pianoRollViewport.getHeight()); pads >= 0)
            y = pads;
    // The horizontal position returns to 0, so the pattern is shown from its start.
    pianoRollViewport.setViewPosition(0, y);
    clipEditTarget = false;
    if (pianoRoll->isShowing())
        pianoRoll->grabKeyboardFocus();
    juce::String text = "Opened " + juce::String::fromUTF8(pattern->name.c_str()) + " in the Piano roll.";
    const auto count = song.patternPlacementCount(pattern->id);
    if (count > 1)
        text << " It is linked to " << static_cast<juce::int64>(count)
             << " clips, so note edits change all of them; Make Unique separates this one.";
    text << " Press 2 to draw anywhere: notes after the pattern's end make the pattern and its clip longer.";
    showStatus(text);
}

bool Workspace::placeLinkedCopyAtPlayhead()
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    if (!canEdit() || pattern == nullptr || track == nullptr)
        return false;
    // A snap of zero would divide by zero in the rounding below, so the grid is at least one tick.
    const std::int64_t grid = std::max<std::int64_t>(toolState.snapTicks, 1);
    // Rounds to the nearest grid line, halves upward: with a grid of 240, tick 500 becomes 480 and
    // tick 600 becomes 720.
    std::int64_t t =
        static_cast<std::int64_t>(std::llround(static_cast<double>(playheadTick()) / static_cast<double>(grid))) * grid;
    if (t < 1)
        t = 0;
    const std::int64_t before = currentSong().lengthTicks();
    // The ids are copied because the edit may replace the song that the track and pattern pointers
    // aim into. The edit finds both again by id and gives up if either is gone.
    const std::string trackId = track->id;
    const std::string patternId = pattern->id;
    std::string clipId;
    edit([&](Song& song) {
        int index = -1;
        const Track* target = trackWithId(song, trackId, &index);
        const MidiPattern* source = song.findPattern(patternId);
        if (target == nullptr || source == nullptr)
            throw StaleEdit("The pattern changed.");
        const std::int64_t length = source->lengthTicks;
        // Spans are half open, so clips may touch. A copy at 960 with length 960 fits after a clip
        // covering 0 to 960, since 960 < 960 fails, but collides with one starting at 1900.
        for (const auto& clip : target->midiClips)
            if (clip.startTick < t + length && t < clip.startTick + clip.lengthTicks)
                throw std::runtime_error("A clip is already there. Move the playhead to empty space in this lane.");
        // The song is lengthened first, so the copy's end lies within it when the clip is placed.
        song.extendToTick(t + length);
        clipId = placePatternClip(song, index, patternId, t, length, false).clipId;
    });
    // clipId is set inside the edit, so a filled id alone does not prove the edit was kept. The
    // clip must also be found on the track that is selected now.
    const Track* now = selectedTrack();
    if (clipId.empty() || now == nullptr || now->id != trackId || !trackHasClip(*now, clipId))
        return false;
    selectTimelineClip(selected.selectedTrackIndex, clipId, false);
    showStatus("Placed a linked copy at bar " + juce::String(currentSong().barAtTick(t) + 1)
               + ". Editing its notes changes every linked copy; Make Unique separates one.");
    reportSongGrowth(before);
    return true;
}

// The track comes from the selection and the clip from what the piano roll shows. Both are reduced
// to ids before the edit, which works on a song of its own.
void Workspace::makeSelectedClipUnique()
{
    const Track* track = selectedTrack();
    const MidiClip* clip = pianoRoll->currentClip();
    if (track == nullptr || clip == nullptr || currentPattern() == nullptr || !canEdit())
        return;
    const MidiClipRef ref{track->id, clip->id};
    // Only a recorded step made a new pattern worth naming.
    if (!edit([&](Song& song) { makePatternVariation(song, ref); }))
        return;
    if (const MidiPattern* pattern = currentPattern())
        showStatus("This clip now has its own pattern, " + juce::String::fromUTF8(pattern->name.c_str())
                   + ". Its notes no longer change the other clips.");
}

// ---- the headers' requests ----------------------------------------------------------

void Workspace::previewTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo)
{
    // A preview goes to the engine and leaves the document alone, so moving a fader records no
    // steps; commitTrackMix writes the final value.
    if (engine.isLoaded())
        engine.setTrackMix(trackId, gain, pan, mute, solo);
}

// An empty result covers both an engine that is not loaded and a reading marked invalid. The pair
// holds volume first, then pan.
std::optional<std::pair<float, float>> Workspace::engineTrackMix(const std::string& trackId) const
{
    if (!engine.isLoaded())
        return std::nullopt;
    const TrackMixReading reading = engine.trackMixState(trackId);
    if (!reading.valid)
        return std::nullopt;
    return std::make_pair(reading.volume, reading.pan);
}

// The change is made on a copy of the document and handed over with the caller's edit context. The
// engine is updated only once the session accepts the commit.
void Workspace::commitTrackMix(const MixerChannelState& captured, MixParameter parameter, double value,
                               const EditContext& context)
{
    Song copy = documentSession.document();
    if (!setMixerValue(copy, captured, parameter, value))
        return; // back where it started: no step
    if (documentSession.commit(std::move(copy), context, {}))
        updateEngine();
}

void Workspace::resetTrackHeight()
{
    heightDrag.reset();
    // The synchronous notification runs the slider's listeners before this call returns, so slider
    // and rows change together. Without controls the height is set directly.
    if (controls != nullptr)
        controls->trackHeightSlider.setValue(48, juce::sendNotificationSync);
    else
        setTimelineRowHeight(48);
}

void Workspace::showTrackMidiLearn(int action, const std::string& trackId, juce::Component* slider)
{
    // Action 1 means pan; every other value falls to volume.
    const auto kind = action == 1 ? MidiLearnAction::pan : MidiLearnAction::volume;
    showMidiLearnMenu(makeMidiLearnTarget(kind, trackId, {}, {}, {}), slider, true);
}

// ---- the track menu and duplication -------------------------------------------------

void Workspace::showTrackMenu()
{
    const Track* track = selectedTrack();
    // An empty id stands for no selection. The menu's callback uses the same fallback, so a menu
    // opened without a track still works while none is selected.
    const std::string trackId = track != nullptr ? track->id : std::string{};
    juce::PopupMenu menu;
    if (canEdit() && track != nullptr && track->kind == 0 && !track->sharedKit && track->sharedKitOwnerId.empty()) {
        menu.addSubMenu("Change instrument", createInstrumentMenu(track->id), true);
        menu.addSeparator();
    }
    // The iterator keeps a reference: the Track menu must outlive it.
    const juce::PopupMenu trackMenu = createMainMenu(3);
    for (juce::PopupMenu::MenuItemIterator items(trackMenu); items.next();)
        menu.addItem(items.getItem());
    menu.setLookAndFeel(&getLookAndFeel());
    lastTrackMenu = menu;
    const EditContext context = documentSession.beginEdit();
    juce::Component::SafePointer<Workspace> self(this);
    // The menu answers later, when the workspace may be gone, the document changed or another
    // track selected. Each case drops the choice, so a command cannot land on a track the menu was
    // not opened for. An id of 0 means the menu was dismissed.
    lastTrackMenuChoice = [self, context, trackId](int id) {
        if (id <= 0 || self == nullptr || !self->documentSession.isCurrent(context))
            return;
        const Track* now = self->selectedTrack();
        if ((now != nullptr ? now->id : std::string{}) != trackId)
            return;
        self->performMainMenuCommand(id);
    };
    const auto pointer = juce::Desktop::getMousePosition();
    // The one-pixel target area opens the menu at the pointer. The callback holds its own copy of
    // the choice function, so opening another menu later does not swap it.
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetScreenArea({pointer.x, pointer.y, 1, 1}).withParentComponent(nullptr),
        [choice = lastTrackMenuChoice](int id) { choice(id); });
}

void Workspace::duplicateFocusedTrack()
{
    if (selectedTrack() == nullptr || !canEdit())
        return;
    runGuarded([this] {
        const std::string trackId = selectedTrack()->id;
        // Checked before the plug-in editors are asked to commit, so a track that cannot be
        // duplicated is refused with nothing changed.
        validateTrackDuplication(currentSong(), trackId);
        if (!canRunCommand())
            throw std::runtime_error("Finish or cancel the active edit or dialog before duplicating this track.");
        // Committing the plug-in editors can write new states into the document. This snapshot and
        // the two identities let the check afterwards tell that expected change from any other.
        const Song before = currentSong();
        const std::uint64_t session = documentSession.identity();
        const std::uint64_t recorded = documentIdentity;
        if (!engine.commitPluginEditors())
            throw std::runtime_error(
                "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with "
                "the plug-in's last saved settings, or reconnect audio and try again.");
        // The selection is read anew, since the earlier track pointer may not outlive the commit.
        // Only plug-in states and revisions may differ from the snapshot; anything else abandons
        // the duplication.
        const Track* now = selectedTrack();
        if (documentSession.identity() != session || documentIdentity != recorded || now == nullptr
            || now->id != trackId || !equalExceptPluginStates(before, currentSong()) || !canRunCommand())
            throw StaleEdit("The project or track selection changed while capturing plug-in settings. Try Duplicate "
                            "Track again.");
        // Copied after the editors have committed, so the duplicate carries the plug-in settings
        // just captured.
        Song copy = currentSong();
        const std::string newId = duplicateTrack(copy, trackId);
        // Both tracks are looked up after the duplication, because inserting a track can move the
        // others in memory. The const_cast is sound since copy itself is not const.
        const Track* source = trackWithId(copy, trackId);
        int newIndex = -1;
        if (Track* added = const_cast<Track*>(trackWithId(copy, newId, &newIndex));
            added != nullptr && source != nullptr)
            relinkLimiterInputGains(source->effects, added->effects);
        const EditContext context = documentSession.beginEdit();
        documentSession.commit(std::move(copy), context, {});
        selected.selectedTrackIndex = newIndex;
        // The clip selections name clips of the original track, so they are cleared as the
        // selection moves to the duplicate.
        selected.primaryClipId.clear();
        selected.selectedClipIds.clear();
        selected.timelineClipSelection.clear();
        documentIdentity = 0; // the per-document view state resets at the next refresh
        updateEngine();
        refresh();
    });
}

// ---- the list beside the timeline ---------------------------------------------------

void Workspace::joinTrackList()
{
    trackList = std::make_unique<TrackList>(*this, *timeline);
    addAndMakeVisible(*trackList);
    // A plain pointer without ownership, through which the tick repaints the list; the trackList
    // member keeps the object alive.
    transportControls.trackList = trackList.get();
    timeline->onRowsRefreshed = [this](bool changed, bool live) { trackList->rowsRefreshed(changed, live); };
    // Scrolling is tied both ways: the list moves the viewport here, and the viewport's scroll bar
    // moves the list through the follower below. The comparison stops the two from calling each
    // other without end.
    trackList->onScrolled = [this](int y) {
        if (timelineViewport.getViewPositionY() != y)
            timelineViewport.setViewPosition(timelineViewport.getViewPositionX(), y);
    };
    // Keeps the track list on the rows the timeline shows while the timeline scrolls; room
    // that a row-height drag left below the rows goes as it leaves the view.
    auto follower = std::make_unique<ScrollFollower>([this] {
        timeline->trimRoomBelowView();
        if (trackList != nullptr)
            trackList->followTimeline(timelineViewport.getViewPositionY());
    });
    // The scroll bar does not own its listeners. Moving the unique_ptr into the member keeps the
    // object at the same address, so the registered pointer stays valid.
    timelineViewport.getVerticalScrollBar().addListener(follower.get());
    trackListScrollFollower = std::move(follower);
    // The hook already installed is kept and run first, so joining the list adds to the layout
    // work instead of replacing it. An empty slot hides the list, and the scroll position is
    // matched again after the new bounds are set.
    auto placed = std::move(onLayoutSlotsPlaced);
    onLayoutSlotsPlaced = [this, placed] {
        if (placed)
            placed();
        trackList->setBounds(layoutSlots.trackList);
        trackList->setVisible(!layoutSlots.trackList.isEmpty());
        trackList->followTimeline(timelineViewport.getViewPositionY());
    };
    clipCommands.duplicateFocusedTrack = [this] { duplicateFocusedTrack(); };
}

} // namespace velmora::desktop
