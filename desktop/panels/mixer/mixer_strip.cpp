/*
 * Shows one channel of the mix and turns its controls into song edits, engine previews and menus.
 * sync() copies the song's state into the controls, takes live engine values where automation or
 * MIDI learning moves them, and replaces the handlers tied to the active project. A drag passes
 * through beginGesture(), preview() and finishGesture(): the baseline taken at the start marks the
 * gesture as open, previews change only the engine, and the end commits one edit to the document.
 * While the baseline exists, sync() leaves the fader and pan values alone. Layout depends on the
 * compact state and on which optional controls sync() has made visible.
 */
#include "desktop/panels/mixer/mixer_strip.h"

#include <algorithm>
#include <cmath>

#include "desktop/panels/panel_drawing.h"
#include "desktop/shell/rules/menu_placement.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

constexpr int routingPanel = 7;
constexpr int soundPanel = 2;
constexpr int audioPanel = 4;

juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// A lane takes over a control only if it is in Read mode and has points; an empty lane leaves the
// fader usable.
bool hasReadLane(const MixerChannelState& state, AutomationTarget target)
{
    return std::any_of(state.lanes.begin(), state.lanes.end(), [&](const MixerLaneSummary& lane) {
        return lane.target == target && lane.readMode == AutomationReadMode::Read && lane.hasPoints;
    });
}

// The result points into the song's own list, so use it before the song changes. An unknown id
// gives null.
const RoutingNode* findNode(const Song& song, const std::string& id)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

int trackIndexOf(const Song& song, const std::string& id)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void setLabelStyle(juce::Label& label, float height, bool bold, int paletteIndex)
{
    label.setFont(juce::Font(height, bold ? juce::Font::bold : juce::Font::plain));
    setThemeColour(label, juce::Label::textColourId, paletteIndex);
}

// The name and description serve accessibility. Not every component can carry a tooltip, hence the
// cast.
void setDescribed(juce::Component& component, const juce::String& name, const juce::String& tip)
{
    component.setName(name);
    component.setDescription(tip);
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&component))
        client->setTooltip(tip);
}

} // namespace

// Zero and negative gains skip the logarithm and read as -100.0 dB. A gain of 1.0 reads 0.0 dB,
// 0.5 reads -6.0 dB and 2.0 reads 6.0 dB.
juce::String gainDecibelText(double gain)
{
    const double db = gain > 0.0 ? std::max(-100.0, 20.0 * std::log10(gain)) : -100.0;
    return juce::String(db, 1) + " dB";
}

// Creates all controls once, including a pair of buttons for each insert the channel has at this
// moment. The number of pairs never changes afterwards: Mixer builds new strips when an insert is
// added, removed or moved. Texts and values come from the sync() at the end.
Mixer::Strip::Strip(Mixer& mixer_, std::string channelId_, int index_, bool isMaster_)
    : mixer(mixer_), shell(mixer_.host()), channelId(std::move(channelId_)), index(index_), isMaster(isMaster_)
{
    setLabelStyle(nameLabel, 13.0f, true, 5);
    setLabelStyle(kindLabel, 10.0f, false, 5);
    setThemeColour(levelLabel, juce::Label::textColourId, 5);
    changeInstrumentButton.getProperties().set("velmora.icon", "chevron");
    changeInstrumentButton.setComponentID("mixer.change-instrument." + juce::String(channelId));
    addEffectButton.setComponentID("mixer.add-effect." + juce::String(channelId));

    emptyInsertsLabel.setText("Add effects with + Effect", juce::dontSendNotification);
    emptyInsertsLabel.setFont(juce::Font(11.0f));
    emptyInsertsLabel.setMinimumHorizontalScale(1.0f);
    setThemeColour(emptyInsertsLabel, juce::Label::textColourId, 6);
    emptyInsertsLabel.setTooltip(
        "Click + Effect to add an insert. Click a loaded insert for its editor, bypass or removal.");

    soloStatusLabel.setComponentID("mixer.solo-status");
    soloStatusLabel.setTooltip("Solo audition active. Temporary listening only; not saved or exported.");
    soloStatusLabel.setText("Solo audition active\nNot saved or exported", juce::dontSendNotification);
    soloStatusLabel.setFont(juce::Font(11.0f));
    soloStatusLabel.setMinimumHorizontalScale(1.0f);
    setThemeColour(soloStatusLabel, juce::Label::textColourId, 12);

    const Song& song = shell.currentSong();
    const bool trackStrip = isTrackStrip(song);
    // A track's fader ends at 1.0, while buses, returns and the master go up to 2.0. sync() widens
    // a track's range when a Read lane controls its volume.
    levelFader.setRange(0.0, trackStrip ? 1.0 : 2.0, 0.001);
    levelFader.setSliderStyle(juce::Slider::LinearVertical);
    levelFader.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    levelFader.setDoubleClickReturnValue(false, 0.0);
    panSlider.setRange(-1.0, 1.0, 0.01);
    panSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    panSlider.setDoubleClickReturnValue(false, 0.0);

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &nameLabel, &kindLabel, &levelLabel, &instrumentButton, &changeInstrumentButton, &instrumentEnableButton,
             &addEffectButton, &routingButton, &recordArmButton, &inputButton, &levelFader, &panSlider, &muteButton,
             &soloButton, &insertsViewport})
        addAndMakeVisible(child);
    // Added without being made visible; sync() shows it on the master strip while a solo audition
    // is running.
    addChildComponent(soloStatusLabel);
    insertsViewport.setScrollBarsShown(true, false);
    insertsViewport.setViewedComponent(&insertsContent, false);
    insertsContent.addAndMakeVisible(emptyInsertsLabel);

    // Both sliders share one gesture state, and the parameter passed at the start tells
    // finishGesture() which slider to read.
    levelFader.onDragStart = [this] { beginGesture(MixParameter::Gain); };
    panSlider.onDragStart = [this] { beginGesture(MixParameter::Pan); };
    levelFader.onValueChange = [this] { preview(MixParameter::Gain, levelFader.getValue()); };
    panSlider.onValueChange = [this] { preview(MixParameter::Pan, panSlider.getValue()); };
    levelFader.onDragEnd = [this] { finishGesture(); };
    panSlider.onDragEnd = [this] { finishGesture(); };
    levelFader.onMidiLearn = [this] { showMidiLearnMenu(0, levelFader); };
    panSlider.onMidiLearn = [this] { showMidiLearnMenu(1, panSlider); };
    muteButton.onClick = [this] {
        shell.mixerChangeMix(channelId, static_cast<int>(MixParameter::Mute), muteButton.getToggleState() ? 1.0 : 0.0);
    };
    instrumentEnableButton.onClick = [this] { flipBypass({}, true); };
    changeInstrumentButton.onClick = [this] {
        if (!isMaster && shell.canEdit() && shell.mixerJoins().showInstrumentMenuFor)
            shell.mixerJoins().showInstrumentMenuFor(channelId, changeInstrumentButton);
    };
    addEffectButton.onClick = [this] {
        if (shell.mixerJoins().chooseOwnerEffect)
            shell.mixerJoins().chooseOwnerEffect(channelId, addEffectButton);
    };
    routingButton.onClick = [this] {
        if (shell.mixerJoins().setActivePanel)
            shell.mixerJoins().setActivePanel(routingPanel);
    };
    instrumentButton.onClick = [this] {
        if (!isMaster && shell.canEdit())
            shell.runGuarded([this] { openInstrument(); });
    };

    // The menu handler keeps a position and showInsertMenu() checks it against the song again; the
    // bypass handler keeps the slot's id, so a changed order can't make it flip another insert.
    if (const auto* effects = song.channelEffects(channelId)) {
        for (std::size_t j = 0; j < effects->size(); ++j) {
            auto insert = std::make_unique<juce::TextButton>(juce::String::fromUTF8((*effects)[j].name.c_str()));
            insert->onClick = [this, j] { showInsertMenu(j); };
            auto enable = std::make_unique<ModelStateButton>("On", "Enabled", "Bypassed");
            enable->onClick = [this, slotId = (*effects)[j].id] { flipBypass(slotId, false); };
            insertsContent.addAndMakeVisible(*insert);
            insertsContent.addAndMakeVisible(*enable);
            insertButtons.push_back(std::move(insert));
            insertEnableButtons.push_back(std::move(enable));
        }
    }
    sync();
}

