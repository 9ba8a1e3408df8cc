// What the toolbar's tempo, transport, new-project and level and pan controls do.

#include <algorithm>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/panels/side_panels.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/tempo_follow.h"
#include "model/song.h"
#include "project_templates/project_templates.h"

namespace velmora::desktop {

// Turns toolbar input into tempo, playhead, project and mix changes. Tempo and transport input
// passes through rules that parse or limit it before the song or the engine is touched. The mix
// sliders work as a gesture: the start records the edit context and the channel, each move reaches
// only the engine, and the end commits one value to the song. A slider change outside a gesture is
// written to the song at once.
void Workspace::applyTypedTempo()
{
    applyTempo(parseTypedTempo(controls->tempoChooser.getText()));
}

void Workspace::tapTempoAt(double nowSeconds)
{
    // The first tap, or one after a long pause, gives no tempo. From the second tap on, every tap
    // applies the average so far.
    if (const auto bpm = controls->tapTempo.tap(nowSeconds))
        applyTempoAtPlayhead(*bpm, curveChoice());
}

void Workspace::changeTempoMode()
{
    // Item 1 is Fixed and item 2 is Tempo Map; 0 means that nothing is chosen.
    const int mode = controls->tempoModeChooser.getSelectedId();
    if (mode < 1)
        return;
    const Song& song = documentSession.document();
    const double tempo = song.tempoAtTick(song.tickAtSeconds(engine.positionSeconds()));
    // Choosing the mode the song already has starts no job. Fixed counts as unchanged only if the
    // base tempo also equals the tempo at the playhead.
    if (static_cast<int>(song.tempoMode) == (mode == 1 ? 0 : 1) && (mode != 1 || song.settings.baseTempo == tempo))
        return;
    // Mode and tempo are passed by value, so the edit uses the playhead position from the moment
    // of the choice.
    editOnWorker("Changing tempo mode", [mode, tempo](Song& copy) {
        if (mode == 1)
            copy.settings.baseTempo = tempo;
        copy.tempoMode = mode == 1 ? 0 : 1;
        if (checkTempoFollowBudget(copy))
            refreshTempoAudioClips(copy, {});
    });
}

void Workspace::seekTransport(int which)
{
    // The playhead belongs to the loaded song: without an output the user is told where to choose one.
    ensureAudioEngineReady();
    // Position, length and target are all worked out on the song that previewPattern returns, so
    // ticks and seconds convert through the same tempos.
    const Song song = previewPattern();
    const std::int64_t t = song.tickAtSeconds(engine.positionSeconds());
    const std::int64_t target = transportSeekTick(which, t, song.lengthTicks());
    engine.seek(which == 0 ? 0.0 : song.secondsAtTick(target));
}

// The item id carries both the kind and the list index: 100 + i is a template, 200 + i its demo.
// Blank gets no demo, but the other demos keep their index in the full list, so 203 is the demo of
// entry 3. The scheme holds for fewer than 100 entries.
juce::PopupMenu createNewProjectMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Blank studio");
    juce::PopupMenu templates, demos;
    const auto& list = projectTemplates();
    for (std::size_t i = 0; i < list.size(); ++i) {
        templates.addItem(100 + static_cast<int>(i), juce::String::fromUTF8(list[i].name.c_str()));
        if (list[i].id != "blank")
            demos.addItem(200 + static_cast<int>(i), juce::String::fromUTF8(list[i].name.c_str()) + " demo");
    }
    menu.addSubMenu("Templates", templates);
    menu.addSubMenu("Factory demos", demos);
    return menu;
}

void Workspace::showNewProjectMenu()
{
    juce::PopupMenu menu = createNewProjectMenu();
    menu.setLookAndFeel(&theme);
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(menuOptionsFor(&controls->newProjectButton), [self](int r) {
        if (self == nullptr || r == 0)
            return;
        if (r == 1) {
            self->newProject();
            return;
        }
        const auto& templates = projectTemplates();
        // The remainder gives the index for both kinds, so 103 and 203 both mean entry 3; only the
        // comparison with 200 below tells them apart.
        const auto index = static_cast<std::size_t>(r % 100);
        if (index >= templates.size())
            return;
        self->newProjectFromTemplate(templates[index].id, r >= 200);
    });
}

// ---- toolbar mix gesture ---------------------------------------------------------

void Workspace::beginMixGesture(bool pan)
{
    const Track* track = selectedTrack();
    if (!canEdit() || track == nullptr)
        return;
    auto& gesture = controls->mixGesture;
    // The context lets later steps notice that the song changed under the drag. The channel keeps
    // the mute and solo state that each preview sends along.
    gesture.context = documentSession.beginEdit();
    gesture.channel = mixerChannelState(documentSession.document(), track->id);
    gesture.pan = pan;
}

void Workspace::previewMix(bool pan)
{
    const Track* track = selectedTrack();
    if (!canEdit() || track == nullptr)
        return;
    auto& c = *controls;
    auto& gesture = c.mixGesture;
    if (gesture.context && gesture.channel) {
        // Once the song has changed, the drag is ended: finishMix commits nothing for a stale
        // context and puts the engine back to the song's values.
        if (!documentSession.isCurrent(*gesture.context)) {
            finishMix();
            return;
        }
        engine.setTrackMix(gesture.channel->identity, static_cast<float>(c.levelSlider.getValue()),
                           static_cast<float>(c.panSlider.getValue()), gesture.channel->mute, gesture.channel->solo);
        return;
    }
    // No gesture is open, for example when a value is typed into the slider's box, so there is no
    // later end step to commit it.
    const double value = pan ? c.panSlider.getValue() : c.levelSlider.getValue();
    runGuarded([&] { changeMix(track->id, static_cast<int>(pan ? MixParameter::Pan : MixParameter::Gain), value); });
}

void Workspace::finishMix()
{
    auto& c = *controls;
    // The gesture is cleared first. A second call then returns early, and the refresh at the end
    // may write the sliders again, which it avoids while a gesture is open.
    auto gesture = std::exchange(c.mixGesture, MixGesture{});
    if (!gesture.context || !gesture.channel)
        return;
    if (documentSession.isCurrent(*gesture.context) && canEdit()) {
        runGuarded([&] {
            Song copy = documentSession.document();
            const auto parameter = gesture.pan ? MixParameter::Pan : MixParameter::Gain;
            const double value = gesture.pan ? c.panSlider.getValue() : c.levelSlider.getValue();
            if (setMixerValue(copy, *gesture.channel, parameter, value)
                && documentSession.commit(std::move(copy), *gesture.context, {}))
                updateEngine();
        });
    }
    // The engine plays the mix the song now holds, also after a stale gesture that
    // committed nothing.
    try {
        const auto channel = mixerChannelState(documentSession.document(), gesture.channel->identity);
        engine.setTrackMix(channel.identity, static_cast<float>(channel.gain), static_cast<float>(channel.pan),
                           channel.mute, channel.solo);
    } catch (const std::exception&) {
        // The channel went with the change; nothing of it plays.
    }
    refresh();
}

} // namespace velmora::desktop
