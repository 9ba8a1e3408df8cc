#include "desktop/takes/windows/recording_setup_panel.h"

#include <stdexcept>
#include <utility>

#include "desktop/shell/texts/recording_position.h"
#include "model/timing/meter_map.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

constexpr const char* positionTip =
    "Enter an exact musical position as bar.beat.tick. Bars and beats begin at 1; ticks begin at 0.";

// The take's two-hour check at the rate most interfaces record at.
constexpr double setupCheckRate = 48'000.0;

bool usable(const TimelineLoopRange& range)
{
    return range.start >= 0 && range.start < range.end;
}

} // namespace

std::uint32_t parsePassLimit(const std::string& text)
{
    constexpr const char* refusal = "Choose between 1 and 256 recording passes.";
    const juce::String trimmed = juce::String(text).trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789"))
        throw std::invalid_argument(refusal);
    std::uint64_t value = 0;
    for (const auto c : trimmed) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xffffffffull)
            throw std::invalid_argument(refusal);
    }
    if (value < 1 || value > 256)
        throw std::invalid_argument(refusal);
    return static_cast<std::uint32_t>(value);
}

RecordingSetupPanel::RecordingSetupPanel(const Song& source, RecordingSettings kept, std::uint64_t projectToken,
                                         std::int64_t playheadTick, TimelineLoopRange loopRange,
                                         std::optional<TimelineLoopRange> selected,
                                         std::function<void(const RecordingSettings&)> applied,
                                         std::function<void()> cancelled, bool loopOn)
    : song(source),
      settings(kept),
      token(projectToken),
      startTick(playheadTick),
      loop(loopRange),
      selection(selected),
      onApply(std::move(applied)),
      onCancel(std::move(cancelled))
{
    setLookAndFeel(&theme);
    if (settings.projectToken != token)
        settings.resetForSong(song, token);
    settings.loop = loopOn;
    setSize(600, 414);
    setName("Recording Setup");

    const auto label = [this](juce::Label& l, const juce::String& text, const juce::String& id,
                              const juce::String& title) {
        l.setText(text, juce::dontSendNotification);
        l.setJustificationType(juce::Justification::topLeft);
        l.setComponentID(id);
        if (title.isNotEmpty())
            l.setTitle(title);
        addAndMakeVisible(l);
    };
    label(passLabel, "Maximum passes (1-256)", "recordingSetup.passLabel", "");
    label(punchInLabel, "Punch in: bar.beat.tick", "recordingSetup.punchInLabel", "");
    label(punchOutLabel, "Punch out: exclusive", "recordingSetup.punchOutLabel", "");
    label(loopState, "", "recordingSetup.loopState", "Main Loop state and timeline range");
    label(summary, "", "recordingSetup.summary", "Resolved recording range");
    label(help,
          "The main Loop button controls repeated recording passes. Set the timeline loop, turn Loop on, arm the "
          "tracks, then press Record. Choose a pass limit here for the next loop recording. Punch-out is exclusive; "
          "punch must fit inside an enabled loop.",
          "recordingSetup.help", "");
    label(error, "", "recordingSetup.error", "Recording setup error");

    const auto field = [this](juce::TextEditor& f, const juce::String& id, const juce::String& title,
                              const juce::String& tip, const juce::String& allowed, int length) {
        f.setComponentID(id);
        f.setName(title); // the accessible name assistive clients and the self-checks find it by
        f.setTitle(title);
        f.setTooltip(tip);
        f.setInputRestrictions(length, allowed);
        f.onTextChange = [this] { refreshSummary(); };
        f.onReturnKey = [this] {
            if (applyButton.isEnabled())
                apply();
        };
        f.onEscapeKey = [this] {
            if (onCancel)
                onCancel();
        };
        addAndMakeVisible(f);
    };
    field(passField, "recordingSetup.passes", "Maximum recording passes, 1 through 256",
          "Stop capture after this many passes, up to 256 and within two hours.", "0123456789", 3);
    field(punchInField, "recordingSetup.punchIn", "Punch in, bar beat tick", positionTip, "0123456789. \t", 0);
    field(punchOutField, "recordingSetup.punchOut", "Exclusive punch out, bar beat tick", positionTip, "0123456789. \t",
          0);

    const auto button = [this](juce::Button& b, const juce::String& id, const juce::String& title) {
        b.setComponentID(id);
        b.setName(title);
        b.setTitle(title);
        addAndMakeVisible(b);
    };
    button(punchSwitch, "recordingSetup.punch", "Enable punch recording");
    punchSwitch.setTooltip("Replace only the requested phrase while retaining supported music before and after it.");
    button(useSelection, "recordingSetup.useSelection", "Use timeline selection for punch");
    useSelection.setTooltip("Punch in and out at the start and end of the timeline selection.");
    button(useLoop, "recordingSetup.useLoop", "Use timeline loop for punch");
    useLoop.setTooltip("Punch in and out at the start and end of the timeline loop.");
    button(applyButton, "recordingSetup.apply", "Apply recording setup");
    applyButton.setTooltip("Use these settings for the next recording.");
    button(cancelButton, "recordingSetup.cancel", "Cancel recording setup");
    cancelButton.setTooltip("Close Recording Setup without changing the settings.");

    const MeterMap& meters = song.meterMap();
    passField.setText(juce::String(settings.passLimit), false);
    punchInField.setText(meters.positionText(settings.punchIn), false);
    punchOutField.setText(meters.positionText(settings.punchOut), false);
    punchSwitch.setToggleState(settings.punch, juce::dontSendNotification);
    loopState.setText(juce::String(loopOn ? "Main Loop is on: " : "Main Loop is off. Timeline range: ")
                          + meters.positionText(loop.start) + " to " + meters.positionText(loop.end),
                      juce::dontSendNotification);

    punchSwitch.onClick = [this] { refreshSummary(); };
    useSelection.onClick = [this] {
        if (selection)
            usePunchRange(*selection);
    };
    useLoop.onClick = [this] { usePunchRange(loop); };
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };

    int order = 1;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&passField, &punchSwitch, &punchInField, &punchOutField, &useSelection,
                                                 &useLoop, &applyButton, &cancelButton})
        c->setExplicitFocusOrder(order++);
    refreshSummary();
}