// A strip destroyed in the middle of a drag puts the engine back to the song's values, so that an
// uncommitted preview doesn't keep sounding.
Mixer::Strip::~Strip()
{
    abandonGesture();
    insertsViewport.setViewedComponent(nullptr, false);
}

// With three tracks, index 2 is a track and index 3 the first bus or return. The test relies on
// the order in which Mixer::rebuildStrips() hands out indexes.
bool Mixer::Strip::isTrackStrip(const Song& song) const
{
    return !isMaster && index < static_cast<int>(song.tracks.size());
}

// Only switches controls off; texts and values stay as last shown. A later successful sync()
// switches back on whatever the channel allows.
void Mixer::Strip::disableAll()
{
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &levelFader, &panSlider, &muteButton, &soloButton, &instrumentButton, &changeInstrumentButton,
             &instrumentEnableButton, &addEffectButton, &routingButton, &recordArmButton, &inputButton})
        control->setEnabled(false);
    for (auto& button : insertButtons)
        button->setEnabled(false);
    for (auto& button : insertEnableButtons)
        button->setEnabled(false);
}

void Mixer::Strip::sync()
{
    // Runs from posted refreshes and the timer: nothing may escape, and a channel that
    // cannot be read is shown as gone.
    try {
        dropStaleGesture();
        const Song& song = shell.currentSong();
        // The id is looked up among the tracks first and then among the routing nodes. The master
        // has neither, so both pointers stay null for it, and the code below must test them before
        // use.
        const Track* track = isMaster ? nullptr : song.findTrack(channelId);
        const RoutingNode* node = isMaster || track != nullptr ? nullptr : findNode(song, channelId);
        if (!isMaster && track == nullptr && node == nullptr) {
            disableAll();
            return;
        }
        const MixerChannelState state = mixerChannelState(song, channelId);
        const auto& joins = shell.mixerJoins();
        // An empty verdict means that an effect may be added. Any other text is the reason against
        // it and becomes the button's tooltip. Without the hook, only canEdit decides.
        const std::string verdict = joins.validateEffectTarget ? joins.validateEffectTarget(song, channelId) : "";
        const bool canEdit = shell.canEdit();

        addEffectButton.setEnabled(canEdit && verdict.empty());
        addEffectButton.setTooltip(
            verdict.empty() ? juce::String("Choose an effect for this channel. Up to eight inserts per channel.")
                            : juce::String::fromUTF8(verdict.c_str()));

        const bool levelRead = hasReadLane(state, AutomationTarget::Volume);
        const bool panRead = hasReadLane(state, AutomationTarget::Pan);
        // Stricter than canEdit: a locked channel, or a locked section anywhere in the song, also
        // blocks mix changes. The effect and input buttons below follow canEdit instead.
        const bool editable = canEdit && !state.locked && !song.hasLockedSection();
        const bool isTrack = state.kind == MixerChannelState::Kind::Track;
        const bool isNode = state.kind == MixerChannelState::Kind::Bus || state.kind == MixerChannelState::Kind::Return;
        const TrackMixReading live = shell.mixerEngine().trackMixState(channelId);

        // During a gesture the sliders belong to the user. Outside one, the syncing flag makes
        // preview() return at once, so a value change caused here can't turn into a mix edit.
        if (!gestureBaseline) {
            const juce::ScopedValueSetter<bool> quiet(syncing, true);
            // An automated track volume of 1.5 would be cut to 1.0 by the usual track range, so a
            // Read lane widens it to 2.0. The range must be set before the value.
            levelFader.setRange(0.0, levelRead || !isTrack ? 2.0 : 1.0, 0.001);
            const bool learning = joins.isMidiLearnGestureActive && joins.isMidiLearnGestureActive(channelId);
            // The engine's reading replaces the song's value only while a Read lane or a MIDI
            // learn gesture moves the control, and only if the reading is valid. In the other
            // cases the fader shows what the song holds.
            const bool liveLevel = (levelRead || learning) && live.valid;
            const bool livePan = (panRead || learning) && live.valid;
            levelFader.setValue(liveLevel ? live.volume : state.gain, juce::dontSendNotification);
            panSlider.setValue(livePan ? live.pan : state.pan, juce::dontSendNotification);
        }
        levelFader.setEnabled(editable && !levelRead);
        panSlider.setEnabled(editable && !panRead);
        levelFader.setTooltip(levelRead ? "Read automation controls volume. Edit the lane or turn its Read mode off."
                                        : "Drag to hear the level; release to keep one Undo step.");
        panSlider.setTooltip(panRead ? "Read automation controls pan. Edit the lane or turn its Read mode off."
                                     : "Drag to hear pan; release to keep one Undo step.");

        muteButton.setToggleState(state.mute, juce::dontSendNotification);
        muteButton.setEnabled(editable);
        // Soloing a bus or return is a listening state kept outside the song, so it needs no edit
        // rights and is blocked only by a running job. A track's solo is a mix value in the song
        // and follows the edit rules. The master's button stays disabled because it is not a
        // track.
        if (isNode) {
            soloButton.setToggleState(joins.isRoutingSoloed && joins.isRoutingSoloed(channelId),
                                      juce::dontSendNotification);
            soloButton.setEnabled(!shell.isJobRunning());
        } else {
            soloButton.setToggleState(state.solo, juce::dontSendNotification);
            soloButton.setEnabled(editable && isTrack);
        }
        const juce::String soloTip = isNode
            ? "Solo this bus or return for listening. Temporary: not saved or included in exports."
            : "Solo track";
        // Taken from the fader and not from the song, so that the text agrees with the value on
        // show, be it live, held or stored.
        levelLabel.setText(gainDecibelText(levelFader.getValue()), juce::dontSendNotification);

        juce::String name, kindLine, instrumentText;
        if (isMaster) {
            name = "MASTER";
            kindLine = "STEREO OUTPUT";
            instrumentText = "Master inserts";
        } else if (track != nullptr) {
            name = juce::String::fromUTF8(track->name.c_str());
            // Channels are stored from zero: midiChannel 0 is shown as "MIDI CHANNEL 1".
            kindLine =
                track->kind == 1 ? juce::String("AUDIO TRACK") : "MIDI CHANNEL " + juce::String(track->midiChannel + 1);
            instrumentText = juce::String::fromUTF8(trackKindText(song, *track).c_str());
        } else {
            name = juce::String::fromUTF8(node->name.c_str());
            kindLine = node->kind == static_cast<std::int32_t>(RoutingNodeKind::Return) ? "RETURN" : "BUS";
            instrumentText = "Bus inserts";
        }

        soloButton.setButtonText(isNode ? "Solo" : "S");
        soloButton.setName((isNode ? "Solo audition: " : "Solo track: ") + name);
        soloButton.setDescription(soloTip);
        soloButton.setTooltip(soloTip);
        // The handlers made below may run after this strip is gone or another project is active.
        // The safe pointer turns null in the first case and the token differs in the second;
        // either way the click does nothing.
        juce::Component::SafePointer<Strip> self(this);
        const std::uint64_t token = shell.activeProjectToken();
        soloButton.onClick = [captured = self, token] {
            // The change syncs this strip, which replaces this handler while it runs:
            // from here on only the locals are read.
            const auto self = captured;
            if (self == nullptr || self->shell.activeProjectToken() != token)
                return;
            const Song& now = self->shell.currentSong();
            // The kind of channel is looked up at the moment of the click. A track's solo goes
            // through the song's mix, anything else except the master through the routing solo
            // hook.
            if (now.findTrack(self->channelId) != nullptr)
                self->shell.mixerChangeMix(self->channelId, static_cast<int>(MixParameter::Solo),
                                           self->soloButton.getToggleState() ? 1.0 : 0.0);
            else if (!self->isMaster && self->shell.mixerJoins().toggleRoutingSolo)
                self->shell.mixerJoins().toggleRoutingSolo(self->channelId);
            // The calls above can lead to a rebuild that destroys the strip, so the pointer is
            // tested a second time. The sync then shows the state that was really reached.
            if (self != nullptr)
                self->sync();
        };

        // Only the master strip shows the audition notice. It takes the place of the instrument
        // button and uses the same bounds.
        const bool soloStatus = isMaster && !shell.mixerEngine().soloAudition().empty();
        const bool wasShowingSoloStatus = soloStatusLabel.isVisible();
        soloStatusLabel.setVisible(soloStatus);
        instrumentButton.setVisible(!soloStatus);

        instrumentButton.setEnabled(!isMaster && isTrack);
        instrumentButton.setButtonText(instrumentText);
        setDescribed(instrumentButton, name + ": " + instrumentText,
                     instrumentText + juce::String::fromUTF8(" \xc2\xb7 Open sound settings"));
        nameLabel.setText(name, juce::dontSendNotification);
        kindLabel.setText(kindLine, juce::dontSendNotification);
        addEffectButton.setName("Add effect to " + name);

        const bool hasInstrument = track != nullptr && track->instrument.has_value();
        // The chevron is offered only on tracks of kind 0 that neither are a shared kit nor belong
        // to one, and it gives way to the solo notice.
        const bool showChevron = isTrackStrip(song) && track != nullptr && track->kind == 0 && !track->sharedKit
            && track->sharedKitOwnerId.empty() && !soloStatus;
        // The old visibility has to be read before the setVisible() calls below, or the comparison
        // would never find a change and the layout would keep its old gaps.
        bool relayout = wasShowingSoloStatus != soloStatus;
        relayout = relayout || instrumentEnableButton.isVisible() != hasInstrument
            || changeInstrumentButton.isVisible() != showChevron;
        instrumentEnableButton.setVisible(hasInstrument);
        changeInstrumentButton.setVisible(showChevron);
        changeInstrumentButton.setEnabled(editable);
        changeInstrumentButton.setName("Change instrument: " + name);
        changeInstrumentButton.setTooltip("Change this channel's instrument");
        instrumentEnableButton.setEnabled(editable);
        if (hasInstrument) {
            const bool on = !track->instrument->bypassed;
            instrumentEnableButton.setToggleState(on, juce::dontSendNotification);
            instrumentEnableButton.setButtonText(on ? "On" : "Off");
            instrumentEnableButton.setName("Instrument enabled: "
                                           + juce::String::fromUTF8(instrumentDisplayName(*track->instrument).c_str())
                                           + " on " + name);
            instrumentEnableButton.setTooltip(on ? "Bypass this instrument" : "Enable this instrument");
        }

        if (const auto* effects = song.channelEffects(channelId)) {
            // The timer can sync a strip before the panel has rebuilt it, and then the song may
            // hold more or fewer inserts than there are buttons. Both limits are needed to stay
            // inside both lists.
            for (std::size_t j = 0; j < effects->size() && j < insertButtons.size(); ++j) {
                const PluginState& slot = (*effects)[j];
                const juce::String display = juce::String::fromUTF8(slot.name.c_str());
                const juce::String insertName = display + " on " + name;
                auto& insert = *insertButtons[j];
                insert.setButtonText(display);
                setDescribed(insert, insertName,
                             insertName + ". Click for Open editor, Toggle bypass, or Remove insert.");
                insert.setEnabled(editable);
                auto& enable = *insertEnableButtons[j];
                enable.setToggleState(!slot.bypassed, juce::dontSendNotification);
                enable.setButtonText(slot.bypassed ? "Off" : "On");
                enable.setName("Effect enabled: " + insertName);
                enable.setTooltip((slot.bypassed ? "Enable " : "Bypass ") + display);
                enable.setEnabled(editable);
            }
        }
        emptyInsertsLabel.setVisible(insertButtons.empty());

        const bool armVisible = track != nullptr;
        // This comparison too must come before setVisible(). The arm row moves everything below it
        // by 30 pixels.
        relayout = relayout || recordArmButton.isVisible() != armVisible;
        recordArmButton.setVisible(armVisible);
        inputButton.setVisible(armVisible);
        if (track != nullptr) {
            recordArmButton.onClick = [captured = self, capturedToken = token] {
                // Arming syncs the strip, which replaces this handler while it runs.
                const auto self = captured;
                const auto token = capturedToken;
                if (self == nullptr || self->shell.activeProjectToken() != token)
                    return;
                // The reference leads to the shell itself and the id is a copy, so both remain
                // usable if arming destroys the strip. The button is touched only after the
                // pointer, id and token have been tested again.
                auto& host = self->shell;
                const std::string id = self->channelId;
                host.runGuarded([&] {
                    if (host.mixerJoins().toggleTrackInput)
                        host.mixerJoins().toggleTrackInput(id);
                });
                if (self != nullptr && self->channelId == id && host.activeProjectToken() == token) {
                    const auto& enabled = host.mixerJoins().isTrackInputEnabled;
                    self->recordArmButton.setToggleState(enabled && enabled(id), juce::dontSendNotification);
                }
            };
            inputButton.onClick = [self, token] {
                if (self == nullptr || self->shell.activeProjectToken() != token)
                    return;
                if (self->shell.mixerJoins().showTrackInputMenu)
                    self->shell.mixerJoins().showTrackInputMenu(self->channelId, self->inputButton);
            };
            const bool armed = joins.isTrackInputEnabled && joins.isTrackInputEnabled(channelId);
            // A track counts as frozen on either side of a pair, as the source or as the audio
            // track that stands in for it.
            const bool frozen = std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const auto& pair) {
                return pair.sourceTrackId == channelId || pair.audioTrackId == channelId;
            });
            const bool kitMix = juce::String(channelId).startsWith("__kit_mix_");
            const bool recordable = !track->locked && !frozen && !kitMix && !track->padOutputTrack
                && !(track->kind == 0 && track->sharedKit);
            recordArmButton.setToggleState(armed, juce::dontSendNotification);
            // An armed track keeps its button even when it has stopped being recordable, for
            // example after being locked, so that it can still be disarmed.
            recordArmButton.setEnabled(canEdit && (armed || recordable));
            recordArmButton.setName("Record arm: " + name);
            recordArmButton.setDescription(armed ? "Armed for the main Record button" : "Not armed");
            // The first matching reason wins: a track that is both frozen and locked is told to
            // unfreeze.
            const char* armTip = armed || recordable
                ? "Arm this track for the main Record button. Other armed tracks remain armed."
                : frozen        ? "Unfreeze this track before recording."
                : track->locked ? "Unlock this track before recording."
                                : "Record on a named drum part or an editable instrument/audio track.";
            recordArmButton.setTooltip(armTip);
            inputButton.setButtonText(joins.trackInputMonitorText ? joins.trackInputMonitorText(channelId)
                                                                  : juce::String("Input"));
            inputButton.setName("Input and monitoring: " + name);
            inputButton.setEnabled(canEdit);
            inputButton.setTooltip(
                track->kind == 1
                    ? "Choose an interface and physical mono/stereo channels. Auto monitors armed input; On "
                      "monitors through track effects; Off keeps dry capture available."
                    : "Choose a MIDI input device, incoming channel and Auto / On / Off monitoring. Hardware "
                      "routes work with the Live keyboard closed.");
        }
        // disableAll() switches this button off as well, so a strip that recovers must switch it
        // on again here.
        routingButton.setEnabled(true);
        // Runs last because resized() reads the visibility that was settled above.
        if (relayout)
            resized();
    } catch (...) {
        disableAll();
    }
}

