#include "desktop/takes/windows/take_editor_panel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "desktop/takes/comps/comp_draft_editing.h"
#include "recording_store/state/recording_state_error.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

constexpr const char* groupTip =
    "Changing the recording discards this group's unapplied draft. Apply first to keep it.";
constexpr int nameColumn = 160;
constexpr int rightMargin = 12;
constexpr int laneTop = 64;
constexpr int laneHeight = 40;

juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

std::string unitWords(const RecordingGroup& group)
{
    return group.kind == RecordingGroupKind::audio ? " source frames" : " musical ticks";
}

} // namespace

RecordingTakeEditorPanel::RecordingTakeEditorPanel(RecordingState document,
                                                   std::function<void(const RecordingComp&)> apply,
                                                   std::function<void()> reload, std::function<void()> close,
                                                   TrackNames names, TakeAction audition, TakeQuery auditioning)
    : applyComp(std::move(apply)),
      reloadChoices(std::move(reload)),
      closeEditor(std::move(close)),
      auditionTake(std::move(audition)),
      isAuditioningTake(std::move(auditioning))
{
    applyThemeColours(theme);
    theme.setColour(juce::ListBox::backgroundColourId, themeColour(0));
    theme.setColour(juce::AlertWindow::backgroundColourId, themeColour(1));
    theme.setColour(juce::AlertWindow::textColourId, themeColour(5));
    theme.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setLookAndFeel(&theme);
    canvas = std::make_unique<TakeCanvas>(*this);
    setName("Take Lanes & Comp");
    setSize(800, 560);
    setWantsKeyboardFocus(true);

    recordingLabel.setText("Recording", juce::dontSendNotification);
    hintLabel.setText("Click a take name for its available range, or drag a phrase. Linked destinations change "
                      "together. Use the fields below for exact choices. Apply commits one Undo edit and keeps "
                      "originals.",
                      juce::dontSendNotification);
    fromLabel.setText("From", juce::dontSendNotification);
    toLabel.setText("to", juce::dontSendNotification);
    crossfadeLabel.setText("Crossfade (ms)", juce::dontSendNotification);
    for (juce::Label* label : {&hintLabel, &summaryLabel, &statusLabel}) {
        label->setJustificationType(juce::Justification::topLeft);
        label->setMinimumHorizontalScale(1.0f);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &recordingLabel,   &groupChooser, &reloadButton,   &hintLabel,      &summaryLabel,   &statusLabel,
             &laneViewport,     &passChooser,  &auditionButton, &fromLabel,      &startField,     &toLabel,
             &endField,         &unitsChooser, &chooseButton,   &crossfadeLabel, &crossfadeField, &curveChooser,
             &crossfadesButton, &applyButton,  &closeButton})
        addAndMakeVisible(c);
    laneViewport.setViewedComponent(canvas.get(), false);
    laneViewport.setScrollBarsShown(true, false);

    const auto name = [](juce::Component& c, const juce::String& id, const juce::String& title,
                         const juce::String& tip = {}) {
        c.setComponentID(id);
        c.setName(title);
        c.setTitle(title);
        if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*>(&c); tooltip && tip.isNotEmpty())
            tooltip->setTooltip(tip);
    };
    name(groupChooser, "takeEditor.group", "Recorded take group", groupTip);
    name(reloadButton, "takeEditor.reload", "Reload project choices",
         "Discard the unapplied draft and reload the current project's choices.");
    name(summaryLabel, "takeEditor.summary", "Recorded group and draft summary");
    name(statusLabel, "takeEditor.status", "Comp editor status");
    name(passChooser, "takeEditor.pass", "Pass for selected phrase, or explicit silence",
         "Choose the recorded pass for the selected phrase, or explicit silence.");
    name(auditionButton, "takeEditor.audition", "Audition selected original take",
         "Hear the selected original through its track without changing the project or the comp draft. Stop "
         "Preview returns to the prior playhead.");
    name(startField, "takeEditor.start", "Phrase start relative to recording");
    name(endField, "takeEditor.end", "Exclusive phrase end relative to recording");
    name(unitsChooser, "takeEditor.units", "Phrase position units",
         "Choose the units in which the phrase start and end are shown and typed.");
    name(chooseButton, "takeEditor.choose", "Choose pass for phrase",
         "Change only the private draft. Silence is explicit; unavailable input cannot be selected as a recorded "
         "pass.");
    name(crossfadeField, "takeEditor.crossfade", "Crossfade duration in milliseconds",
         "0 to 1000 milliseconds. Zero removes crossfades; a fade must fit its neighbouring source phrases.");
    name(curveChooser, "takeEditor.curve", "Comp crossfade curve",
         "Choose the curve of the crossfades at the seams between phrases.");
    name(crossfadesButton, "takeEditor.crossfades", "Set audio comp crossfades",
         "Set this crossfade length and curve at every seam of the private draft.");
    name(applyButton, "takeEditor.apply", "Apply comp to project",
         "Prepare and archive this draft, then apply the complete comp with one Undo. Ctrl+Enter also applies.");
    name(closeButton, "takeEditor.close", "Close take editor or cancel processing",
         "Close the take editor, or cancel the comp being prepared.");
    canvas->setComponentID("takeEditor.lanes");
    crossfadeField.setText("5", false);
    curveChooser.addItemList({"Linear", "Equal power", "Slow", "Fast"}, 1);
    curveChooser.setSelectedId(1, juce::dontSendNotification);

    groupChooser.onChange = [this] { loadSelectedGroup(); };
    passChooser.onChange = [this] {
        noteFieldEdit();
        updateAuditionButton();
    };
    unitsChooser.onChange = [this] { changePositionUnits(); };
    curveChooser.onChange = [this] { noteFieldEdit(); };
    for (juce::TextEditor* field : {&startField, &endField, &crossfadeField}) {
        field->onTextChange = [this] { noteFieldEdit(); };
        field->onEscapeKey = [this] {
            if (closeEditor)
                guarded(closeEditor);
        };
    }
    startField.onReturnKey = endField.onReturnKey = [this] { choosePhrase(); };
    crossfadeField.onReturnKey = [this] { setCrossfades(); };
    chooseButton.onClick = [this] { choosePhrase(); };
    crossfadesButton.onClick = [this] { setCrossfades(); };
    applyButton.onClick = [this] { applyDraft(); };
    reloadButton.onClick = [this] {
        if (reloadChoices)
            guarded(reloadChoices);
    };
    closeButton.onClick = [this] {
        if (closeEditor)
            guarded(closeEditor);
    };
    auditionButton.onClick = [this] { toggleAudition(); };

    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &groupChooser, &reloadButton, canvas.get(), &passChooser, &auditionButton, &unitsChooser, &startField,
             &endField, &chooseButton, &crossfadeField, &curveChooser, &crossfadesButton, &applyButton, &closeButton})
        c->setExplicitFocusOrder(order++);
    setRecordingState(std::move(document), std::move(names));
}

