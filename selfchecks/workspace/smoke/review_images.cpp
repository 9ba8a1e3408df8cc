// The "windows-" review images: a house demo with sections, markers, linked copies, a
// shaker loop, automation and a sampler, shown in every editor at three window sizes.

#include "selfchecks/workspace/smoke/review_images.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/routing/automation_edits.h"
#include "instruments/sampler/starter_kits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/clip_placement.h"
#include "patterns/pattern_expansion.h"
#include "project_templates/project_templates.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// 64 bars of 3,840 ticks each.
constexpr std::int64_t sixtyFourBars = 245'760;

// A decaying shaker hit every quarter second, two seconds long.
SharedAudioAsset shakerLoop()
{
    std::vector<std::int16_t> frames(96'000);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        // The modulo restarts the envelope every 12,000 frames, a quarter second at 48,000 Hz.
        // Halfway through a hit the factor is exp(-8), about 0.0003, so each hit has faded out
        // before the next. The peak of 18,000 stays inside the 16-bit range.
        const double decay = std::exp(-16.0 * static_cast<double>(n % 12'000) / 12'000.0);
        frames[n] = static_cast<std::int16_t>(decay * std::sin(0.173 * static_cast<double>(n)) * 18'000.0);
    }
    return makeAudioAsset("Shaker loop", 48'000, 1, std::move(frames));
}

Song reviewSong()
{
    Song song = createProjectFromTemplate("house", true, "");
    Section groove;
    groove.id = "groove";
    groove.name = "Groove";
    groove.kind = 1;
    groove.startBar = 0;
    groove.barCount = 4;
    groove.energy = 0.6f;
    // Lift starts as a copy of Groove, so it keeps the length of four bars and the energy of 0.6.
    // It covers bars 4 to 7, directly after Groove.
    Section lift = groove;
    lift.id = "lift";
    lift.name = "Lift";
    lift.kind = 3;
    lift.startBar = 4;
    song.sections = {groove, lift};
    // The second marker sits at 4 x 3,840 = 15,360 ticks, the same place as the start of Lift.
    song.markers = {Marker{"intro", "Intro", 0, 0xD8A164}, Marker{"lift-marker", "Lift", 15'360, 0x72BAA9}};
    // Gives every track that has MIDI clips its first one at the start of Lift, keeping it on the
    // same track index. Tracks without clips are skipped, since front() needs an element.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (!song.tracks[i].midiClips.empty())
            moveMidiClip(song, MidiClipRef{song.tracks[i].id, song.tracks[i].midiClips.front().id}, 15'360, true,
                         static_cast<std::int32_t>(i));
    // The two escapes are the UTF-8 bytes of a middle dot. This track is added last, and the image
    // writer relies on that when it takes the final track as the shaker.
    const int shaker = addAudioTrack(song, "Shaker loop \xC2\xB7 stereo");
    addAudioClip(song, shaker, shakerLoop(), 0, 0, 0);
    // The lane belongs to the track at index 2, the one chosen later for the automation image. Its
    // points lie at bars 0, 2, 4 and 7, counted from zero.
    const std::string lane = addAutomationLane(song, song.tracks.at(2).id, AutomationTarget::Volume, "", "", 1);
    setAutomationPoints(song, lane, 0,
                        {AutomationPoint{0, 0.3, 0, ""}, AutomationPoint{7'680, 0.8, 2, ""},
                         AutomationPoint{15'360, 0.5, 0, ""}, AutomationPoint{26'880, 1.0, 0, ""}});
    Track& sampled = song.tracks.at(1);
    // The instrument is cleared so that the sampler is the track's sound source. The sampler image
    // shows this track.
    sampled.instrument.reset();
    sampled.sampler = starterSub808Sampler();
    return song;
}

// The open song with its first pattern repeated to fill 64 bars.
Song sixtyFourBarSong(const Song& open)
{
    Song song = open;
    MidiPattern& pattern = song.patterns.at(0);
    // The notes are copied first because the loop appends to the same vector, which would
    // invalidate the iterators of a loop over it.
    const std::vector<Note> original = pattern.notes;
    // Starts one pattern length in, as the first repeat already exists. A pattern of 15,360 ticks
    // gets 15 more repeats, at offsets 15,360 to 230,400. Notes that would end past the last bar
    // are left out, and the length test prevents an endless loop when the length is zero.
    for (std::int64_t offset = pattern.lengthTicks; pattern.lengthTicks > 0 && offset < sixtyFourBars;
         offset += pattern.lengthTicks)
        for (const Note& note : original)
            if (note.startTick + note.lengthTicks + offset <= sixtyFourBars) {
                Note copy = note;
                copy.startTick += offset;
                // Cleared so that a copy does not carry the identity of the note it came from.
                copy.id.clear();
                pattern.notes.push_back(copy);
            }
    // Set after the loop, which steps by the old length. The pattern, the song, the clip and the
    // bar count must all agree on 64 bars before expandPatterns runs.
    pattern.lengthTicks = sixtyFourBars;
    song.explicitLengthTicks = sixtyFourBars;
    song.tracks.at(0).midiClips.at(0).lengthTicks = sixtyFourBars;
    song.arrangementBars = 64;
    expandPatterns(song);
    return song;
}

// A folder the images cannot be written into, restored when the check ends.
class UnwritableFolder {
public:
    // The members are initialized in the order they are declared, so root is ready when kept reads
    // its permissions.
    explicit UnwritableFolder(const juce::File& folder)
        : blocker(folder.getChildFile("windows-piano.png")),
          root(folder.getFullPathName().toStdString()),
          kept(std::filesystem::status(root).permissions())
    {
        // Permissions do not stop the superuser; a folder in the first image's place does.
        blocker.deleteRecursively();
        // Must exist before the write permission is removed, or it could not be created itself.
        blocker.createDirectory();
        std::error_code ignored;
        std::filesystem::permissions(root,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write
                                         | std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove, ignored);
    }
    // Undoes the constructor in reverse: permissions first, because the blocking directory cannot
    // be deleted from an unwritable folder. The error code overload keeps the destructor from
    // throwing.
    ~UnwritableFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(root, kept, ignored);
        blocker.deleteRecursively();
    }

private:
    juce::File blocker;
    std::filesystem::path root;
    std::filesystem::perms kept;
};

} // namespace

void writeWindowsReviewImages(Workspace& w, const juce::File& folder)
{
    if (!folder.createDirectory().wasOk())
        throw std::runtime_error("Cannot create the requested UI review directory.");
    // Lives until the function ends, so the folder is restored even when writing an image throws.
    std::optional<UnwritableFolder> spoiled;
    if (selfCheckFault("images.read-only"))
        spoiled.emplace(folder);

    w.session().open(reviewSong(), std::nullopt, false, nullptr, nullptr);
    w.resetTransientState();
    w.tempoGraphVisible = false;
    w.setEditorExpanded(false);
    // No clip stays selected, so the first images do not depend on what an earlier check had
    // selected.
    auto selection = w.selection();
    selection.primaryClipId.clear();
    w.select(selection);
    w.setSize(1600, 928);
    w.refresh();
    const int shaker = static_cast<int>(w.currentSong().tracks.size()) - 1;
    desktop::ChannelRack& steps = w.stepsEditor();

    // Each image pairs an editor with a track that has something to show in it: the shaker for
    // audio, index 2 with its volume lane for automation, and index 1 for the sampler.
    writePanelReviewImage(w, folder, 1, 2, "windows-piano.png");
    writePanelReviewImage(w, folder, 3, 2, "windows-mixer.png");
    steps.rangeBox.setSelectedId(4, juce::sendNotificationSync);
    writePanelReviewImage(w, folder, 5, 0, "windows-steps.png");
    writePanelReviewImage(w, folder, 4, shaker, "windows-audio.png");
    writePanelReviewImage(w, folder, 6, 2, "windows-automation.png");
    writePanelReviewImage(w, folder, 2, 1, "windows-sampler.png");

    w.setSize(1280, 680);
    writePanelReviewImage(w, folder, 5, 0, "windows-steps-compact.png");
    writePanelReviewImage(w, folder, 1, 2, "windows-piano-compact.png");

    w.setSize(960, 600);
    w.arrangeLayout(3);
    writePanelReviewImage(w, folder, 5, 0, "windows-steps-small.png");
    writePanelReviewImage(w, folder, 1, 2, "windows-piano-small.png");
    w.arrangeLayout(1);
    writeWorkspaceReviewImage(w, folder, "windows-timeline-small.png");
    auto& toolbar = w.toolbar();
    // Taller rows give the timeline more height to scroll, so the offset of 70 pixels can take
    // effect. Row height and position are set back before the next image.
    toolbar.trackHeightSlider.setValue(96, juce::sendNotificationSync);
    w.timelineViewportComponent().setViewPosition(0, 70);
    writeWorkspaceReviewImage(w, folder, "windows-timeline-scrolled.png");
    toolbar.trackHeightSlider.setValue(48, juce::sendNotificationSync);
    w.timelineViewportComponent().setViewPosition(0, 0);
    w.selectTrack(0);
    w.setActivePanel(5);
    steps.focusButton.onClick();
    writeWorkspaceReviewImage(w, folder, "windows-steps-focus.png");

    // The longer song is built as a separate copy before the session replaces the open one.
    w.session().open(sixtyFourBarSong(w.currentSong()), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    // The new song needs its clip selected again, and the range is widened to 64 so that the steps
    // editor covers the whole repeated pattern.
    w.selectTimelineClip(0, w.currentSong().tracks.at(0).midiClips.at(0).id, false);
    steps.rangeBox.setSelectedId(64, juce::sendNotificationSync);
    writeWorkspaceReviewImage(w, folder, "windows-steps-64-bars.png");
    w.showStartPage(true);
    writeWorkspaceReviewImage(w, folder, "windows-home.png");
}

} // namespace velmora::selfchecks