// Action 0 stands for the level fader and 1 for the pan slider. The hook is also told whether the
// channel is a track, which is false for buses, returns and the master.
void Mixer::Strip::showMidiLearnMenu(int action, juce::Component& at)
{
    const auto& show = shell.mixerJoins().showMidiLearnMenu;
    if (!show)
        return;
    const bool trackOwner = !isMaster && shell.currentSong().findTrack(channelId) != nullptr;
    show(action, channelId, at, trackOwner);
}

// Selects the track first and then reads the selection back from the shell. A pad track opens its
// pad sound, a track with an instrument opens the plug-in, and the rest go to the audio or sound
// panel depending on kind. The branch is chosen before the hook is tested, so a missing pad or
// plug-in hook opens nothing; it does not fall back to a panel.
void Mixer::Strip::openInstrument()
{
    const int trackIndex = trackIndexOf(shell.currentSong(), channelId);
    if (trackIndex < 0)
        return;
    shell.mixerSelectTrack(trackIndex);
    const Track* selected = shell.mixerSelectedTrack();
    auto& joins = shell.mixerJoins();
    if (selected != nullptr && !selected->sharedKitOwnerId.empty()) {
        if (joins.openPadSound)
            joins.openPadSound(selected->kitPadNote);
    } else if (selected != nullptr && selected->instrument) {
        if (joins.showPlugin)
            joins.showPlugin(*selected->instrument);
    } else if (joins.setActivePanel) {
        joins.setActivePanel(selected != nullptr && selected->kind == 1 ? audioPanel : soundPanel);
    }
}