RecordingTakeEditorPanel::~RecordingTakeEditorPanel()
{
    laneViewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

const RecordingGroup* RecordingTakeEditorPanel::currentGroup() const
{
    if (selectedGroupId < 1 || static_cast<std::size_t>(selectedGroupId) > state.groups.size())
        return nullptr;
    return &state.groups[static_cast<std::size_t>(selectedGroupId - 1)];
}

bool RecordingTakeEditorPanel::editable() const
{
    return currentGroup() != nullptr && !draftComp.id.empty() && !busy && !projectChanged;
}

void RecordingTakeEditorPanel::guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        showMessage(failure.what());
    }
}

void RecordingTakeEditorPanel::setRecordingState(RecordingState document, TrackNames names)
{
    const RecordingGroup* loaded = currentGroup();
    const std::string loadedId = loaded != nullptr ? loaded->id : std::string();
    std::set<std::string> before;
    for (const RecordingGroup& group : state.groups)
        before.insert(group.id);
    state = std::move(document);
    trackNames = std::move(names);
    busy = false;
    projectChanged = false;

    groupChooser.clear(juce::dontSendNotification);
    for (std::size_t i = 0; i < state.groups.size(); ++i) {
        const RecordingGroup& group = state.groups[i];
        juce::StringArray destinations;
        for (const std::string& track : group.destinationTrackIds) {
            const auto found = trackNames.find(track);
            destinations.add(text(found != trackNames.end() ? found->second : track));
        }
        groupChooser.addItem(destinations.joinIntoString(", ") + " | " + juce::String(group.passes.size())
                                 + (group.passes.size() == 1 ? " pass | " : " passes | ") + text(group.name),
                             static_cast<int>(i) + 1);
    }
    int chosen = 0;
    if (!before.empty()) {
        for (std::size_t i = 0; i < state.groups.size() && chosen == 0; ++i)
            if (before.count(state.groups[i].id) == 0)
                chosen = static_cast<int>(i) + 1;
    } else if (loadedId.empty()) {
        // The newest recording: names "Recording " followed by a sortable time.
        std::string newest;
        for (std::size_t i = 0; i < state.groups.size(); ++i) {
            const std::string& n = state.groups[i].name;
            if (n.size() >= 33 && n.rfind("Recording ", 0) == 0 && (chosen == 0 || n.substr(10, 23) > newest)) {
                newest = n.substr(10, 23);
                chosen = static_cast<int>(i) + 1;
            }
        }
    }
    for (std::size_t i = 0; i < state.groups.size() && chosen == 0 && !loadedId.empty(); ++i)
        if (state.groups[i].id == loadedId)
            chosen = static_cast<int>(i) + 1;
    if (chosen == 0 && !state.groups.empty())
        chosen = 1;
    groupChooser.setSelectedId(chosen, juce::dontSendNotification);
    statusLabel.setText({}, juce::dontSendNotification);
    loadSelectedGroup();
}

