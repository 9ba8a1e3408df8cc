/*
 * Turns one send's level slider into a single song edit while the engine plays the steps of a
 * drag. beginGesture() keeps a copy of the send and an edit context, preview() passes values to
 * the engine, and finishGesture() commits the last one. Before a preview or commit, isCurrent()
 * checks those copies against the present song; a mismatch leads to abandonGesture(), which puts
 * the engine back to the song's gain. sync() refills the slider except during a gesture or drag.
 */
#include "desktop/panels/mixer/send_controls.h"

#include <algorithm>
#include <cmath>

#include "document/routing/routing_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

std::optional<double> sendLevelFromText(const juce::String& text)
{
    const juce::String trimmed = text.trimStart();
    int at = 0;
    if (trimmed[at] == '-' || trimmed[at] == '+')
        ++at;
    // getDoubleValue() yields 0 for plain words, which would pass as 0 dB, so a digit must follow
    // the optional sign or point.
    const bool number = juce::CharacterFunctions::isDigit(trimmed[at])
        || (trimmed[at] == '.' && juce::CharacterFunctions::isDigit(trimmed[at + 1]));
    if (!number)
        return std::nullopt;
    const double db = trimmed.getDoubleValue();
    if (db <= -100.0)
        return 0.0;
    // For "-6 dB" this is 10^-0.3, about 0.501; "12" gives 3.98 and is cut to 2.0, the slider's
    // top.
    return std::clamp(std::pow(10.0, db * 0.05), 0.0, 2.0);
}

Mixer::SendControl::SendControl(Mixer& mixer_, std::string trackId_, std::string sendId_)
    : mixer(mixer_), shell(mixer_.host()), trackId(std::move(trackId_)), sendId(std::move(sendId_))
{
    setThemeColour(label, juce::Label::textColourId, 6);
    level.setSliderStyle(juce::Slider::LinearHorizontal);
    level.setRange(0.0, 2.0, 0.001);
    level.setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 22);
    level.textFromValueFunction = [](double value) { return gainDecibelText(value); };
    // A refused text gives back the current value, so no step is made and the box
    // shows the slider's value again.
    level.valueFromTextFunction = [this](const juce::String& text) {
        return sendLevelFromText(text).value_or(level.getValue());
    };
    addAndMakeVisible(label);
    addAndMakeVisible(level);

    // The flag is set even when beginGesture() refuses, so later changes go to preview(), which
    // finds no gesture and asks for a refresh.
    level.onDragStart = [this] {
        dragging = true;
        beginGesture();
    };
    // Outside a drag, one change runs the whole gesture at once; if editing is refused, only a
    // refresh is asked for.
    level.onValueChange = [this] {
        if (dragging) {
            preview();
        } else if (beginGesture()) {
            preview();
            finishGesture();
        } else {
            mixer.deferRefresh();
        }
    };
    level.onDragEnd = [this] {
        dragging = false;
        finishGesture();
    };
    sync();
}

Mixer::SendControl::~SendControl()
{
    abandonGesture();
}

// isCurrent() asks this again at each step, so locking the track or selecting another one mid-drag
// ends the gesture.
bool Mixer::SendControl::canEdit() const
{
    if (!shell.canEdit())
        return false;
    const Song& song = shell.currentSong();
    const Track* track = song.findTrack(trackId);
    if (track == nullptr || track->locked || song.hasLockedSection() || song.isSendAutomated(trackId, sendId))
        return false;
    const Track* selected = shell.mixerSelectedTrack();
    return selected != nullptr && selected->id == trackId;
}

void Mixer::SendControl::sync()
{
    try {
        // A stale gesture goes first, since the slider is not set below while a baseline is held.
        if (gestureBaseline && !isCurrent())
            abandonGesture();
        const Song& song = shell.currentSong();
        const Send* send = song.findSend(trackId, sendId);
        if (send == nullptr) {
            level.setEnabled(false);
            return;
        }
        const bool automated = song.isSendAutomated(trackId, sendId);
        const SendState live = shell.mixerEngine().sendState(trackId, sendId);
        if (!gestureBaseline && !dragging) {
            // No notification, or onValueChange would take this refresh for a user's change and
            // start an edit.
            level.setValue(automated && live.valid ? live.level : send->gain, juce::dontSendNotification);
            level.updateText();
        }
        level.setEnabled(canEdit());
        level.setTooltip(automated
                             ? "Read automation controls this send. Turn the lane Off or edit its points before "
                               "changing the level."
                             : "Drag to hear the send level; release to keep one Undo step. Bypassed sends retain "
                               "their level.");
        std::string destination = send->targetId.empty() ? "Master" : "Missing destination";
        for (const RoutingNode& node : song.routingNodes)
            if (node.id == send->targetId) {
                destination = node.name;
                break;
            }
        if (const Track* target = send->targetId.empty() ? nullptr : song.findTrack(send->targetId))
            destination = target->name;
        const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
        const juce::String name = juce::String::fromUTF8(destination.c_str());
        juce::String text = send->sidechain ? "SC: " : "";
        text << name << dot << (send->preFader ? "Pre" : "Post");
        if (!send->enabled)
            text << dot << "Off";
        if (automated)
            text << dot << "Read";
        label.setText(text, juce::dontSendNotification);
        label.setTooltip(text);
        level.setTitle("Send to " + name);
    } catch (...) {
        level.setEnabled(false);
    }
}