void Mixer::Strip::showInsertMenu(std::size_t slot)
{
    if (!shell.canEdit())
        return;
    const auto* effects = shell.currentSong().channelEffects(channelId);
    // The button's position was fixed when the strip was built, so it is checked against the song
    // as it is now before the slot's id is read.
    if (effects == nullptr || slot >= effects->size() || slot >= insertButtons.size())
        return;
    juce::PopupMenu menu;
    menu.addItem(1, "Open editor");
    menu.addItem(2, "Toggle bypass");
    menu.addItem(3, "Remove insert");
    menu.addItem(4, "Learn MIDI controller for a parameter...");
    // The menu returns before the choice is made, and the strip may be rebuilt while it is open.
    // The callback therefore watches the panel, which outlives its strips, and carries copies of
    // the channel and slot ids in place of a position.
    juce::Component::SafePointer<Mixer> panel(&mixer);
    const std::uint64_t token = shell.activeProjectToken();
    menu.showMenuAsync(menuOptionsFor(insertButtons[slot].get()),
                       [panel, token, channel = channelId, slotId = (*effects)[slot].id](int result) {
                           if (panel == nullptr || panel->host().activeProjectToken() != token)
                               return;
                           runInsertChoice(panel->host(), channel, slotId, result);
                       });
}