void RecordingTakeEditorPanel::loadSelectedGroup()
{
    if (busy || projectChanged) {
        groupChooser.setSelectedId(selectedGroupId, juce::dontSendNotification);
        return;
    }
    selectedGroupId = groupChooser.getSelectedId();
    loadedComp = {};
    draftComp = {};
    passChooser.clear(juce::dontSendNotification);
    unitsChooser.clear(juce::dontSendNotification);
    phraseStart = phraseEnd = 0;
    crossfadeField.setText("5", false);
    curveChooser.setSelectedId(1, juce::dontSendNotification);
    groupChooser.setTooltip(groupChooser.getText() + "\n" + groupTip);
    if (const RecordingGroup* group = currentGroup()) {
        const std::string compId = group->activeCompId.value_or(group->compIds.empty() ? "" : group->compIds[0]);
        for (const RecordingComp& comp : state.comps)
            if (!compId.empty() && comp.id == compId) {
                draftComp = loadedComp = comp;
                phraseEnd = group->length;
            }
        std::vector<std::uint64_t> available;
        for (std::size_t i = 0; i < group->passes.size(); ++i) {
            const std::uint64_t length = passAvailableLength(state, *group, group->passes[i].id);
            available.push_back(length);
            const juce::String suffix = length == 0 ? " (input missing)" : (length < group->length ? " (partial)" : "");
            passChooser.addItem(text(group->passes[i].name) + suffix, static_cast<int>(i) + 1);
            passChooser.setItemEnabled(static_cast<int>(i) + 1, length > 0);
        }
        passChooser.addItem("Silence", static_cast<int>(group->passes.size()) + 1);
        int pass = 0;
        if (!draftComp.segments.empty()) {
            const auto& first = draftComp.segments.front().passId;
            const bool same = first
                && std::all_of(draftComp.segments.begin(), draftComp.segments.end(),
                               [&](const RecordingCompSegment& s) { return s.passId == first; });
            for (std::size_t i = 0; same && i < group->passes.size(); ++i)
                if (group->passes[i].id == *first && available[i] > 0)
                    pass = static_cast<int>(i) + 1;
        }
        for (std::size_t i = group->passes.size(); pass == 0 && i > 0; --i)
            if (available[i - 1] > 0)
                pass = static_cast<int>(i);
        if (pass > 0) {
            passChooser.setSelectedId(pass, juce::dontSendNotification);
            phraseEnd = available[static_cast<std::size_t>(pass - 1)];
        }
        const bool audio = group->kind == RecordingGroupKind::audio;
        unitsChooser.addItem(audio ? "Seconds" : "Quarter notes", 1);
        unitsChooser.addItem(audio ? "Source frames" : "Musical ticks", 2);
        unitsChooser.setSelectedId(1, juce::dontSendNotification);
    }
    refreshPhraseFields();
    fieldsEdited = false;
    loadedPassId = passChooser.getSelectedId();
    loadedCrossfadeText = crossfadeField.getText().toStdString();
    loadedCurveId = curveChooser.getSelectedId();
    refreshSummary();
    resized();
}

