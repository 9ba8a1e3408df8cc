// The workspace's 20 Hz tick: it polls what the audio, recording, scan and job
// threads report and brings the visible state in line. Each duty that can throw runs
// guarded, so one failure does not stop the others; costly checks run once a second
// (tick mod 20) or five times a second (tick mod 4). Nothing runs once closing began.
// In a window the tick rides on the window's vertical blank, which the framework runs
// anyway, so that at rest it adds no wake-up of the timer and message threads of its
// own; a tick at rest that finds its readouts' inputs unchanged formats nothing.

#include <cmath>

#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/panels/side_panels.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/plugins/plugin_setup_counts.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

template <typename Hook, typename... Args>
void call(const Hook& hook, Args&&... args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

void setButtonText(juce::Button* button, const juce::String& text)
{
    if (button != nullptr && button->getButtonText() != text)
        button->setButtonText(text);
}

constexpr int followEdge = 24; // pixels before the right edge at which the view moves on

// Whether the component and each parent up to its window are visible, with the window on
// the desktop. Component::isShowing also asks the X server whether the window is
// minimised, a round trip on every call, twenty times a second here also at rest; a
// playhead followed in a minimised window costs nothing.
bool visibleInWindow(const juce::Component& component)
{
    for (const juce::Component* c = &component; c->isVisible(); c = c->getParentComponent())
        if (c->getParentComponent() == nullptr)
            return c->isOnDesktop();
    return false;
}

} // namespace

void Workspace::timerCallback()
{
    // While the window's blanks come they tick; the timer only checks that they still do.
    if (blanksTicking())
        return;
    if (getTimerInterval() != 1000 / tickRateHz)
        startTimerHz(tickRateHz);
    tick();
}

void Workspace::tickOnVerticalBlank()
{
    // A check that stopped the timer drives the ticks itself (stopRefreshTimer).
    if (!isTimerRunning())
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    lastVerticalBlankMs = now;
    if (getTimerInterval() != blankWatchMs)
        startTimer(blankWatchMs);
    // A blank comes every 7-17 ms (at 60 Hz every 16 ms): the first at least 45 ms after
    // the last tick keeps the rate close to twenty a second at any refresh rate.
    if (now - lastTickMs >= 1000.0 / tickRateHz - 5.0)
        tick();
}

void Workspace::tick()
{
    if (closing)
        return;
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    call(joins.finishMidiLearnGestures, false);
    if (tickCount % 20 == 10 && joins.midiLearnListening && joins.midiLearnListening())
        call(joins.refreshMidiLearnInputs);
    if (joins.startPendingAudition)
        runGuarded(joins.startPendingAudition);
    if (joins.pollRenderJob || joins.collectRecentMidi)
        runGuarded([this] {
            call(joins.pollRenderJob);
            call(joins.collectRecentMidi);
        });
    runGuarded([this] {
        call(joins.watchTakeActions);
        timeline->refreshRows(true);
    });
    if (tickCount % 20 == 0) {
        updateSystemAppearance();
        call(joins.scheduleRecordingRecovery); // every refresh asks too
    }
    if (hoverHelp)
        updateHoverHelp();
    endUnheldKeyAudition();
    pollTakes();
    if (waitingReplace)
        goOnWithWaitingReplace();
    if (closeAfterTake)
        goOnWithCloseAfterTake();
    updateTransportButtons();
    runGuarded([this] { updateTransportReadouts(); });

    // Once a cancel is asked for, the status line keeps saying so until the job ends.
    if (jobs.isBusy() && !jobs.isCancelRequested()) {
        const juce::String text = jobs.progressText();
        if (status.getText() != text)
            status.setText(text, juce::dontSendNotification);
    }
    const PluginScanStatus scan = pluginCatalog->scanStatus();
    if (scan.scanning) {
        const juce::String text =
            "Scanning " + juce::String(scan.current) + "  " + juce::String(scan.done) + "/" + juce::String(scan.total);
        if (status.getText() != text)
            status.setText(text, juce::dontSendNotification);
        shownScanText = text;
    } else if (scan.scansEnded != toldScansEnded) {
        // The scan ended: the line says so and what it found, unless it has said
        // something else since the scan's progress (a scan too short for its progress
        // to show is told too).
        toldScansEnded = scan.scansEnded;
        if (shownScanText.isEmpty() || status.getText() == shownScanText)
            status.setText(pluginScanEndText(pluginSetupCounts(scan, pluginCatalog->entries()),
                                             juce::String::fromUTF8(scan.message.c_str())),
                           juce::dontSendNotification);
        shownScanText.clear();
    }

    ++tickCount;
    const bool startPageShowing = joins.startPageShowing && joins.startPageShowing();
    const bool keyboardWindowOpen = isKeyboardVisible();
    if (tickCount % 20 == 0 && !isolated && (trackRecording != nullptr || keyboardWindowOpen || !startPageShowing)) {
        try {
            refreshMidiInputStatus(true);
            // A stopped output refuses every routing; the failure report says what to do instead.
            if (engine.isLoaded() && trackRecording == nullptr && !isOutputLost())
                call(joins.applyTrackInputs, false, false);
            const Track* track = selectedTrack();
            if (canEdit() && track != nullptr && track->kind == 0 && !engine.isLoaded()
                && !liveEngine.midiInputIdentifier().empty() && documentSession.identity() != engineSessionPrepared) {
                engineSessionPrepared = documentSession.identity();
                ensureAudioEngineReady();
            }
        } catch (const std::exception& failure) {
            status.setText(juce::String::fromUTF8(failure.what()), juce::dontSendNotification);
        }
    }
    if (tickCount % 4 == 0) {
        describeMidiInputs();
        reportPlaybackFailure();
        // An output that works again is a new state: its next loss is told in a box again.
        if (outputUnavailableToldFor && engine.isLiveOutputReady())
            outputUnavailableToldFor.reset();
    }
    if (trackRecording != nullptr || liveEngine.isRecording()) {
        call(joins.resizeEditors);
        pianoRoll->repaint();
        pianoKeyColumn->repaint(); // the keys light the pitches the take is playing
    }

    const bool active = engine.isPlaying() || liveEngine.isRecording() || recorder.isRecording();
    call(joins.followChannelRackPlayhead);
    updatePianoPlayhead();
    updateNoteStatus();
    updateTimelinePlayhead(active);
    if (active || wasActive || (liveEngine.isMonitoringReady() && tickCount % 4 == 0)) {
        if (transportControls.trackList != nullptr && visibleInWindow(*transportControls.trackList)
            && tickCount % 2 == 0)
            transportControls.trackList->repaint();
        call(joins.mixerTimerRefresh);
        call(joins.trackRackTimerRefresh);
    }
    wasActive = active;
}