// Works without a strip, from ids alone, because the strip that opened the menu may be gone. Edit
// rights are tested again since they can change while the menu is open. Dismissing the menu gives
// 0, which matches no branch.
void Mixer::Strip::runInsertChoice(WorkspaceShell& host, const std::string& channel, const std::string& slotId,
                                   int result)
{
    if (!host.canEdit())
        return;
    auto& joins = host.mixerJoins();
    if (result == 1 && joins.showOwnerPlugin) {
        host.runGuarded([&] { joins.showOwnerPlugin(channel, slotId); });
    } else if (result == 4 && joins.showPluginParameterLearnMenu) {
        joins.showPluginParameterLearnMenu(channel, slotId);
    } else if (result == 2 || result == 3) {
        host.edit([&](Song& song) {
            auto* list = song.channelEffects(channel);
            if (list == nullptr)
                return;
            // The slot is searched by id inside the edit. If it was removed in the meantime, the
            // song is left unchanged.
            auto found = std::find_if(list->begin(), list->end(), [&](const PluginState& s) { return s.id == slotId; });
            if (found == list->end())
                return;
            if (result == 2)
                found->bypassed = !found->bypassed;
            else
                list->erase(found);
        });
    }
}

// With instrument set, slotId is ignored and the track's instrument is flipped. The new state is
// the opposite of what the song holds, not what the button shows, and the final sync() brings the
// button into line with the song.
void Mixer::Strip::flipBypass(const std::string& slotId, bool instrument)
{
    if (!shell.canEdit())
        return;
    shell.edit([&](Song& song) {
        if (instrument) {
            if (Track* track = song.findTrack(channelId); track != nullptr && track->instrument)
                track->instrument->bypassed = !track->instrument->bypassed;
            return;
        }
        if (auto* list = song.channelEffects(channelId))
            for (PluginState& slot : *list)
                if (slot.id == slotId) {
                    slot.bypassed = !slot.bypassed;
                    return;
                }
    });
    sync();
}