RecordingSetupPanel::~RecordingSetupPanel()
{
    setLookAndFeel(nullptr);
}

RecordingSettings RecordingSetupPanel::readRequest() const
{
    RecordingSettings request = settings;
    request.projectToken = token;
    request.punch = punchSwitch.getToggleState();
    request.passLimit = parsePassLimit(passField.getText().toStdString());
    if (request.punch) {
        request.punchIn = parseRecordingPosition(song, punchInField.getText().toStdString());
        request.punchOut = parseRecordingPosition(song, punchOutField.getText().toStdString());
    }
    const RecordingBounds bounds = resolveRecordingBounds(song, request, token, startTick, loop);
    recordingFrameCount(song, bounds, setupCheckRate);
    return request;
}

void RecordingSetupPanel::refreshSummary()
{
    passField.setEnabled(true);
    punchInField.setEnabled(punchSwitch.getToggleState());
    punchOutField.setEnabled(punchSwitch.getToggleState());
    useSelection.setEnabled(selection.has_value() && usable(*selection));
    useLoop.setEnabled(usable(loop));
    try {
        const RecordingSettings request = readRequest();
        const RecordingBounds bounds = resolveRecordingBounds(song, request, token, startTick, loop);
        const MeterMap& meters = song.meterMap();
        juce::String text =
            "Capture " + meters.positionText(bounds.captureStart) + " to " + meters.positionText(bounds.captureEnd);
        text += request.loop ? " | up to " + juce::String(request.passLimit) + " passes" : juce::String(" | one take");
        summary.setText(text, juce::dontSendNotification);
        error.setText({}, juce::dontSendNotification);
        error.setTooltip({});
        applyButton.setEnabled(true);
    } catch (const std::exception& refusal) {
        summary.setText("Recording setup needs attention.", juce::dontSendNotification);
        error.setText(juce::String::fromUTF8(refusal.what()), juce::dontSendNotification);
        error.setTooltip(juce::String::fromUTF8(refusal.what()));
        applyButton.setEnabled(false);
    }
}

void RecordingSetupPanel::usePunchRange(const TimelineLoopRange& range)
{
    punchSwitch.setToggleState(true, juce::dontSendNotification);
    const MeterMap& meters = song.meterMap();
    punchInField.setText(meters.positionText(range.start), false);
    punchOutField.setText(meters.positionText(range.end), false);
    refreshSummary();
}

void RecordingSetupPanel::apply()
{
    try {
        const RecordingSettings request = readRequest();
        if (onApply)
            onApply(request);
    } catch (const std::exception& refusal) {
        error.setText(juce::String::fromUTF8(refusal.what()), juce::dontSendNotification);
        error.setTooltip(juce::String::fromUTF8(refusal.what()));
    }
}

void RecordingSetupPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000u | themePaletteColour(1)));
}

bool RecordingSetupPanel::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey) {
        if (onCancel)
            onCancel();
        return true;
    }
    if (key == juce::KeyPress::returnKey && applyButton.isEnabled()) {
        apply();
        return true;
    }
    return false;
}

void RecordingSetupPanel::resized()
{
    auto area = getLocalBounds().reduced(16);
    const auto take = [&area](int height) { return area.removeFromTop(std::min(height, area.getHeight())); };
    auto bottom = area.removeFromBottom(std::min(30, area.getHeight()));
    applyButton.setBounds(bottom.removeFromRight(112));
    bottom.removeFromRight(8);
    cancelButton.setBounds(bottom.removeFromRight(90));
    area.removeFromBottom(std::min(8, area.getHeight()));

    auto row = take(30);
    passField.setBounds(row.removeFromRight(70));
    passLabel.setBounds(row);
    loopState.setBounds(take(30));
    take(8);
    punchSwitch.setBounds(take(28));
    const auto halves = [](juce::Rectangle<int> r, juce::Component& left, juce::Component& right) {
        const int half = r.getWidth() / 2;
        left.setBounds(r.removeFromLeft(half).withTrimmedRight(8));
        right.setBounds(r);
    };
    halves(take(24), punchInLabel, punchOutLabel);
    halves(take(28), punchInField, punchOutField);
    take(8);
    row = take(30);
    useSelection.setBounds(row.removeFromLeft(210));
    row.removeFromLeft(8);
    useLoop.setBounds(row.removeFromLeft(190));
    take(12);
    summary.setBounds(take(42));
    help.setBounds(take(58));
    take(4);
    error.setBounds(area);
}

} // namespace velmora::desktop
