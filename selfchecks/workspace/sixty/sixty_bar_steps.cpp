/*
 * Drives the workspace as a user would and reads the results back from its live document. Clicks
 * are made by turning ticks, tracks and pitches into view coordinates and calling the views' mouse
 * handlers directly, after which the helpers wait for the workspace to go idle. Lookups hand out
 * pointers and references into the current song, so take them afresh after an edit. The helpers
 * that require something end the check through failSixtyBar, which does not return, while the
 * plain lookups answer with null, zero or an empty value.
 */
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {
// Whole division gives the one-based bar that contains the tick: 215,040 / 3840 + 1 is bar 57, and
// so is each later tick before 218,880.
std::string barOf(std::int64_t tick)
{
    return std::to_string(tick / sixtyBarTicks + 1);
}

// An index outside the song gives an empty name, so a failure message can be built even for a bad
// track.
std::string trackName(const Song& song, int track)
{
    return track >= 0 && track < static_cast<int>(song.tracks.size())
        ? song.tracks[static_cast<std::size_t>(track)].name
        : std::string();
}

// Aims 3 pixels right of the tick and at half a row's height. The view's own row order decides y,
// because a track's index need not be its row; a track without a row falls back to a point near
// the top of the view.
juce::Point<float> timelinePoint(SixtyBarCheck& check, int track, std::int64_t tick)
{
    desktop::TimelineView& timeline = check.w.timelineView();
    const int r = timeline.rows().indexOfTrack(track);
    const int half = check.w.timelineSettings.rowHeight / 2;
    const int y = r < 0 ? 3 + half : r * timeline.rows().rowHeight + 32 + half;
    return {static_cast<float>(static_cast<double>(tick) * timeline.pixelsPerTick() + 3.0), static_cast<float>(y)};
}

// The release carries no button modifier, since the left button is already up by then. Both events
// share one point, so the gesture has no drag in it.
void pressAndRelease(juce::Component& target, juce::Point<float> point, int clicks)
{
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    target.mouseDown(syntheticMouseEvent(target, point, point, left, clicks));
    target.mouseUp(syntheticMouseEvent(target, point, point, {}, clicks));
}
} // namespace

const Song& SixtyBarCheck::song() const
{
    return w.session().document();
}

void SixtyBarCheck::wait()
{
    waitForWorkspaceIdle(w, waits::sixtyBar);
}

juce::File sixtyBarFolderParent()
{
    // Always the system's temporary folder, also when review images are written: the
    // review folder receives only the images.
    return juce::File::getSpecialLocation(juce::File::tempDirectory);
}

// The result must be tested before use: an empty File stands for a folder that could not be made.
juce::File makeUniqueFolder(const juce::File& parent, const juce::String& prefix)
{
    const juce::File folder = parent.getNonexistentChildFile(prefix + juce::Uuid().toString(), {}, false);
    if (folder.createDirectory().failed() || !folder.isDirectory())
        return {};
    return folder;
}

// The match is exact and the first track with the name wins. No return follows the loop because
// failSixtyBar never comes back.
int requireTrackNamed(const Song& song, const std::string& name)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].name == name)
            return static_cast<int>(i);
    failSixtyBar("New project has no " + name + " track.");
}

// A clip covers its start tick but not its end tick, so of two adjoining clips the later one owns
// the shared tick. The pointer leads into `song` and lives no longer than its clip list stays
// unchanged.
const MidiClip* clipCovering(const Song& song, int track, std::int64_t tick)
{
    if (track < 0 || track >= static_cast<int>(song.tracks.size()))
        return nullptr;
    for (const MidiClip& clip : song.tracks[static_cast<std::size_t>(track)].midiClips)
        if (clip.startTick <= tick && tick < clip.startTick + clip.lengthTicks)
            return &clip;
    return nullptr;
}

// Counts by start tick only: a note that begins before `from` and still sounds there is left out.
int countTrackNotes(const Song& song, int track, std::int64_t from, std::int64_t to)
{
    if (track < 0 || track >= static_cast<int>(song.tracks.size()))
        return 0;
    int count = 0;
    for (const Note& note : song.tracks[static_cast<std::size_t>(track)].notes)
        if (note.startTick >= from && note.startTick < to)
            ++count;
    return count;
}

const MidiPattern& checkSixtyBarPianoRoll(SixtyBarCheck& check)
{
    const MidiClip* clip = check.w.pianoRollView().currentClip();
    const MidiPattern* pattern = clip != nullptr ? check.song().findPattern(clip->patternId) : nullptr;
    if (pattern == nullptr)
        failSixtyBar("the Piano roll shows no pattern.");
    return *pattern;
}