void RecordingTakeEditorPanel::openGroup(const std::string& groupId)
{
    if (groupId.empty() || busy || projectChanged)
        return;
    for (std::size_t i = 0; i < state.groups.size(); ++i) {
        if (state.groups[i].id != groupId)
            continue;
        if (static_cast<int>(i) + 1 == selectedGroupId)
            return;
        if (hasUnappliedEdits()) {
            showMessage("Apply this draft or reload project choices before opening another recording.");
            return;
        }
        groupChooser.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
        loadSelectedGroup();
        return;
    }
}

bool RecordingTakeEditorPanel::hasUnappliedEdits() const
{
    return draftComp != loadedComp || fieldsEdited || startField.getText().toStdString() != loadedStartText
        || endField.getText().toStdString() != loadedEndText || passChooser.getSelectedId() != loadedPassId
        || crossfadeField.getText().toStdString() != loadedCrossfadeText
        || curveChooser.getSelectedId() != loadedCurveId;
}

void RecordingTakeEditorPanel::noteFieldEdit()
{
    if (startField.getText().toStdString() != loadedStartText || endField.getText().toStdString() != loadedEndText
        || passChooser.getSelectedId() != loadedPassId || crossfadeField.getText().toStdString() != loadedCrossfadeText
        || curveChooser.getSelectedId() != loadedCurveId)
        fieldsEdited = true;
}

double RecordingTakeEditorPanel::scaleFor(int unitsId) const
{
    const RecordingGroup* group = currentGroup();
    if (unitsId == 2 || group == nullptr)
        return 1.0;
    return group->kind == RecordingGroupKind::midi ? 960.0 : static_cast<double>(group->sampleRate);
}

void RecordingTakeEditorPanel::choosePhrase()
{
    const RecordingGroup* group = currentGroup();
    if (busy || projectChanged || draftComp.id.empty() || group == nullptr)
        return;
    guarded([&] {
        const double scale = scaleFor(unitsChooser.getSelectedId());
        const std::string startText = startField.getText().toStdString();
        const std::string endText = endField.getText().toStdString();
        const std::uint64_t start =
            startText == loadedStartText ? phraseStart : parsePhrasePosition(startText, *group, scale);
        const std::uint64_t end = endText == loadedEndText ? phraseEnd : parsePhrasePosition(endText, *group, scale);
        const int index = passChooser.getSelectedItemIndex();
        std::optional<std::string> pass;
        if (index >= 0 && static_cast<std::size_t>(index) < group->passes.size())
            pass = group->passes[static_cast<std::size_t>(index)].id;
        else if (index < 0 || static_cast<std::size_t>(index) != group->passes.size())
            throw RecordingStateError("Choose a pass or explicit silence for this phrase.");
        draftComp = assignCompPhrase(state, draftComp, start, end, pass, [] { return newTakeEditIdentity(); });
        phraseStart = start;
        phraseEnd = end;
        statusLabel.setText({}, juce::dontSendNotification);
        refreshPhraseFields();
        refreshSummary();
    });
}

void RecordingTakeEditorPanel::changePositionUnits()
{
    if (busy || projectChanged) {
        unitsChooser.setSelectedId(positionUnitsId, juce::dontSendNotification);
        return;
    }
    const RecordingGroup* group = currentGroup();
    if (group == nullptr || draftComp.id.empty()) {
        refreshPhraseFields();
        return;
    }
    try {
        const std::string startText = startField.getText().toStdString();
        const std::string endText = endField.getText().toStdString();
        if (startText != loadedStartText || endText != loadedEndText)
            fieldsEdited = true;
        const double scale = scaleFor(positionUnitsId);
        const std::uint64_t start =
            startText == loadedStartText ? phraseStart : parsePhrasePosition(startText, *group, scale);
        const std::uint64_t end = endText == loadedEndText ? phraseEnd : parsePhrasePosition(endText, *group, scale);
        phraseStart = start;
        phraseEnd = end;
        refreshPhraseFields();
    } catch (const std::exception& failure) {
        unitsChooser.setSelectedId(positionUnitsId, juce::dontSendNotification);
        showMessage(failure.what());
    }
}