// Gestures ---------------------------------------------------------------------------

void Mixer::Strip::beginGesture(MixParameter parameter)
{
    // Set even when the gesture is refused below. It stops preview() from committing each slider
    // step as an edit of its own, and it makes isInteracting() hold back rebuilds.
    dragging = true;
    if (!shell.canEdit())
        return;
    shell.runGuarded([&] {
        const Song& song = shell.currentSong();
        MixerChannelState state = mixerChannelState(song, channelId);
        const auto target = parameter == MixParameter::Pan ? AutomationTarget::Pan : AutomationTarget::Volume;
        // The same conditions that disable the sliders in sync(), tested against the song as it is
        // now. Without a baseline the drag changes neither the engine nor the song.
        if (state.locked || song.hasLockedSection() || hasReadLane(state, target))
            return;
        // The baseline supplies the mix values that the drag doesn't touch. The edit context later
        // tells whether the document is still the one the drag began on.
        gestureBaseline = std::move(state);
        gestureContext = shell.mixerSession().beginEdit();
        gestureParameter = parameter;
    });
}

void Mixer::Strip::preview(MixParameter parameter, double value)
{
    // The value was set by sync() and not by the user.
    if (syncing)
        return;
    if (gestureBaseline) {
        // abandonGesture() clears the baseline, which is why it is tested again right after this.
        // Once it is gone, the moved slider gets its old value back through the deferred refresh.
        if (gestureContext && (!shell.canEdit() || !shell.mixerSession().isCurrent(*gestureContext)))
            abandonGesture();
        if (gestureBaseline) {
            const MixerChannelState& base = *gestureBaseline;
            shell.runGuarded([&] {
                // The engine takes the whole mix at once, so the other values come from the
                // baseline: dragging pan to -0.25 on a channel with gain 0.8 sends 0.8 and -0.25.
                // Nothing is written to the song yet.
                const float gain = parameter == MixParameter::Gain ? static_cast<float>(value) : base.gain;
                const float pan = parameter == MixParameter::Pan ? static_cast<float>(value) : base.pan;
                shell.mixerEngine().setTrackMix(channelId, gain, pan, base.mute, base.solo);
            });
            levelLabel.setText(gainDecibelText(levelFader.getValue()), juce::dontSendNotification);
        } else {
            mixer.deferRefresh();
        }
        return;
    }
    // A change with no drag around it is committed at once. A drag that beginGesture() refused
    // gets here too, but dragging keeps it from editing.
    if (!dragging && shell.canEdit())
        shell.mixerChangeMix(channelId, static_cast<int>(parameter), value);
}

// Turns the previews of a drag into one commit. Without an open gesture it only clears the drag
// flag and asks for a refresh, which puts a refused slider back to its value.
void Mixer::Strip::finishGesture()
{
    dragging = false;
    if (gestureBaseline && gestureContext) {
        const MixerChannelState base = *gestureBaseline;
        const EditContext context = *gestureContext;
        const MixParameter parameter = gestureParameter;
        const double value = parameter == MixParameter::Pan ? panSlider.getValue() : levelFader.getValue();
        // The gesture is closed before the commit, using local copies from here on, so a sync that
        // runs during the commit finds no gesture to end.
        gestureBaseline.reset();
        gestureContext.reset();
        shell.runGuarded([&] {
            DocumentSession& session = shell.mixerSession();
            if (!shell.canEdit() || !session.isCurrent(context))
                return;
            // Pending plug-in edits have to go in first. If they can't, the throw leaves the
            // guarded block before the document is touched.
            if (!shell.commitPluginEdits())
                throw std::runtime_error("Apply plug-in edits before changing the mix.");
            // The change is made on a copy, so an exception in setMixerValue() leaves the
            // session's document as it was.
            Song copy = session.document();
            setMixerValue(copy, base, parameter, value);
            session.commit(std::move(copy), context, {});
            shell.mixerUpdateEngine();
        });
        // Needed whether or not the commit went through: after success it sends the new values,
        // and after a refusal it replaces the last preview with the song's old ones.
        restoreEngineMix();
    }
    mixer.deferRefresh();
}

// Reads the song as it is now instead of the baseline, so a mix change made elsewhere during the
// drag isn't undone in the engine.
void Mixer::Strip::restoreEngineMix()
{
    try {
        const MixerChannelState state = mixerChannelState(shell.currentSong(), channelId);
        shell.mixerEngine().setTrackMix(channelId, state.gain, state.pan, state.mute, state.solo);
    } catch (...) {
        // A channel that is gone leaves the engine as it is.
    }
}