bool Mixer::SendControl::beginGesture()
{
    const Send* send = shell.currentSong().findSend(trackId, sendId);
    if (send == nullptr || !canEdit())
        return false;
    gestureBaseline = *send;
    gestureContext = shell.mixerSession().beginEdit();
    return true;
}

bool Mixer::SendControl::isCurrent() const
{
    if (!gestureBaseline || !gestureContext || !shell.mixerSession().isCurrent(*gestureContext) || !canEdit())
        return false;
    const Send* send = shell.currentSong().findSend(trackId, sendId);
    // The whole send is compared, so switching it to pre-fader elsewhere ends the gesture just as
    // a new gain does.
    return send != nullptr && *send == *gestureBaseline;
}

void Mixer::SendControl::preview()
{
    if (isCurrent()) {
        shell.runGuarded(
            [&] { shell.mixerEngine().setSendPreview(trackId, sendId, static_cast<float>(level.getValue())); });
        return;
    }
    abandonGesture();
    mixer.deferRefresh();
}

void Mixer::SendControl::finishGesture()
{
    if (!isCurrent()) {
        abandonGesture();
        mixer.deferRefresh();
        return;
    }
    // Local copies, because a sync() during the calls below could abandon the gesture, clear both
    // fields and move the slider.
    const Send base = *gestureBaseline;
    const EditContext context = *gestureContext;
    const auto value = static_cast<float>(level.getValue());
    shell.runGuarded([&] {
        auto& engine = shell.mixerEngine();
        if (!shell.commitPluginEdits())
            throw std::runtime_error("Apply plug-in edits before changing a send.");
        DocumentSession& session = shell.mixerSession();
        // Committing plug-in edits can change the session, so the gesture is checked again; on
        // this return nothing is committed and abandonGesture() below restores the gain.
        if (!session.isCurrent(context) || !canEdit())
            return;
        Song copy = session.document();
        Send edited = base;
        edited.gain = value;
        editTrackSend(copy, trackId, base, edited);
        session.commit(std::move(copy), context, {});
        // The new gain goes in before the preview is lifted, so that the engine does not fall back
        // to the old level.
        engine.setSendGain(trackId, sendId, value);
        engine.setSendPreview(trackId, sendId, std::nullopt);
        shell.mixerUpdateEngine();
    });
    abandonGesture();
    mixer.deferRefresh();
}

void Mixer::SendControl::abandonGesture()
{
    if (!gestureBaseline)
        return;
    try {
        auto& engine = shell.mixerEngine();
        if (const Send* send = shell.currentSong().findSend(trackId, sendId))
            engine.setSendGain(trackId, sendId, send->gain);
        engine.setSendPreview(trackId, sendId, std::nullopt);
    } catch (...) {
        // Putting the engine back never reports: a send that is gone leaves it as it is.
    }
    // Cleared after the try block, so an engine failure cannot leave a gesture open.
    gestureBaseline.reset();
    gestureContext.reset();
}

void Mixer::SendControl::panelHidden()
{
    if (!gestureBaseline && !dragging)
        return;
    abandonGesture();
    // A drag end that arrives later finds no baseline, so finishGesture() commits nothing.
    dragging = false;
    mixer.deferRefresh();
}

bool Mixer::SendControl::isInteracting() const
{
    return dragging || gestureBaseline.has_value() || level.isMouseButtonDown();
}

void Mixer::SendControl::resized()
{
    auto area = getLocalBounds();
    // Each part takes at most what is left: at height 40 the label gets 23, the gap 2 and the
    // slider 15.
    label.setBounds(area.removeFromTop(std::min(23, area.getHeight())));
    area.removeFromTop(std::min(2, area.getHeight()));
    level.setBounds(area.removeFromTop(std::min(26, area.getHeight())));
}

} // namespace velmora::desktop