void RecordingTakeEditorPanel::refreshPhraseFields()
{
    const RecordingGroup* group = currentGroup();
    if (group == nullptr || draftComp.id.empty()) {
        loadedStartText.clear();
        loadedEndText.clear();
        startField.setText({}, false);
        endField.setText({}, false);
        // No resolved position to show: say what the field is for, not a previous group's range.
        startField.setTooltip("Start of the selected phrase, relative to the recording.");
        endField.setTooltip("Exclusive end of the selected phrase, relative to the recording.");
        return;
    }
    positionUnitsId = unitsChooser.getSelectedId();
    const double scale = scaleFor(positionUnitsId);
    loadedStartText = formatPhrasePosition(phraseStart, scale);
    loadedEndText = formatPhrasePosition(phraseEnd, scale);
    startField.setText(text(loadedStartText), false);
    endField.setText(text(loadedEndText), false);
    startField.setTooltip("Resolved start: " + juce::String(phraseStart) + text(unitWords(*group)));
    endField.setTooltip("Exclusive end: " + juce::String(phraseEnd) + text(unitWords(*group)));
}

void RecordingTakeEditorPanel::setCrossfades()
{
    const RecordingGroup* group = currentGroup();
    if (busy || projectChanged || draftComp.id.empty() || group == nullptr || group->kind == RecordingGroupKind::midi)
        return;
    guarded([&] {
        const double ms = parseNonNegativeNumber(crossfadeField.getText().toStdString());
        if (ms > 1000.0)
            throw RecordingStateError("Enter a crossfade from 0 to 1000 milliseconds.");
        const double frames = std::round(static_cast<double>(group->sampleRate) * ms / 1000.0);
        if (frames == 1.0)
            throw RecordingStateError("Use zero or a crossfade of at least two source frames.");
        const int curve = curveChooser.getSelectedId() - 1;
        if (curve < 0 || curve > 3)
            throw RecordingStateError("Choose a crossfade curve.");
        draftComp = setCompCrossfades(state, draftComp, static_cast<std::uint64_t>(frames), curve,
                                      [] { return newTakeEditIdentity(); });
        statusLabel.setText({}, juce::dontSendNotification);
        refreshSummary();
    });
}

void RecordingTakeEditorPanel::applyDraft()
{
    if (!applyButton.isEnabled() || !applyComp)
        return;
    const RecordingComp draft = draftComp;
    guarded([&] { applyComp(draft); });
}

void RecordingTakeEditorPanel::toggleAudition()
{
    const RecordingGroup* group = currentGroup();
    const int index = passChooser.getSelectedItemIndex();
    if (busy || projectChanged || !editingAllowed || !auditionTake || group == nullptr || index < 0
        || static_cast<std::size_t>(index) >= group->passes.size())
        return;
    guarded([&] { auditionTake(group->id, group->passes[static_cast<std::size_t>(index)].id); });
    updateAuditionButton();
}

void RecordingTakeEditorPanel::updateAuditionButton()
{
    const RecordingGroup* group = currentGroup();
    const int index = passChooser.getSelectedItemIndex();
    bool available = false, playing = false;
    if (group != nullptr && index >= 0 && static_cast<std::size_t>(index) < group->passes.size()) {
        const std::string& pass = group->passes[static_cast<std::size_t>(index)].id;
        available = passAvailableLength(state, *group, pass) > 0;
        playing = available && isAuditioningTake && isAuditioningTake(group->id, pass);
    }
    auditionButton.setEnabled(auditionTake && available && editingAllowed && !busy && !projectChanged);
    auditionButton.setToggleState(playing, juce::dontSendNotification);
    auditionButton.setButtonText(playing ? "Stop Preview" : "Audition take");
}