// Selects the track and clip, shows the piano roll panel and confirms that it edits the expected
// pattern. Success is judged by the pattern, so another clip of the same pattern would satisfy it
// too.
void openClipInPianoRoll(SixtyBarCheck& check, int track, std::int64_t tick)
{
    desktop::Workspace& w = check.w;
    const MidiClip* clip = clipCovering(check.song(), track, tick);
    if (clip == nullptr)
        failSixtyBar("there is no clip at bar " + barOf(tick) + " on " + trackName(check.song(), track) + ".");
    // Copied as strings because the calls below and the wait may run code that changes the song,
    // after which `clip` could dangle.
    const std::string clipId = clip->id;
    const std::string patternId = clip->patternId;
    w.selectTrack(track);
    w.selectTimelineClip(track, clipId, false);
    w.setActivePanel(1);
    w.resizeEditors();
    juce::Viewport& piano = w.pianoRollViewportComponent();
    // Scrolls back to the pattern's first tick but keeps the vertical position.
    piano.setViewPosition(0, piano.getViewPositionY());
    check.wait();
    const MidiClip* shown = w.pianoRollView().currentClip();
    const bool open =
        shown != nullptr && shown->patternId == patternId && check.song().findPattern(shown->patternId) != nullptr;
    expectSixtyBar(open, "the clip at bar " + barOf(tick) + " did not open.");
}

void clickTimeline(SixtyBarCheck& check, int track, std::int64_t tick)
{
    pressAndRelease(check.w.timelineView(), timelinePoint(check, track, tick), 1);
    check.wait();
}

void doubleClickTimeline(SixtyBarCheck& check, int track, std::int64_t tick)
{
    desktop::TimelineView& timeline = check.w.timelineView();
    const juce::Point<float> point = timelinePoint(check, track, tick);
    // Follows the order in which JUCE delivers a double-click: a full first click, a second press
    // and release with click count 2, then mouseDoubleClick.
    pressAndRelease(timeline, point, 1);
    pressAndRelease(timeline, point, 2);
    timeline.mouseDoubleClick(
        syntheticMouseEvent(timeline, point, point, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 2));
    check.wait();
}

void clickPianoRoll(SixtyBarCheck& check, std::int64_t tick, int pitch)
{
    desktop::PianoRollView& piano = check.w.pianoRollView();
    const int h = piano.rowHeight();
    // Pitch 127 is the top row and y grows downwards. With rows 10 pixels high, pitch 36 lies in
    // row 91 and is clicked at y = 915, the middle of the row.
    const juce::Point<float> point{static_cast<float>(static_cast<double>(tick) * piano.pixelsPerTick() + 2.0),
                                   static_cast<float>(h * (127 - pitch) + h / 2)};
    pressAndRelease(piano, point, 1);
    check.wait();
}

juce::Viewport& timelineViewport(SixtyBarCheck& check)
{
    auto* viewport = check.w.timelineView().findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr)
        failSixtyBar("the timeline is not in its viewport.");
    return *viewport;
}

void waitForSixtyBarJob(SixtyBarCheck& check, const std::function<bool()>& done, const std::string& label)
{
    desktop::Workspace& w = check.w;
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    for (;;) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // The unsigned difference stays right when the millisecond counter wraps. The limit is
        // tested before `done`, so a job that finishes past it still fails.
        if (juce::Time::getMillisecondCounter() - start > 90'000)
            failSixtyBar(label + " did not finish (\"" + w.statusLine().getText().toStdString() + "\").");
        // A file can exist while it is still being written, so `done` alone is not enough; the job
        // must have ended as well.
        if (done() && !w.isJobRunning() && !w.auditionState().isRenderWaiting() && w.isJobFinished())
            return;
    }
}

juce::AlertWindow& requireOptionsDialog(const juce::String& title)
{
    // Index 0 is the modal component in front. With no modal component, or one of another kind,
    // the cast gives null and the check fails.
    auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent(0));
    if (dialog == nullptr || dialog->getName() != title)
        failSixtyBar(title.toStdString() + " did not open its options.");
    return *dialog;
}

void pressFirstOptionsButton(juce::AlertWindow& dialog, const juce::String& label)
{
    juce::Button* first = nullptr;
    // The assignment inside the condition leaves `first` null when the last child tried is no text
    // button, so a dialog without buttons ends in the failure below.
    for (juce::Component* child : dialog.getChildren())
        if ((first = dynamic_cast<juce::TextButton*>(child)) != nullptr)
            break;
    const juce::String text = first != nullptr ? first->getButtonText() : juce::String();
    if (first == nullptr || !first->isEnabled() || text != label)
        failSixtyBar("the options' first button is not an enabled \"" + label.toStdString() + "\" (\""
                     + text.toStdString() + "\").");
    // Closes the dialog with result 1 instead of sending a click, which is why the button's state
    // and label are verified first.
    dialog.exitModalState(1);
}

} // namespace velmora::selfchecks
