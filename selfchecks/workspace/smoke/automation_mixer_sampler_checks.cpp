// Automation, mixer send, routing, sampler panel and Audio panel on the fixture workspace.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "desktop/panels/editors/audio_editor.h"
#include "desktop/panels/editors/automation_editor.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/routing_editor.h"
#include "desktop/panels/mixer/send_controls.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/routing/automation_edits.h"
#include "document/routing/routing_edits.h"
#include "instruments/sampler/sampler_from_source.h"
#include "model/audio/audio_clip_rules.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// The tolerance is inclusive, and a NaN on either side compares as not near.
bool near(double value, double target, double tolerance)
{
    return std::abs(value - target) <= tolerance;
}

// Every sample holds 1000: only the frame count and rate matter to these fields.
SharedAudioAsset constantAsset(const char* name, std::size_t frames, int rate)
{
    return makeAudioAsset(name, rate, 1, std::vector<std::int16_t>(frames, 1000));
}

juce::Slider& attackSlider(desktop::SoundEditor& sound)
{
    return sound.knobs[0]; // "Attack (seconds)"
}

// The source the Sound panel edits: a melodic sampler's own, or a drum rack's shown pad.
const SamplerSource& selectedSource(const Workspace& w, const desktop::SoundEditor& sound)
{
    const Track* track = w.selectedTrack();
    if (track == nullptr || !track->sampler)
        throw std::runtime_error("Sampler inspector did not commit its edited envelope.");
    const SamplerSettings& sampler = *track->sampler;
    if (sampler.type != 1)
        return sampler.source;
    // Chooser ids start at 1, and 0 means that nothing is selected; the subtraction turns that
    // into -1, which the range test rejects.
    const int pad = sound.slotChooser.getSelectedId() - 1;
    if (pad < 0 || pad >= static_cast<int>(sampler.pads.size()))
        throw std::runtime_error("Sampler inspector did not commit its edited envelope.");
    return sampler.pads[static_cast<std::size_t>(pad)].source;
}

// The text box JUCE gives a slider is a label among its children.
juce::String sliderTextBox(juce::Slider& slider)
{
    // The first label found is taken. A slider without one gives an empty string, which fails the
    // comparison with the expected text.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText();
    return {};
}

} // namespace

// Checks that a drag begun before an Undo cannot write its stale points back, that the lane
// selection does not follow to another track, and that a mixer send shows decibels while it stores
// linear gain.
void automationAndSendChecks(Workspace& w)
{
    w.setActivePanel(6);
    desktop::AutomationEditor& automation = w.automationPanel();
    automation.addLaneButton.onClick();
    automation.sync();
    const AutomationLane* lane = automation.selectedLane();
    requireCheck(lane != nullptr, "Automation lane was not created.");
    // The id is copied because `lane` points into editor or song data that the edit below may
    // replace.
    const std::string laneId = lane->id;
    w.edit([&](Song& song) { setAutomationPoints(song, laneId, 0, {AutomationPoint{0, 0.5, 0, ""}}); });
    automation.sync();

    // A drag of point 0 towards 0.8, then an Undo before its release.
    const desktop::AutomationPlot plot = automation.editorPlot();
    // The same plot serves for grabbing and dragging, so both positions are mapped alike: the
    // point is picked up at 0.5 and moved to 0.8 without being committed.
    automation.editPointAt({plot.xAt(0), plot.yAt(0.5)}, false, plot);
    automation.dragPoint({plot.xAt(0), plot.yAt(0.8)});
    // Without a drag of point 0 in hand the Undo below would prove nothing.
    requireCheck(automation.hasPendingGesture() && automation.draggedPointIndex() == 0
                     && near(automation.workingPoints().at(0).value, 0.8, 0.01),
                 "An automation gesture overwrote an intervening Undo.");
    // The Undo goes straight to the session while the editor still holds its dragged points. The
    // commit that follows must drop them, leaving the song equal to the copy taken here and no
    // gesture pending.
    w.session().undo();
    const Song afterUndo = w.currentSong();
    automation.commit();
    requireCheck(w.currentSong() == afterUndo && automation.draggedPointIndex() < 0 && !automation.hasPendingGesture(),
                 "An automation gesture overwrote an intervening Undo.");

    w.selectTrack(1);
    automation.sync();
    requireCheck(automation.selectedLane() == nullptr && automation.selectedLaneIdentity().empty()
                     && automation.workingPoints().empty(),
                 "Automation selection leaked into another track.");
    // Back to the first track, because the send is added to it and is later read through the
    // selected track.
    w.selectTrack(0);

    w.setActivePanel(3);
    w.edit([](Song& song) { addSend(song, song.tracks.at(0).id, song.routingNodes.at(0).id, 0.25f, false, false); });
    desktop::Mixer& mixer = w.mixerPanel();
    mixer.sync();
    requireCheck(!mixer.sends().empty(), "Mixer did not expose the new send.");
    juce::Slider& level = mixer.sends().front()->level;
    // A gain of 0.25 is 20 * log10(0.25), about -12.04 dB, so the text box must read "-12.0 dB".
    requireCheck(sliderTextBox(level) == "-12.0 dB", "The new mixer send displayed linear gain instead of decibels.");
    level.setValue(0.5, juce::sendNotificationSync);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    // Fetched after the wait so that it shows the committed song. The slider's value is the gain
    // itself, while typed text is read as decibels: "-6 dB" becomes 10^(-6/20), about 0.501187.
    const Track* track = w.selectedTrack();
    requireCheck(track != nullptr && !track->sends.empty() && near(track->sends.front().gain, 0.5, 0.001)
                     && near(level.getValueFromText("-6 dB"), 0.501187, 0.001),
                 "Mixer send keyboard/text entry did not preserve decibel units.");
}