void RecordingTakeEditorPanel::refreshSummary()
{
    const RecordingGroup* group = currentGroup();
    const bool canEdit = editable();
    for (juce::Component* c : std::initializer_list<juce::Component*>{&passChooser, &startField, &endField,
                                                                      &unitsChooser, &chooseButton, canvas.get()})
        c->setEnabled(canEdit);
    const bool audio = group != nullptr && group->kind == RecordingGroupKind::audio;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&crossfadeField, &curveChooser, &crossfadesButton})
        c->setEnabled(canEdit && audio);
    groupChooser.setEnabled(!busy && !projectChanged && !state.groups.empty());
    reloadButton.setEnabled(!busy);
    applyButton.setEnabled(canEdit && !(draftComp == loadedComp && group->activeCompId));
    closeButton.setButtonText(busy ? "Cancel processing" : "Close");

    juce::String summary, phrases;
    if (group != nullptr && !draftComp.id.empty()) {
        summary = juce::String(group->passes.size()) + " passes | " + juce::String(group->destinationTrackIds.size())
            + " linked tracks | " + juce::String(draftComp.segments.size()) + " phrases";
        if (busy)
            summary += " | preparing comp";
        else if (projectChanged)
            summary += " | project changed";
        else if (group->activeCompId)
            summary += draftComp == loadedComp ? " | current choice" : " | draft, Apply to hear";
        else
            summary += " | retained take, Apply to hear";
        juce::StringArray entries;
        for (const RecordingCompSegment& segment : draftComp.segments) {
            juce::String entry = text(segmentLabel(*group, segment.passId)) + ": " + juce::String(segment.start)
                + " to " + juce::String(segment.end) + text(unitWords(*group));
            if (segment.passId)
                entry += ", source offset " + juce::String(segment.sourceStart);
            entries.add(entry);
        }
        phrases = entries.joinIntoString(". ");
    } else {
        summary = group != nullptr ? "This group has no common playable range. Its originals remain retained for "
                                     "recovery; missing input is not silence."
                                   : "No take groups yet. Arm a track and record. Enable the main Loop button for "
                                     "multiple takes.";
        phrases = "No comp phrase choices.";
    }
    summaryLabel.setText(summary, juce::dontSendNotification);
    summaryLabel.setTooltip(group != nullptr && !draftComp.id.empty() ? phrases : summary);
    canvas->setDescription(phrases);
    updateAuditionButton();
    canvas->repaint();
}

void RecordingTakeEditorPanel::setStatus(bool isBusy, const std::string& message)
{
    busy = isBusy;
    showMessage(message);
    refreshSummary();
}

void RecordingTakeEditorPanel::showMessage(const std::string& message)
{
    statusLabel.setText(text(message), juce::dontSendNotification);
    statusLabel.setTooltip(text(message));
}

void RecordingTakeEditorPanel::markProjectChanged(const std::string& message)
{
    projectChanged = true;
    showMessage(message.empty() ? "The project changed. Reload project choices before applying this draft." : message);
    refreshSummary();
}

bool RecordingTakeEditorPanel::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey) {
        if (closeEditor)
            guarded(closeEditor);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isCtrlDown()) {
        applyDraft();
        return true;
    }
    return false;
}