void Workspace::updateHoverHelp()
{
    if (hoverHelpReadout == nullptr)
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    if (focused != hoverFocus.getComponent()) {
        hoverFocusMode = true;
        hoverFocus = focused;
    }
    if (mouse != hoverMouse) {
        hoverFocusMode = false;
        hoverMouse = mouse;
    }
    juce::Component* taken =
        hoverFocusMode ? focused : juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    for (auto* c = taken; c != nullptr; c = c->getParentComponent()) {
        if (c == hoverHelpReadout.get())
            return;
        // Only what lies in the workspace or in one of its floating panel windows explains itself here.
        const bool ours = c == this || isParentOf(c) || isFloatingPanelWindow(*c->getTopLevelComponent());
        if (!ours)
            continue;
        if (auto* client = dynamic_cast<juce::TooltipClient*>(c)) {
            const juce::String tip = client->getTooltip();
            if (tip.isNotEmpty()) {
                hoverHelpReadout->setHelp(c->getName().isNotEmpty() ? c->getName() : juce::String("Control help"), tip);
                return;
            }
        }
    }
}

void Workspace::pollTakes()
{
    // The latency count of a take is taken when the tick first sees it running.
    const std::uint64_t latencyCount = engine.audioStatistics().latencyReplans;
    if (recorder.isRecording()) {
        collectQuickTakePlayed();
        if (!quickTakeWatched) {
            quickTakeWatched = true;
            quickTakeLatencyChanges = latencyCount;
        } else if (latencyCount != quickTakeLatencyChanges && recordingCommands.toggleQuickTake) {
            // The finish clears the watch itself. One refused while a job runs is asked
            // again at the next tick against the same count: taking a new count then
            // would forget the change and let the finish place the take.
            runGuarded(recordingCommands.toggleQuickTake);
        }
    } else {
        quickTakeWatched = false;
    }

    runGuarded([this, latencyCount] {
        liveEngine.collectCapturedMidi();
        if (trackRecording != nullptr) {
            call(joins.pollTrackRecording);
            return;
        }
        if (liveEngine.isRecording()) {
            if (!midiTakeWatched) {
                midiTakeWatched = true;
                midiTakeStartCount = latencyCount;
            } else if (latencyCount != midiTakeStartCount) {
                latencyStopped = true;
                if (!finishPending) {
                    liveEngine.requestMidiTakeStop();
                    finishPending = true;
                    engine.pause();
                }
            }
        } else {
            midiTakeWatched = false;
        }
        const bool finishing = joins.midiFinishRunning && joins.midiFinishRunning();
        if (finishPending && !finishing && (takeHeld || liveEngine.isCaptureIdle()) && recordingCommands.finishMidiTake)
            recordingCommands.finishMidiTake();
    });
}