// Checks the routing list, then that the Sound panel keeps, applies and drops its draft at the
// right moments, and last that the Audio panel's rounded fields do not shift exact frames. The
// steps build on each other: the attack applied first is the value expected after the session is
// reopened.
void routingSamplerAudioChecks(Workspace& w)
{
    w.routingPanel().sync();
    const Song& routed = w.currentSong();
    requireCheck(w.routingPanel().getNumRows() == static_cast<int>(routed.tracks.size() + routed.routingNodes.size()),
                 "Routing list omitted channels.");

    w.setActivePanel(2);
    desktop::SoundEditor& sound = w.soundPanel();
    sound.sync();
    // Changing the knob only makes a draft. A sync must leave it alone, and the song receives the
    // value through the Apply button.
    attackSlider(sound).setValue(0.3, juce::sendNotificationSync);
    sound.sync();
    requireCheck(near(attackSlider(sound).getValue(), 0.3, 0.001), "Sampler refresh discarded an unapplied edit.");
    sound.applyButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(near(selectedSource(w, sound).attack, 0.3, 0.001),
                 "Sampler inspector did not commit its edited envelope.");

    attackSlider(sound).setValue(0.6, juce::sendNotificationSync);
    // Opens the same song as a new session, so the content is equal and only the session differs.
    // The draft of 0.6 must vanish and the knob return to the applied 0.3.
    w.session().open(w.currentSong(), std::nullopt, false, nullptr, nullptr);
    sound.sync();
    requireCheck(!sound.hasDraft() && near(attackSlider(sound).getValue(), 0.3, 0.001),
                 "A sampler draft leaked into a different document session.");

    // 44,101 frames at 44.1 kHz: a length that is no whole number of milliseconds.
    w.edit([](Song& song) {
        // 44,101 / 44,100 is 1.0000227 s, shown as 1.000023. Turned back into frames that is
        // 44,101.01, which rounds to the right frame; a field rounded to milliseconds would give
        // 44,100 and lose one.
        Track& second = song.tracks.at(1);
        second.instrument.reset();
        second.sampler = makeSamplerFromSource(constantAsset("Sampler precision", 44'101, 44'100), 60);
    });
    w.selectTrack(1);
    sound.sync();
    requireCheck(sound.timeFields[1].getText() == "1.000023",
                 "Sampler source length was not displayed at its expected precision.");
    // Only the attack is changed, so the end time goes through Apply as the rounded text it was
    // shown as.
    attackSlider(sound).setValue(0.4, juce::sendNotificationSync);
    sound.applyButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    const SamplerSource& applied = selectedSource(w, sound);
    // The source was made with its end at the last frame; Apply must store that frame again.
    requireCheck(!sound.hasDraft() && near(applied.attack, 0.4, 0.001) && applied.endFrame == 44'101,
                 "Applying sampler settings rejected or changed an unchanged rounded source endpoint.");

    // The Audio panel, on the audio track.
    constexpr int audioTrack = 6;
    w.selectTrack(0);
    std::string firstClip;
    w.edit([&](Song& song) {
        // The clip starts 12,000 frames into a 48 kHz source, which is the 0.25 s expected in the
        // offset field, and is 4,800 frames long.
        firstClip = addAudioClip(song, audioTrack, constantAsset("Inspector test", 48'000, 48'000), 0, 12'000, 4'800);
    });
    w.selectTrack(audioTrack);
    auto selection = w.selection();
    selection.primaryClipId = firstClip;
    w.select(selection);
    w.setActivePanel(4);
    desktop::AudioEditor& audio = w.audioPanel();
    audio.sync();
    using Field = desktop::AudioEditor::Field;
    requireCheck(near(audio.fields[Field::offsetField].getText().getDoubleValue(), 0.25, 0.000001),
                 "The audio inspector truncated a fractional source offset.");
    // Looks the clip up by id on each call, since an edit may replace the clip that an earlier
    // reference pointed to.
    const auto clipOf = [&w](const std::string& id) -> const AudioClip& {
        return w.currentSong().tracks.at(audioTrack).requireAudioClip(id);
    };
    // Applies the trim with its fields untouched; the offset must come back as exactly 12,000
    // frames.
    audio.trimButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(clipOf(firstClip).sourceStartFrame == 12'000,
                 "Applying unchanged audio trim moved its source offset.");
    // The field counts bars from 1 and tickAtBar from 0, so "2" must put the clip at tickAtBar(1).
    audio.fields[Field::startBarField].setText("2", false);
    audio.moveButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(clipOf(firstClip).startTick == w.currentSong().tickAtBar(1),
                 "Audio inspector did not move the clip to its requested bar.");
    audio.lockButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(clipOf(firstClip).locked, "Audio inspector lock control did not lock the clip.");

    std::string secondClip;
    w.edit([&](Song& song) {
        // Offset 11,025 plus length 44,101 is 55,126, the whole source, so the clip ends on its
        // last frame and there is no room for a length rounded upwards.
        secondClip =
            addAudioClip(song, audioTrack, constantAsset("Trim precision", 55'126, 44'100), 15'360, 11'025, 44'101);
    });
    selection = w.selection();
    selection.primaryClipId = secondClip;
    w.select(selection);
    audio.sync();
    requireCheck(audio.fields[Field::lengthField].getText() == "1.000023"
                     && audio.fields[Field::offsetField].getText() == "0.250000",
                 "Audio trim fields did not display their fractional values correctly.");
    // The fields hold six decimals, yet the trim must restore both exact frame numbers: 0.250000 s
    // is 11,025 frames and 1.000023 s is 44,101.
    audio.trimButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    const AudioClip* trimmed = audio.selectedAudioClip();
    requireCheck(trimmed != nullptr && trimmed->sourceStartFrame == 11'025 && trimmed->frameCount == 44'101,
                 "Applying unchanged rounded audio trim changed its exact sample frames.");

    w.selectTrack(0);
    // Runs after all the edits above, so the sampler and both audio clips are part of the song
    // being checked. The edits add neither tracks nor routing nodes, so the fixture's counts of 8
    // and 2 must still hold.
    checkProjectSerializable(w.currentSong());
    requireCheck(w.currentSong().tracks.size() == 8 && w.currentSong().routingNodes.size() == 2,
                 "Studio template is incomplete.");
}

} // namespace velmora::selfchecks