// Can be called at any time: without a baseline the engine is left alone. The drag flag stays set,
// since the mouse may still be down; a later finishGesture() then finds nothing to commit.
void Mixer::Strip::abandonGesture()
{
    if (gestureBaseline)
        restoreEngineMix();
    gestureBaseline.reset();
    gestureContext.reset();
}

// A gesture goes stale when editing is switched off or the session no longer accepts its context.
// Without an open context this does nothing.
void Mixer::Strip::dropStaleGesture()
{
    if (gestureContext && (!shell.canEdit() || !shell.mixerSession().isCurrent(*gestureContext)))
        abandonGesture();
}

// Clears the drag flag as well, which abandonGesture() leaves set; otherwise isInteracting() could
// keep blocking rebuilds after the panel is hidden.
void Mixer::Strip::panelHidden()
{
    if (!gestureBaseline && !dragging)
        return;
    abandonGesture();
    dragging = false;
    mixer.deferRefresh();
}

// The mouse tests also cover a button pressed on a slider when no drag has been reported, for
// instance one that panelHidden() has already cut off.
bool Mixer::Strip::isInteracting() const
{
    return dragging || gestureBaseline.has_value() || levelFader.isMouseButtonDown() || panSlider.isMouseButtonDown();
}

// Layout and drawing ------------------------------------------------------------------

void Mixer::Strip::setCompact(bool compact_, bool verticalFader)
{
    // Mixer::resized() calls this for every strip each time, so an unchanged state must not cause
    // a new layout. The fader's direction is applied only when the compact state changes; callers
    // pass the two as opposites.
    if (compact == compact_)
        return;
    compact = compact_;
    levelFader.setSliderStyle(verticalFader ? juce::Slider::LinearVertical : juce::Slider::LinearHorizontal);
    kindLabel.setVisible(!compact);
    resized();
}

// The least height at which resized() can give the insert list its minimum of 40 pixels. Full size
// without the arm row, the list starts at 253 and needs 40 plus 73 for the buttons below it, which
// makes 366; compact, it is 177 + 113 = 290. Any change to the rows in resized() must be matched
// here.
int Mixer::Strip::neededHeight() const
{
    return (compact ? 290 : 366) + (recordArmButton.isVisible() ? 30 : 0);
}

void Mixer::Strip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The inner width leaves 8 pixels on each side. A strip 168 wide has b = 152, the value used
    // in the examples below.
    const int b = std::max(0, w - 16);
    nameLabel.setBounds(8, 6, b, 23);
    if (!compact)
        kindLabel.setBounds(8, 30, b, 18);
    if (compact) {
        // With b = 152 the fader covers x 8 to 98 and its label 100 to 160; in the next row pan
        // covers 8 to 82, mute 86 to 122 and solo 122 to 160.
        levelFader.setBounds(8, 30, b - 62, 23);
        levelLabel.setBounds(w - 68, 30, 60, 23);
        panSlider.setBounds(8, 58, b - 78, 23);
        muteButton.setBounds(w - 82, 57, 36, 25);
        soloButton.setBounds(w - 46, 57, 38, 25);
        meterArea = {8, 89, b, 11};
    } else {
        // With b = 152 each button is 40 wide: mute covers x 54 to 94 and solo 94 to 134, which
        // leaves room for the meter starting at 141.
        const int half = (b - 72) / 2;
        levelFader.setBounds(8, 54, 44, 116);
        levelLabel.setBounds(54, 53, b - 46, 23);
        panSlider.setBounds(54, 83, b - 72, 25);
        muteButton.setBounds(54, 114, half, 26);
        soloButton.setBounds(54 + half, 114, half, 26);
        meterArea = {w - 27, 84, 15, 84};
    }
    const int y0 = compact ? 104 : 180;
    const bool arm = recordArmButton.isVisible();
    recordArmButton.setBounds(8, y0 + 4, 28, 24);
    inputButton.setBounds(40, y0 + 4, b - 32, 24);
    // The arm row pushes the instrument row, the insert title and the insert list down by the same
    // 30 pixels that neededHeight() adds. In the full layout the instrument row moves from 186 to
    // 216.
    const int rowY = arm ? y0 + 36 : y0 + 6;
    const bool enableShown = instrumentEnableButton.isVisible();
    const bool chevronShown = changeInstrumentButton.isVisible();
    // With both side buttons shown and b = 152, the instrument button is 90 wide and ends at 98;
    // the chevron covers 100 to 124 and the On/Off button 128 to 160. A hidden button gives its
    // width back to the instrument button.
    instrumentButton.setBounds(8, rowY, b - (enableShown ? 36 : 0) - (chevronShown ? 26 : 0), 40);
    changeInstrumentButton.setBounds(instrumentButton.getRight() + 2, rowY, chevronShown ? 24 : 0, 40);
    soloStatusLabel.setBounds(instrumentButton.getBounds());
    instrumentEnableButton.setBounds(w - 40, rowY, 32, 40);
    insertsTitleArea = {12, arm ? y0 + 83 : y0 + 53, w - 24, 18};
    const int vy = arm ? y0 + 103 : y0 + 73;
    // The 73 pixels kept free hold the two 27-pixel buttons, the gaps of 5 and 6 above them and a
    // margin of 8 at the bottom.
    insertsViewport.setBounds(8, vy, b, std::max(40, h - vy - 73));
    const int cw = std::max(0, b - insertsViewport.getScrollBarThickness());
    // Each insert takes 42 pixels, so three need 126 and scroll when the list is shorter. The
    // minimum of 40 leaves room for the hint shown when there are none.
    insertsContent.setSize(cw, std::max(40, 42 * static_cast<int>(insertButtons.size())));
    for (std::size_t i = 0; i < insertButtons.size(); ++i) {
        const int y = 42 * static_cast<int>(i);
        insertButtons[i]->setBounds(0, y, std::max(0, cw - 36), 40);
        insertEnableButtons[i]->setBounds(std::max(0, cw - 32), y, 32, 40);
    }
    emptyInsertsLabel.setBounds(4, 0, std::max(0, cw - 8), 40);
    addEffectButton.setBounds(8, insertsViewport.getBottom() + 5, b, 27);
    routingButton.setBounds(8, addEffectButton.getBottom() + 6, b, 27);
}