void Workspace::updateTransportButtons()
{
    const auto& c = transportControls;
    const bool quickTake = recorder.isRecording();
    const TransportButtonInputs inputs{engine.isPlaying(),
                                       trackRecording != nullptr,
                                       c.loop != nullptr && c.loop->getToggleState(),
                                       c.click != nullptr && c.click->getToggleState(),
                                       quickTake,
                                       c.quickTake != nullptr && c.quickTake->isVisible(),
                                       getWidth()};
    if (shownTransportButtons == inputs)
        return;
    shownTransportButtons = inputs;
    setButtonText(c.play, engine.isPlaying() ? "Pause" : "Play");
    setButtonText(c.record, trackRecording != nullptr ? "Finish take" : "Record take");
    if (c.loop != nullptr)
        setButtonText(c.loop, c.loop->getToggleState() ? "Loop: on" : "Loop: off");
    if (c.click != nullptr)
        setButtonText(c.click, c.click->getToggleState() ? "Click: on" : "Click: off");
    setButtonText(c.quickTake, quickTake ? "Stop Audio" : getWidth() >= 1180 ? "Quick audio take" : "Quick take");
    if (c.quickTake != nullptr && getWidth() < 1100 && c.quickTake->isVisible() != quickTake)
        resized();
}

void Workspace::updateTimelinePlayhead(bool active)
{
    juce::ignoreUnused(active);
    const Song& song = documentSession.document();
    const int x =
        static_cast<int>(static_cast<double>(song.tickAtSeconds(engine.positionSeconds())) * timeline->pixelsPerTick());
    if (x != timelinePlayheadX && visibleInWindow(timelineViewport)) {
        if (timelinePlayheadX >= 0)
            timeline->repaint(timelinePlayheadX - 2, 0, 5, timeline->getHeight());
        timeline->repaint(x - 2, 0, 5, timeline->getHeight());
        timelinePlayheadX = x;
    }
    if (!followPlayhead || !engine.isPlaying() || patternPlayback || !visibleInWindow(timelineViewport)
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    const int v = timelineViewport.getViewPositionX();
    const int w = std::max(timelineViewport.getViewWidth(), 80);
    if (x < v || x >= v + w - followEdge) {
        const int target = std::min(std::max(timeline->getWidth() - w, 0), std::max(x - w / 12, 0));
        if (target != v)
            timelineViewport.setViewPosition(target, timelineViewport.getViewPositionY());
    }
}

void Workspace::updatePianoPlayhead()
{
    int x = -1;
    if (visibleInWindow(pianoRollViewport) && joins.pianoPlayheadTick && joins.pianoPixelsPerTick) {
        const std::int64_t tick = joins.pianoPlayheadTick();
        if (tick >= 0)
            x = static_cast<int>(static_cast<double>(tick) * joins.pianoPixelsPerTick());
    }
    if (x == pianoPlayheadX)
        return;
    if (pianoPlayheadX >= 0)
        pianoRoll->repaint(pianoPlayheadX - 3, 0, 7, pianoRoll->getHeight());
    if (x >= 0)
        pianoRoll->repaint(x - 3, 0, 7, pianoRoll->getHeight());
    call(joins.repaintPianoRuler);
    pianoPlayheadX = x;
    const bool gesture = pianoRoll->isBound() || pianoRoll->isBoxSelecting();
    if (x < 0 || !followPianoPlayhead || !engine.isPlaying() || gesture
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    const int left = pianoRollViewport.getViewPositionX();
    if (x < left || x > left + pianoRollViewport.getViewWidth() - 6)
        pianoRollViewport.setViewPosition(std::max(x - 6, 0), pianoRollViewport.getViewPositionY());
}

void Workspace::updateNoteStatus()
{
    pianoRoll->followDocument();
    const std::vector<NoteStatusNote> selected =
        joins.selectedPianoNotes ? joins.selectedPianoNotes() : std::vector<NoteStatusNote>{};
    bool someUnlocked = false;
    for (const auto& note : selected)
        someUnlocked = someUnlocked || !note.locked;
    const bool patternUnlocked = joins.patternHasUnlockedNote && joins.patternHasUnlockedNote();
    const bool actions = (someUnlocked || (selected.empty() && patternUnlocked)) && canEdit();
    for (auto* button : transportControls.noteActions)
        if (button != nullptr && button->isEnabled() != actions)
            button->setEnabled(actions);
    if (auto* label = transportControls.noteStatus) {
        const juce::String text = noteStatusText(selected);
        if (label->getText() != text) {
            label->setText(text, juce::dontSendNotification);
            label->setTooltip(text);
            label->setDescription(text);
        }
    }
}

void Workspace::endUnheldKeyAudition()
{
    // A key audition whose button was released outside the key column would hang otherwise.
    if (pianoKeyColumn != nullptr && pianoKeyColumn->auditionedPitch() >= 0 && !pianoKeyColumn->isMouseButtonDown())
        pianoKeyColumn->stopAudition();
}

void Workspace::updateSystemAppearance()
{
    const bool highContrast = increaseContrast || isSystemHighContrast();
    setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), highContrast);
    if (::velmora::themeRevision() != appliedThemeRevision) {
        appliedThemeRevision = ::velmora::themeRevision();
        refreshColours();
    }
}

} // namespace velmora::desktop
