/*
 * Checks that new songs and templates start without hidden clips, that dragging a clip moves it
 * instead of copying it, and that loading an instrument preset adds one track holding one clip.
 * The clip total is taken once after opening the song and handed to each drag, so a stray copy on
 * any track shows up. The drags build on one another, and the preset step comes last because it
 * adds a track and a clip.
 */
#include <set>
#include <utility>

#include "desktop/workspace/projects/starter_song.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "model/audio/audio_clip_queries.h"
#include "project_templates/project_templates.h"
#include "selfchecks/workspace/shortcuts/later_section_support.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

namespace {

using namespace later_shortcuts;

// Two clips of one track at the same start with the same length: the lower one can
// never be seen or clicked.
// Collects each track's (start, length) placements, MIDI and audio together.
bool hasStackedClips(const Song& song)
{
    for (const auto& track : song.tracks) {
        // The set is new for each track, so clips on different tracks may share a placement. Only
        // an exact match counts: (0, 15,360) twice is stacked, while (0, 15,360) and (0, 7,680) is
        // not.
        std::set<std::pair<std::int64_t, std::int64_t>> placements;
        for (const auto& clip : track.midiClips)
            if (!placements.emplace(clip.startTick, clip.lengthTicks).second)
                return true;
        // The length of an audio clip is worked out from its end tick in this song. Using the same
        // set also catches an audio clip that lies exactly over a MIDI clip.
        for (const auto& clip : track.audioClips)
            if (!placements.emplace(clip.startTick, audioClipEndTick(song, clip) - clip.startTick).second)
                return true;
    }
    return false;
}

// Counts MIDI and audio clips over all tracks, so a copy is noticed wherever it lands.
std::size_t clipCount(const Song& song)
{
    std::size_t count = 0;
    for (const auto& track : song.tracks)
        count += track.midiClips.size() + track.audioClips.size();
    return count;
}

// Clicks the track's first clip, then drags it `ticks` to the right.
void dragTrackClip(desktop::Workspace& workspace, int trackIndex, std::int64_t ticks, std::size_t expectedClips,
                   const char* sentence)
{
    const Track& track = document(workspace).tracks.at(static_cast<std::size_t>(trackIndex));
    const MidiClip* clip = firstMidiClip(track);
    expect(clip != nullptr, sentence);
    // Copied before the gestures, because clip points into the document that the drag is about to
    // edit.
    const std::int64_t oldStart = clip->startTick;
    auto& timeline = workspace.timelineView();
    const double scale = timeline.pixelsPerTick();
    const float x = static_cast<float>(static_cast<double>(clip->startTick + clip->lengthTicks / 2) * scale);
    const float y = static_cast<float>(rowCentre(workspace, trackIndex));
    Gesture gesture(timeline);
    // A separate click comes first and is allowed to settle, so the drag starts on a clip that has
    // already been clicked.
    gesture.click({x, y}, leftButton);
    waitIdle(workspace);
    const juce::Point<float> to{x + static_cast<float>(static_cast<double>(ticks) * scale), y};
    gesture.dragFromTo({x, y}, to, leftButton);
    waitIdle(workspace);

    // Reads the song again after the edit instead of using the earlier track and clip pointers.
    const Song& song = document(workspace);
    const Track& moved = song.tracks.at(static_cast<std::size_t>(trackIndex));
    // A copy would raise the total or leave two clips on the track. The start must match to the
    // tick: a clip at 0 dragged by 7,680 has to start at 7,680.
    expect(clipCount(song) == expectedClips && moved.midiClips.size() == 1
               && moved.midiClips.front().startTick == oldStart + ticks,
           sentence);
}

} // namespace

void templateChecks(desktop::Workspace& workspace)
{
    setTimelineTool(workspace, desktop::TimelineTool::select);
    workspace.setArrangementFocused();
    openCopy(workspace, desktop::makeModernSynthPopSong());
    selectTrackWithoutClips(workspace, 0);
    workspace.refresh();
    waitIdle(workspace);
    workspace.timelineViewportComponent().setViewPosition(0, 0);
    // Must be taken before the first drag, as every drag is measured against it.
    const std::size_t expectedClips = clipCount(document(workspace));

    // Tracks of kind 0 must hold exactly one MIDI clip. dragTrackClip relies on this too, since it
    // expects one clip on the track after the move.
    for (const auto& track : document(workspace).tracks)
        expect(track.kind != 0 || track.midiClips.size() == 1,
               "A new project's instrument track did not start with exactly one clip.");
    expect(!hasStackedClips(document(workspace)), "A new project hides a clip under another.");
    // Builds every template both with and without its demo content, as the two can place different
    // clips.
    for (const auto& entry : projectTemplates())
        for (const bool demo : {false, true})
            expect(!hasStackedClips(createProjectFromTemplate(entry.id, demo, "")),
                   "A Home template hides a clip under another.");

    constexpr std::int64_t twoBars = 7680;
    dragTrackClip(workspace, 0, twoBars, expectedClips,
                  "Dragging a new project's clip copied it instead of moving it.");
    // Starts from where the first drag ended, so the clip on track 0 is now 15,360 ticks from its
    // original place.
    dragTrackClip(workspace, 0, twoBars, expectedClips,
                  "Dragging a clip a second time copied it instead of moving it.");
    dragTrackClip(workspace, 1, twoBars, expectedClips,
                  "Dragging a clip on another track copied it instead of moving it.");

    const auto& tracks = document(workspace).tracks;
    // Selects the first audio track, so an instrument preset has to bring its own track instead of
    // using the selected one.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].kind == 1) {
            workspace.selectTrack(static_cast<int>(i));
            break;
        }
    const FactoryPreset* preset = nullptr;
    for (const auto& entry : factoryPresetCatalog())
        if (entry.instrument) {
            preset = &entry;
            break;
        }
    // Also catches both searches coming up empty: no preset leaves null, and no audio track leaves
    // a selection of another kind.
    const Track* selected = workspace.selectedTrack();
    expect(preset != nullptr && selected != nullptr && selected->kind == 1,
           "The preset check needs an audio track and an instrument preset.");

    // Taken just before loading, so the comparison below sees only what the preset added.
    const std::size_t before = document(workspace).tracks.size();
    workspace.loadPreset(preset->identity);
    waitIdle(workspace);
    const Song& song = document(workspace);
    // The new track must be the last one, and its only clip must also be the primary selection.
    expect(song.tracks.size() == before + 1 && song.tracks.back().midiClips.size() == 1
               && song.tracks.back().midiClips.front().id == workspace.selection().primaryClipId,
           "Loading an instrument preset did not add one track with exactly one clip.");
}

} // namespace velmora::selfchecks