void Mixer::Strip::paint(juce::Graphics& g)
{
    const auto r = juce::Rectangle<float>(0.5f, 0.5f, std::max(0.0f, static_cast<float>(getWidth()) - 1.0f),
                                          std::max(0.0f, static_cast<float>(getHeight()) - 1.0f));
    g.setColour(palette(isMaster ? 2 : 1));
    g.fillRoundedRectangle(r, 7.0f);
    // Passing true counts focus on a child too, so the whole strip is outlined while one of its
    // controls has the keyboard.
    if (hasKeyboardFocus(true)) {
        g.setColour(palette(11));
        g.drawRoundedRectangle(r, 7.0f, 2.0f);
    } else {
        g.setColour(palette(isHighContrastTheme() ? 4 : 20));
        g.drawRoundedRectangle(r, 7.0f, 1.0f);
    }
    g.setColour(palette(0));
    g.fillRoundedRectangle(insertsViewport.getBounds().toFloat(), 4.0f);
    const auto& accents = trackAccentColours();
    // The eight accents repeat along the row: the ninth strip, index 8, gets the first colour
    // again. Buses and returns carry on from the tracks.
    g.setColour(isMaster ? palette(8) : juce::Colour(accents[static_cast<std::size_t>(std::max(index, 0)) % 8]));
    g.fillRect(0, 0, getWidth(), 3);
    drawPanelText(g, "INSERTS | " + juce::String(static_cast<int>(insertButtons.size())) + " / 8", insertsTitleArea,
                  10.0f);
    paintLevelMeter(g, meterArea, compact, meterLevels());
}

// Called while painting, so a failing engine must not throw through the paint. An error or an
// invalid reading is drawn as silence.
std::pair<float, float> Mixer::Strip::meterLevels() const
{
    try {
        auto& engine = shell.mixerEngine();
        if (isMaster)
            return engine.masterPeaks();
        const TrackMeterLevels levels = engine.trackMeter(channelId);
        if (!levels.valid)
            return {0.0f, 0.0f};
        return {levels.outputLeft, levels.outputRight};
    } catch (...) {
        return {0.0f, 0.0f};
    }
}

// Draws two bars, left then right, made of segments about five pixels long. Across, they are 4
// high at offsets 0 and 7, which fills the 11 pixels of the compact meter area; upright, they are
// 6 wide at 0 and 9, which fills its 15.
void paintLevelMeter(juce::Graphics& g, juce::Rectangle<int> area, bool horizontal, std::pair<float, float> levels)
{
    const int length = horizontal ? area.getWidth() : area.getHeight();
    const int n = std::max(1, length / 5);
    const float fullLength = static_cast<float>(length);
    const juce::Colour unlit = palette(isHighContrastTheme() ? 4 : 20).withAlpha(0.65f);
    for (int c = 0; c < 2; ++c) {
        const float level = c == 0 ? levels.first : levels.second;
        // In float, as the engine publishes the level: 0.001 is then exactly -60 dB.
        const float db = level > 0.0f ? std::max(-60.0f, 20.0f * std::log10(level)) : -60.0f;
        // Maps -60 to 0 dB onto 0 to 1, and louder levels stay at 1. A level of 0.1 is -20 dB and
        // gives 0.667.
        const double f = std::clamp((static_cast<double>(db) + 60.0) / 60.0, 0.0, 1.0);
        const float x = static_cast<float>(area.getX() + (horizontal ? 0 : 9 * c));
        const float y = static_cast<float>(area.getY() + (horizontal ? 7 * c : 0));
        for (int i = 0; i < n; ++i) {
            const double s = static_cast<double>(i) / n;
            const double e = static_cast<double>(i + 1) / n;
            // One pixel is taken off each segment as a gap: a length of 84 makes 16 segments of
            // 5.25 pixels, drawn 4.25 long.
            const float segment = std::max(1.0f, static_cast<float>((e - s) * fullLength) - 1.0f);
            // Upright bars fill from the bottom, so a segment's top edge comes from its end value
            // e, measured up from the foot of the area.
            const auto rect = horizontal
                ? juce::Rectangle<float>(x + fullLength * static_cast<float>(s), y, segment, 4.0f)
                : juce::Rectangle<float>(x, y + fullLength - fullLength * static_cast<float>(e), 6.0f, segment);
            // A segment lights as soon as the level passes its start. At 0.667 with 16 segments, 0
            // to 10 are lit. The strict comparison keeps the first one dark at -60 dB and below.
            const bool lit = f > s;
            // The colour depends on a segment's place and not on the level. With 16 segments, 0 to
            // 12 use entry 13, 13 and 14 use entry 12, and the last uses entry 14.
            g.setColour(!lit ? unlit : i == n - 1 ? palette(14) : e > 0.85 ? palette(12) : palette(13));
            g.fillRoundedRectangle(rect, 1.0f);
        }
    }
}

} // namespace velmora::desktop
