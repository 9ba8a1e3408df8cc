/*
 * Puts a test workspace into a known Steps state and waits for a drop to settle. The install
 * unloads playback, opens the song, then selects a clip before Steps is shown and laid out, so the
 * editor starts from the new document. The wait pumps messages itself, since it blocks the thread
 * that delivers them.
 */
#include "selfchecks/steps/sample_drop_support.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"

namespace velmora::selfchecks {

void installSampleDropSong(desktop::Workspace& workspace, Song song)
{
    workspace.arrangementEngine().unload();
    workspace.session().open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace.select({});
    workspace.refresh();

    const Song& opened = workspace.currentSong();
    if (!opened.tracks.empty() && !opened.tracks.front().midiClips.empty()) {
        const auto& clips = opened.tracks.front().midiClips;
        // Clips need not be stored in time order, so the earliest start is searched for.
        const auto first = std::min_element(
            clips.begin(), clips.end(), [](const MidiClip& a, const MidiClip& b) { return a.startTick < b.startTick; });
        workspace.selectTimelineClip(0, first->id, false);
    }
    workspace.setActivePanel(5);

    desktop::ChannelRack& steps = workspace.stepsEditor();
    steps.usedSounds.setToggleState(false, juce::dontSendNotification);
    steps.rangeBox.setSelectedId(1, juce::sendNotificationSync); // one bar, out of the overview
    steps.scrollRowsTo(0);
    steps.sync();
    steps.setSize(600, 360);
}

void waitForDroppedSample(desktop::Workspace& workspace)
{
    // Unsigned subtraction survives the counter's wrap: start 4294967290 and now 10 give 16 ms.
    const auto start = juce::Time::getMillisecondCounter();
    while (workspace.isJobRunning() || workspace.arePanelsRefreshing()) {
        if (juce::Time::getMillisecondCounter() - start >= 10000)
            throw std::runtime_error("The dropped sample did not finish loading within ten seconds.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

} // namespace velmora::selfchecks