void RecordingTakeEditorPanel::resized()
{
    auto area = getLocalBounds().reduced(12);
    area.setSize(std::max(area.getWidth(), 0), std::max(area.getHeight(), 0));
    const auto top = [&area](int h) { return area.removeFromTop(std::min(h, area.getHeight())); };
    auto row = top(28);
    recordingLabel.setBounds(row.removeFromLeft(std::min(70, row.getWidth())));
    reloadButton.setBounds(row.removeFromRight(std::min(172, row.getWidth())));
    row.removeFromRight(std::min(8, row.getWidth()));
    groupChooser.setBounds(row);
    top(8);
    hintLabel.setBounds(top(42));
    summaryLabel.setBounds(top(28));
    auto block = area.removeFromBottom(std::min(168, area.getHeight()));
    laneViewport.setBounds(area.withTrimmedBottom(std::min(8, area.getHeight())));

    auto buttons = block.removeFromBottom(std::min(30, block.getHeight()));
    applyButton.setBounds(buttons.removeFromRight(std::min(112, buttons.getWidth())));
    buttons.removeFromRight(std::min(8, buttons.getWidth()));
    closeButton.setBounds(buttons.removeFromRight(std::min(150, buttons.getWidth())));
    const auto take = [&block](int h) { return block.removeFromTop(std::min(h, block.getHeight())); };
    const auto left = [](juce::Rectangle<int>& r, int w) { return r.removeFromLeft(std::min(w, r.getWidth())); };
    row = take(28);
    passChooser.setBounds(left(row, 180));
    left(row, 8);
    unitsChooser.setBounds(left(row, 130));
    left(row, 8);
    auditionButton.setBounds(left(row, 130));
    take(5);
    row = take(28);
    fromLabel.setBounds(left(row, 40));
    chooseButton.setBounds(row.removeFromRight(std::min(120, row.getWidth())));
    row.removeFromRight(std::min(8, row.getWidth()));
    const int space = row.getWidth();
    const int startWidth = std::min(std::max((space - 34) / 2, 90), space);
    startField.setBounds(left(row, startWidth));
    toLabel.setBounds(left(row, 34));
    endField.setBounds(row);
    take(5);
    row = take(28);
    crossfadeLabel.setBounds(left(row, 112));
    crossfadeField.setBounds(left(row, 76));
    left(row, 8);
    curveChooser.setBounds(left(row, 132));
    left(row, 8);
    crossfadesButton.setBounds(left(row, 132));
    statusLabel.setBounds(block.reduced(0, std::min(4, block.getHeight() / 2)));

    const RecordingGroup* group = currentGroup();
    const int passes = group != nullptr ? static_cast<int>(group->passes.size()) : 0;
    const int width = std::max(laneViewport.getWidth() - laneViewport.getScrollBarThickness(), 1);
    canvas->setSize(width, std::max(laneViewport.getHeight(), laneHeight * passes + 72));
}

// ---- The lane canvas ----

RecordingTakeEditorPanel::TakeCanvas::TakeCanvas(RecordingTakeEditorPanel& owner) : panel(owner)
{
    setName("Recorded take lanes and current comp choices");
    setHelpText("Use the Pass selector, phrase fields and Choose phrase button for the same edits with the keyboard. "
                "The summary lists exact source frames or musical ticks.");
    setDescription("No comp phrase choices.");
    setWantsKeyboardFocus(true);
}

double RecordingTakeEditorPanel::TakeCanvas::xOf(std::uint64_t position, std::uint64_t length) const
{
    return nameColumn
        + static_cast<double>(position) * (getWidth() - nameColumn - rightMargin)
        / static_cast<double>(std::max<std::uint64_t>(length, 1));
}

double RecordingTakeEditorPanel::TakeCanvas::fractionAt(int x) const
{
    return std::clamp(static_cast<double>(x - nameColumn) / std::max(getWidth() - nameColumn - rightMargin, 1), 0.0,
                      1.0);
}

