// The strips around the arrangement timeline and the commands they lead to: the loop
// ruler and the loop range's one writer, the exact-bounds dialog, the ruler menu with
// its markers, the tempo graph with the tempo dialog and tools, and the overview.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/shell/rules/scroll_follower.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/shell/texts/recording_position.h"
#include "desktop/timeline/rulers/arrangement_overview.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/rulers/markers.h"
#include "desktop/timeline/rulers/tempo_graph.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/tempo_follow.h"
#include "model/song.h"
#include "model/timing/meter_map.h"

namespace velmora::desktop {

namespace {

// The Export menu raised past the marker ids, also inside its nested "Quick MP3" submenu,
// whose ids (1052 and up) would otherwise reach the marker callback as "Remove marker";
// each item runs the command it has in the Export menu.
juce::PopupMenu raisedExportItems(const juce::PopupMenu& exportMenu, juce::Component::SafePointer<Workspace> self)
{
    // Rebuilds the menu from copies of its items and recurses into submenus, so the menu passed in
    // is left as it was.
    juce::PopupMenu exports;
    for (juce::PopupMenu::MenuItemIterator items(exportMenu); items.next();) {
        juce::PopupMenu::Item item = items.getItem();
        if (item.subMenu != nullptr) {
            item.subMenu = std::make_unique<juce::PopupMenu>(raisedExportItems(*item.subMenu, self));
        } else if (item.itemID > 0) {
            const int command = item.itemID;
            // performMarkerMenuResult drops results above 4999, so the item acts only through its
            // action: 1052 comes back as 91052, while the action still runs 1052.
            item.itemID = command + 90000;
            item.action = [self, command] {
                if (self != nullptr)
                    self->performMainMenuCommand(command);
            };
        }
        exports.addItem(std::move(item));
    }
    return exports;
}

} // namespace

// Creates the three strips together, so the other methods test only loopRulerStrip to know whether
// all of them exist. The tempo graph and the overview start hidden; placeRulers shows them once
// the layout gives them room.
void Workspace::buildRulers()
{
    loopRulerStrip = std::make_shared<LoopRuler>(*this, *this);
    tempoGraphStrip = std::make_shared<TempoGraph>(*this, *this);
    overviewStrip = std::make_shared<ArrangementOverview>(*this, *this);
    addAndMakeVisible(*loopRulerStrip);
    addChildComponent(*tempoGraphStrip);
    addChildComponent(*overviewStrip);
    rulerScrollFollower = std::make_shared<ScrollFollower>([this] { // the strips draw in the timeline's coordinates
        loopRulerStrip->cancelDrag();
        tempoGraphStrip->repaint();
    });
    // JUCE keeps listeners as raw pointers and does not own them, which is why the follower is
    // held in a member.
    timelineViewport.getHorizontalScrollBar().addListener(rulerScrollFollower.get());
    loopRulerStrip->zoomControlValue = [this] {
        return controls != nullptr ? controls->arrangementZoomSlider.getValue() : timelineSettings.zoomFactor;
    };
    loopRulerStrip->describeLoop();
}

void Workspace::placeRulers()
{
    if (loopRulerStrip == nullptr)
        return;
    loopRulerStrip->setBounds(loopRulerArea);
    // An empty slot hides its strip, so the layout alone decides what is seen; the tempo graph's
    // button works this way, by way of resized().
    loopRulerStrip->setVisible(!loopRulerArea.isEmpty());
    tempoGraphStrip->setBounds(layoutSlots.tempoGraph);
    tempoGraphStrip->setVisible(!layoutSlots.tempoGraph.isEmpty());
    overviewStrip->setBounds(layoutSlots.overview);
    overviewStrip->setVisible(!layoutSlots.overview.isEmpty());
    // Built before the toolbar; their slots are theirs, so they sit above it, but under
    // the start page that covers the whole workspace.
    for (juce::Component* strip :
         {static_cast<juce::Component*>(loopRulerStrip.get()), static_cast<juce::Component*>(tempoGraphStrip.get()),
          static_cast<juce::Component*>(overviewStrip.get())}) {
        // The parent test matters because toBehind orders siblings only, and a start page with
        // another parent is not one.
        if (startPage != nullptr && startPage->getParentComponent() == this)
            strip->toBehind(startPage.get());
        else
            strip->toFront(false);
    }
}

// Called near the end of refresh, after a change to the document. A loop drag under way is
// dropped, since the range it began from may no longer be the song's.
void Workspace::refreshRulers()
{
    if (loopRulerStrip == nullptr)
        return;
    loopRulerStrip->cancelDrag();
    loopRulerStrip->describeLoop();
    tempoGraphStrip->repaint();
    overviewStrip->repaint();
}

double Workspace::timelineScale() const
{
    return timeline->pixelsPerTick();
}

int Workspace::timelineScrollX() const
{
    return timelineViewport.getViewPositionX();
}

void Workspace::scrollTimelineX(int x)
{
    timelineViewport.setViewPosition(std::max(x, 0), timelineViewport.getViewPositionY());
    if (loopRulerStrip != nullptr) {
        loopRulerStrip->cancelDrag();
        tempoGraphStrip->repaint();
    }
}

void Workspace::repaintTimeline()
{
    timeline->repaint();
}

// Refreshes the audio clips that follow the tempo, and only if the song passes the budget check.
// It works on nothing but the song handed in, so the worker edits below can run it on their copy;
// it has to come after the tempo or meter change it answers to.
void Workspace::followTempo(Song& song) const
{
    if (checkTempoFollowBudget(song))
        refreshTempoAudioClips(song, {});
}

int Workspace::newTempoPointCurve() const
{
    return curveChoice();
}

// Stores the range, or clears it on nullopt, and switches Loop to match. Returns false when
// editing is blocked, when the range is empty, reversed or outside the arrangement, or when the
// guarded work did not reach its end. In a song of 7680 ticks, 0 to 7680 is accepted and 7680 to
// 7680 is not. A caller that let time pass, such as a dialog, hands in the context it took at the
// start.
bool Workspace::setTimelineLoop(std::optional<TimelineLoopRange> range, std::optional<EditContext> context)
{
    if (!canEdit())
        return false;
    const Song& song = documentSession.document();
    if (range && !(0 <= range->start && range->start < range->end && range->end <= song.lengthTicks()))
        return false;
    const EditContext taken = context.value_or(documentSession.beginEdit());
    bool completed = false;
    runGuarded([&] {
        // A range drawn on an earlier state of the project must not land on the present one.
        if (!documentSession.isCurrent(taken))
            throw StaleEdit("The project changed during the loop edit. Draw the range again.");
        // Off before the engine is updated: while pattern playback is on, previewPattern hands
        // over a pattern song, and syncLoopToEngine may loop it even with loopOn false.
        setPatternPlayback(false);
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply or close the plug-in editor before editing the loop.");
        // The plug-in commit ran in between, so permission and context are tested again before the
        // song is copied.
        if (!canEdit() || !documentSession.isCurrent(taken))
            throw StaleEdit("The project changed while preparing the loop. Draw the range again.");
        Song copy = documentSession.document();
        copy.loopRange = range;
        // When commit returns false the engine keeps its song, but the Loop switch below still
        // follows the range.
        if (documentSession.commit(std::move(copy), taken, {}))
            updateEngine();
        loopOn = range.has_value();
        controls->loopToggle.setToggleState(loopOn, juce::dontSendNotification);
        // updateEngine may already have synced the loop, but with the old loopOn, so the engine is
        // told once more.
        if (engine.isLoaded())
            syncLoopToEngine();
        refresh();
        loopRulerStrip->repaint();
        timeline->repaint();
        // Set near the end, so an exception on the way leaves the result false.
        completed = true;
        showStatus(range ? "Loop range set. Drag its ends to resize; Shift-drag to replace."
                         : "Custom loop cleared. Loop is off.");
    });
    return completed;
}

// Loops one range that spans the selected clips, gaps included: clips at 0 to 960 and 1920 to 2880
// give 0 to 2880. Clips with no length are skipped, and with nothing left a hint is shown and the
// loop stays as it is.
bool Workspace::loopSelectedClips()
{
    if (!canEdit())
        return false;
    const auto refs = selectedTimelineClipRefs();
    const auto chosen = [&](const std::string& trackId, const std::string& clipId) {
        return std::find(refs.begin(), refs.end(), TimelineClipRef{trackId, clipId}) != refs.end();
    };
    const Song& song = documentSession.document();
    std::optional<TimelineLoopRange> combined;
    const auto add = [&](std::int64_t start, std::int64_t end) {
        combined = combined ? TimelineLoopRange{std::min(combined->start, start), std::max(combined->end, end)}
                            : TimelineLoopRange{start, end};
    };
    for (const Track& track : song.tracks) {
        for (const MidiClip& clip : track.midiClips)
            if (clip.lengthTicks > 0 && chosen(track.id, clip.id))
                add(clip.startTick, clip.startTick + clip.lengthTicks);
        // An audio clip's end is worked out with the song's help, not from a tick length on the
        // clip as for MIDI clips.
        for (const AudioClip& clip : track.audioClips)
            if (const std::int64_t end = audioClipEndTick(song, clip);
                end > clip.startTick && chosen(track.id, clip.id))
                add(clip.startTick, end);
    }
    if (combined)
        return setTimelineLoop(combined, std::nullopt);
    showStatus("Select one or more arrangement clips to loop their combined range.");
    return false;
}

void Workspace::showLoopRangeEditor()
{
    if (!canEdit())
        return;
    // Taken when the dialog opens, so that a project change made while it is open turns up as a
    // stale edit in setTimelineLoop.
    const EditContext context = documentSession.beginEdit();
    const Song& song = documentSession.document();
    // With no custom range the fields start with the whole arrangement.
    const TimelineLoopRange range = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
    const MeterMap& meters = song.meterMap();
    auto* window = new juce::AlertWindow(
        "Loop range", "Enter bar.beat.tick. The end is exclusive: 1.1.0 to 5.1.0 loops four bars in 4/4.",
        juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("start", juce::String(meters.positionText(range.start)), "Loop start (bar.beat.tick)");
    window->addTextEditor("end", juce::String(meters.positionText(range.end)), "Loop end (bar.beat.tick)");
    window->addButton("Set loop", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<Workspace> self(this);
    focusFieldsFirst(*window);
    // The last argument makes JUCE delete the window after dismissal, but only once the callback
    // has run, so the fields can still be read there. The workspace has no such guarantee and is
    // reached through a SafePointer.
    window->enterModalState(true, juce::ModalCallbackFunction::create([self, window, context](int result) {
                                if (result != 1 || self == nullptr)
                                    return;
                                const std::string startText = window->getTextEditorContents("start").toStdString();
                                const std::string endText = window->getTextEditorContents("end").toStdString();
                                self->runGuarded([&] { self->applyLoopRangeText(startText, endText, context); });
                            }),
                            true);
}

void Workspace::applyLoopRangeText(const std::string& startText, const std::string& endText, const EditContext& context)
{
    const Song& song = documentSession.document();
    const std::int64_t start = parseRecordingPosition(song, startText);
    const std::int64_t end = parseRecordingPosition(song, endText);
    // setTimelineLoop would refuse the same ranges with a bare false; throwing gives the
    // runGuarded in the dialog's callback a message to work with.
    if (!(start >= 0 && start < end && end <= song.lengthTicks()))
        throw std::invalid_argument("The loop end must follow its start and stay inside the arrangement.");
    setTimelineLoop(TimelineLoopRange{start, end}, context);
}

// The ids here are the ones performMarkerMenuResult acts on, so both must change together. Enabled
// states are those of the moment the menu is built, which is why setTimelineLoop and the marker
// jump test canEdit again.
juce::PopupMenu Workspace::createMarkerMenu(const std::vector<Marker>& listed)
{
    const bool editable = canEdit();
    const Song& song = documentSession.document();
    const Track* track = selectedTrack();
    juce::PopupMenu menu;
    menu.addItem(addMarkerResult, "Add marker at playhead", editable);
    menu.addItem(2, "Loop selected clip", editable && track != nullptr && !selected.primaryClipId.empty());
    menu.addItem(3, "Loop whole arrangement", editable);
    menu.addItem(4, "Loop selected clips (Ctrl+L)", editable && !selectedClipsInOrder().empty());
    menu.addItem(7, "Edit loop range... (Ctrl+Shift+L)", editable);
    menu.addItem(5, "Clear custom loop", editable && song.loopRange.has_value());
    menu.addItem(6, loopOn ? "Turn Loop off (L)" : "Turn Loop on (L)", editable);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        juce::PopupMenu marker;
        // The marker's place in the list is coded into the id: the third marker is base + 2, for
        // jumping and for removing alike.
        marker.addItem(jumpToMarkerBase + static_cast<int>(i), "Jump to marker");
        marker.addItem(removeMarkerBase + static_cast<int>(i), "Remove marker", editable);
        menu.addSubMenu(juce::String(listed[i].name), marker);
    }
    menu.addSeparator();
    menu.addSubMenu("Tempo", withCommandActions(createTempoMenu()), editable);
    menu.addSubMenu("Time signature", withCommandActions(createTimeSignatureMenu()), editable);
    menu.addSubMenu("Song key", withCommandActions(createKeyMenu()), editable);
    menu.addSeparator();
    menu.addSubMenu("Export audio", raisedExportItems(createExportMenu(0), this), editable);
    return menu;
}

void Workspace::performMarkerMenuResult(int result, const std::vector<Marker>& listed)
{
    // 0 is a dismissed menu, and the ids above 4999 include the raised export items, which carry
    // their own action.
    if (result < 1 || result > 4999)
        return;
    runGuarded([&] {
        if (result >= jumpToMarkerBase && result < removeMarkerBase) {
            // Reverses the coding from createMarkerMenu: base + 2 gives index 2, the third marker.
            // An index past the list is ignored.
            const auto index = static_cast<std::size_t>(result - jumpToMarkerBase);
            if (index >= listed.size() || !canEdit())
                return;
            // The tick is turned into seconds with the arrangement's tempo, so the engine must not
            // be on the pattern song when it seeks.
            setPatternPlayback(false);
            ensureAudioEngineReady();
            engine.seek(documentSession.document().secondsAtTick(listed[index].tick));
            return;
        }
        switch (result) {
        case 2:
            loopSelectedClip();
            return;
        case 3:
            // A custom range that covers the song is not the same as having none: song.loopRange
            // is set, so "Clear custom loop" becomes available.
            setTimelineLoop(TimelineLoopRange{0, documentSession.document().lengthTicks()}, std::nullopt);
            return;
        case 4:
            loopSelectedClips();
            return;
        case 5:
            clearTimelineLoop();
            return;
        case 6:
            toggleTimelineLoop();
            return;
        case 7:
            showLoopRangeEditor();
            return;
        default: {
            // Takes the ids left over, among them those for adding and removing a marker. The
            // playhead is read before the edit starts.
            const std::int64_t tick = playheadTick();
            edit([&](Song& song) { addMarkerEdit(song, result, listed, tick); });
        }
        }
    });
}

void Workspace::showMarkerMenu()
{
    // A copy of the markers shared with the callback, so an id still points at the marker the user
    // saw even if the project changes while the menu is open.
    auto listed = std::make_shared<const std::vector<Marker>>(documentSession.document().markers);
    juce::PopupMenu menu = createMarkerMenu(*listed);
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(menuOptionsFor(&controls->markerMenuButton), [self, listed](int result) {
        if (self != nullptr)
            self->performMarkerMenuResult(result, *listed);
    });
}

void Workspace::showTempoMenu()
{
    if (!canEdit())
        return;
    const Song& song = documentSession.document();
    // Read once at opening; a new meter goes to this tick even if playback moves on while the
    // dialog is open.
    const std::int64_t tick = playheadTick();
    const MeterPoint meter = song.meterMap().pointAt(tick);
    auto* window = new juce::AlertWindow("Tempo and time signature",
                                         "Set the project tempo in Fixed mode, or a point at the playhead in Tempo "
                                         "Map mode.",
                                         juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("bpm", juce::String(song.tempoAtTick(tick), 2), "Quarter-note BPM");
    window->addTextEditor("numerator", juce::String(meter.numerator), "Beats per bar");
    window->addTextEditor("denominator", juce::String(meter.denominator), "Beat unit (2, 4, 8 or 16)");
    window->addComboBox("curve", {"Step", "Linear ramp", "Smooth ramp"}, "Tempo curve");
    // The chooser's id is one above the list index: id 2 selects index 1, Linear ramp. JUCE gives
    // id 0 for no selection, and max turns the resulting -1 into 0, Step.
    if (auto* curve = window->getComboBoxComponent("curve"))
        curve->setSelectedItemIndex(std::max(controls->curveChooser.getSelectedId() - 1, 0),
                                    juce::dontSendNotification);
    window->addButton("Set tempo", 1);
    window->addButton("Set meter", 2);
    window->addButton("Cancel", 0);
    juce::Component::SafePointer<Workspace> self(this);
    focusFieldsFirst(*window);
    window->enterModalState(true, juce::ModalCallbackFunction::create([self, window, tick](int result) {
                                if (result == 0 || self == nullptr)
                                    return;
                                const double bpm = window->getTextEditorContents("bpm").getDoubleValue();
                                const auto* box = window->getComboBoxComponent("curve");
                                const int curve = box != nullptr ? std::max(box->getSelectedItemIndex(), 0) : 0;
                                if (result == 1) {
                                    self->applyTempoAtPlayhead(bpm, curve);
                                    return;
                                }
                                const int numerator = window->getTextEditorContents("numerator").getIntValue();
                                const int denominator = window->getTextEditorContents("denominator").getIntValue();
                                Workspace* workspace = self.getComponent();
                                self->editOnWorker(
                                    "Updating time signature", [workspace, tick, numerator, denominator](Song& copy) {
                                        copy.addMeterPoint(MeterPoint{tick, numerator, denominator, {}}, true);
                                        workspace->followTempo(copy);
                                    });
                            }),
                            true);
}

// Ids 1 and 2 toggle the graph or open the dialog, 3 to 7 edit the tempo map on a worker, and
// others are ignored. The ids are those of showTempoTools.
void Workspace::applyTempoTool(int id)
{
    if (id == 1) {
        tempoGraphVisible = !tempoGraphVisible;
        controls->tempoGraphButton.setToggleState(tempoGraphVisible, juce::dontSendNotification);
        resized();
        return;
    }
    if (id == 2) {
        showTempoMenu();
        return;
    }
    if (id < 3 || id > 7)
        return;
    // Read before the job starts, so the edit applies where the playhead was when the tool was
    // chosen.
    const std::int64_t tick = playheadTick();
    editOnWorker("Editing tempo map", [this, id, tick](Song& copy) {
        tempoToolEdit(copy, id, tick);
        followTempo(copy);
    });
}

void Workspace::showTempoTools()
{
    juce::PopupMenu menu;
    menu.addItem(1, tempoGraphVisible ? "Hide tempo graph" : "Show tempo graph");
    menu.addItem(2, "Edit tempo / time signature at playhead");
    menu.addSeparator();
    menu.addItem(3, "Double tempo");
    menu.addItem(4, "Half tempo");
    menu.addItem(5, "Set constant tempo in loop range");
    menu.addItem(6, "Remove tempo point at playhead");
    menu.addItem(7, "Reset map to current tempo");
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(menuOptionsFor(&controls->tempoToolsButton), [self](int result) {
        if (self != nullptr && result != 0)
            self->applyTempoTool(result);
    });
}

// Goes the same way as a marker jump: pattern playback off and the engine made ready, then the
// seek in arrangement time.
void Workspace::seekFromRuler(std::int64_t tick)
{
    runGuarded([&] {
        setPatternPlayback(false);
        ensureAudioEngineReady();
        engine.seek(documentSession.document().secondsAtTick(tick));
    });
}

// Seeks and then brings the position to the middle of the view. The tick may have a fraction: the
// seek cuts it off, the scroll uses it in full.
void Workspace::seekFromOverview(double tick)
{
    runGuarded([&] {
        setPatternPlayback(false);
        ensureAudioEngineReady();
        engine.seek(documentSession.document().secondsAtTick(static_cast<std::int64_t>(tick)));
    });
    // Pixel position less half the view: at 0.1 pixels per tick, tick 19200 lies at 1920, so a
    // view 1000 wide scrolls to 1420. Tick 1000 gives -400, which is held at 0.
    const auto centre = static_cast<int>(timeline->pixelsPerTick() * tick) - timelineViewport.getWidth() / 2;
    scrollTimelineX(std::max(centre, 0));
}

// Asks the ruler, not the song; nullopt is also the answer before buildRulers has run.
std::optional<TimelineLoopRange> Workspace::loopRangeShown() const
{
    return loopRulerStrip != nullptr ? loopRulerStrip->shownRange() : std::nullopt;
}

bool Workspace::loopRulerDragging() const
{
    return loopRulerStrip != nullptr && loopRulerStrip->isDragArmed();
}

} // namespace velmora::desktop