void RecordingTakeEditorPanel::TakeCanvas::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(0));
    const RecordingGroup* group = panel.currentGroup();
    if (group == nullptr || panel.draftComp.id.empty() || group->length == 0)
        return;
    const std::uint64_t length = group->length;
    const int width = getWidth();
    g.setFont(12.0f);
    g.setColour(themeColour(5));
    g.drawFittedText("COMP DRAFT", 10, 8, 146, 30, juce::Justification::centredLeft, 1);
    for (const RecordingCompSegment& segment : panel.draftComp.segments) {
        const double x0 = xOf(segment.start, length);
        const double w = std::max(xOf(segment.end, length) - x0, 1.0);
        g.setColour(themeColour(segment.passId ? 10 : 1));
        g.fillRoundedRectangle(static_cast<float>(x0), 8.0f, static_cast<float>(w), 30.0f, 3.0f);
        g.setColour(themeColour(5));
        g.drawFittedText(text(segmentLabel(*group, segment.passId)), static_cast<int>(x0) + 5, 8,
                         std::max(static_cast<int>(w) - 10, 0), 30, juce::Justification::centredLeft, 1);
    }
    for (std::size_t i = 0; i < group->passes.size(); ++i) {
        const RecordingPass& pass = group->passes[i];
        const std::uint64_t available = passAvailableLength(panel.state, *group, pass.id);
        const int top = laneTop + laneHeight * static_cast<int>(i);
        g.setColour(themeColour(i % 2 == 0 ? 1 : 0));
        g.fillRect(0, top, width, laneHeight);
        g.setColour(themeColour(5));
        g.drawFittedText(text(pass.name), 10, top + 2, 144, 32, juce::Justification::centredLeft, 1);
        if (available > 0) {
            g.setColour(themeColour(2));
            g.fillRoundedRectangle(static_cast<float>(nameColumn), static_cast<float>(top + 2),
                                   static_cast<float>(std::max(xOf(available, length) - nameColumn, 1.0)), 32.0f, 3.0f);
        }
        for (const RecordingCompSegment& segment : panel.draftComp.segments)
            if (segment.passId && *segment.passId == pass.id) {
                const double x0 = xOf(segment.start, length);
                g.setColour(themeColour(10).withAlpha(0.7f));
                g.fillRoundedRectangle(static_cast<float>(x0), static_cast<float>(top + 2),
                                       static_cast<float>(std::max(xOf(segment.end, length) - x0, 1.0)), 32.0f, 3.0f);
            }
        if (available < length) {
            const int xa = static_cast<int>(xOf(available, length));
            g.setColour(themeColour(6));
            g.drawFittedText(available > 0 ? "Partial pass" : "Missing linked input", xa + 6, top + 2,
                             std::max(width - xa - 12, 0), 32, juce::Justification::centredLeft, 1);
        }
    }
    if (dragging && !dragFromName) {
        const double span = std::max(width - nameColumn - rightMargin, 1);
        const double x0 = nameColumn + std::min(dragStart, dragEnd) * span;
        const double x1 = nameColumn + std::max(dragStart, dragEnd) * span;
        g.setColour(themeColour(11).withAlpha(0.35f));
        g.fillRect(static_cast<float>(x0), static_cast<float>(laneTop + laneHeight * dragLane + 2),
                   static_cast<float>(std::max(x1 - x0, 1.0)), 32.0f);
    }
}

void RecordingTakeEditorPanel::TakeCanvas::mouseDown(const juce::MouseEvent& event)
{
    const RecordingGroup* group = panel.currentGroup();
    const int x = event.getPosition().x, y = event.getPosition().y;
    if (!isEnabled() || y < laneTop + 2 || group == nullptr)
        return;
    dragLane = (y - laneTop - 2) / laneHeight;
    if (dragLane >= static_cast<int>(group->passes.size()))
        return;
    dragFromName = x < nameColumn;
    dragging = true;
    dragStart = dragEnd = fractionAt(x);
    grabKeyboardFocus();
    repaint();
}

void RecordingTakeEditorPanel::TakeCanvas::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging)
        return;
    dragEnd = fractionAt(event.getPosition().x);
    repaint();
}

void RecordingTakeEditorPanel::TakeCanvas::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    const bool whole = dragFromName || std::abs(dragStart - dragEnd) < 0.002;
    const double lo = std::min(dragStart, dragEnd), hi = std::max(dragStart, dragEnd);
    const RecordingGroup* group = panel.currentGroup();
    if (!panel.busy && !panel.projectChanged && group != nullptr && !panel.draftComp.id.empty() && dragLane >= 0
        && dragLane < static_cast<int>(group->passes.size())) {
        const std::uint64_t available =
            passAvailableLength(panel.state, *group, group->passes[static_cast<std::size_t>(dragLane)].id);
        if (available == 0) {
            panel.showMessage("This pass is missing a linked input. Choose an available pass or explicit silence.");
        } else {
            const auto at = [&](double fraction) {
                return std::min(static_cast<std::uint64_t>(std::round(static_cast<double>(group->length) * fraction)),
                                group->length);
            };
            panel.phraseStart = whole ? 0 : at(lo);
            panel.phraseEnd = whole ? available : at(hi);
            panel.passChooser.setSelectedId(dragLane + 1, juce::dontSendNotification);
            panel.refreshPhraseFields();
            panel.choosePhrase();
        }
    }
    repaint();
}

bool RecordingTakeEditorPanel::TakeCanvas::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && dragging) {
        dragging = false;
        repaint();
        return true;
    }
    return panel.keyPressed(key);
}

std::unique_ptr<juce::AccessibilityHandler> RecordingTakeEditorPanel::TakeCanvas::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

} // namespace velmora::desktop
