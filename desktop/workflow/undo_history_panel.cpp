/*
 * Shows either the undo or the redo steps of the open document, with buttons that pass one step at
 * a time to the workspace. Everything visible is brought up to date in refresh(), which runs from
 * the constructor, the timer, the history chooser and both sides of a button press. The buttons
 * are set on every refresh, while the list and its texts are rebuilt only when the session's
 * identity or revision differs from the pair last shown. Painting and row queries read the panel's
 * own `labels`, so they don't touch the session.
 */
#include "desktop/workflow/undo_history_panel.h"

#include <algorithm>
#include <initializer_list>

#include "document/document_history.h"
#include "document/document_session.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

constexpr int inset = 12;
constexpr int gap = 8;

} // namespace

UndoHistoryPanel::UndoHistoryPanel(Actions actions_) : actions(std::move(actions_))
{
    setName("Undo History");
    historySelector.addItem("Undo history", 1);
    historySelector.addItem("Redo history", 2);
    historySelector.setTitle("History to inspect");
    historySelector.setComponentID("undo-history.selector");
    historySelector.setTooltip("Choose whether the list shows the undo history or the redo history.");
    historySelector.setSelectedId(1, juce::dontSendNotification);
    historySelector.onChange = [this] {
        // No revision equals -1, so this forces refresh() past its early return. The document
        // hasn't changed here, only the choice of history, and without the reset the old rows
        // would stay.
        shownRevision = -1;
        refresh();
    };
    countLabel.setFont(juce::Font(14.0f));
    countLabel.setComponentID("undo-history.count");
    emptyLabel.setJustificationType(juce::Justification::centred);
    // This label lies on top of the list, so it lets clicks through.
    emptyLabel.setInterceptsMouseClicks(false, false);
    emptyLabel.setComponentID("undo-history.empty");
    budgetLabel.setFont(juce::Font(12.0f));
    budgetLabel.setJustificationType(juce::Justification::topLeft);
    budgetLabel.setComponentID("undo-history.budget");
    for (auto* label : {&countLabel, &emptyLabel, &budgetLabel})
        setThemeColour(*label, juce::Label::textColourId, 5);
    historyList.setModel(this);
    historyList.setRowHeight(30);
    historyList.setTitle("Undo history, newest edit first");
    historyList.setComponentID("undo-history.list");
    historyList.setTooltip("The edits that Undo or Redo would act on, next one first.");
    undoButton.setComponentID("undo-history.undo");
    redoButton.setComponentID("undo-history.redo");
    undoButton.onClick = [this] { press(false); };
    redoButton.onClick = [this] { press(true); };

    addAndMakeVisible(historySelector);
    addAndMakeVisible(countLabel);
    addAndMakeVisible(historyList);
    addAndMakeVisible(emptyLabel);
    addAndMakeVisible(budgetLabel);
    addAndMakeVisible(undoButton);
    addAndMakeVisible(redoButton);
    // Tab goes from the history chooser through the list to the buttons, as they read.
    int focusOrder = 0;
    // JUCE reads an explicit order of 0 as "none set", so the counter is raised before use and the
    // four controls get 1 to 4.
    for (juce::Component* control :
         std::initializer_list<juce::Component*>{&historySelector, &historyList, &undoButton, &redoButton})
        control->setExplicitFocusOrder(++focusOrder);
    // Setting the size runs resized() at once, which is why it comes after the children have been
    // added.
    setSize(500, 460);
    refresh();
    startTimerHz(5);
}

UndoHistoryPanel::~UndoHistoryPanel()
{
    // Both callbacks into this object end before its members go. `labels` is declared after
    // `historyList` and so is destroyed first; a list still attached to this model could ask for
    // rows that no longer exist.
    stopTimer();
    historyList.setModel(nullptr);
}

void UndoHistoryPanel::press(bool redo)
{
    // The state may have moved on since the button was last drawn: a job started, or
    // the step was undone elsewhere.
    refresh();
    juce::Button& button = redo ? static_cast<juce::Button&>(redoButton) : undoButton;
    // The enabled state was set by the refresh just above, so it already combines the step count
    // with canApply. An empty `apply` makes the press do nothing.
    if (button.isEnabled() && actions.apply)
        actions.apply(redo);
    // Shows the result at once instead of up to 200 ms later on the next tick.
    refresh();
}

void UndoHistoryPanel::timerCallback()
{
    refresh();
}

void UndoHistoryPanel::refresh()
{
    // The session is asked for again on each refresh and the pointer isn't kept, so a project
    // being closed or replaced is noticed here.
    const DocumentSession* session = actions.session ? actions.session() : nullptr;
    const auto setButton = [](juce::TextButton& button, bool enabled, const juce::String& text) {
        button.setEnabled(enabled);
        button.setButtonText(text);
        button.setTooltip(text);
    };
    if (session == nullptr || session->currentSnapshot() == nullptr) {
        setButton(undoButton, false, "Undo");
        setButton(redoButton, false, "Redo");
        // Rows are cleared before updateContent(), because the list calls getNumRows() from there.
        labels.clear();
        historyList.updateContent();
        emptyLabel.setText("No open project.", juce::dontSendNotification);
        emptyLabel.setVisible(true);
        countLabel.setText({}, juce::dontSendNotification);
        // Forgets what was shown, so that the next project opened fills the list even if its
        // revision is the one seen last.
        shownIdentity = 0;
        shownRevision = -1;
        repaint();
        return;
    }
    const auto allowed = [this](bool redo) { return !actions.canApply || actions.canApply(redo); };
    // Joins verb and step name: "Undo" with the label "Confirm audio timing" gives "Undo Confirm
    // audio timing". A step without a label leaves the bare verb.
    const auto buttonText = [](const char* verb, const std::string& label) {
        return label.empty() ? juce::String(verb) : juce::String(verb) + " " + juce::String::fromUTF8(label.c_str());
    };
    // The buttons are set before the revision test below, since canApply can change its answer
    // while the document stays at the same revision.
    setButton(undoButton, session->undoCount() > 0 && allowed(false), buttonText("Undo", session->undoLabel()));
    setButton(redoButton, session->redoCount() > 0 && allowed(true), buttonText("Redo", session->redoLabel()));

    const auto revision = static_cast<std::int64_t>(session->revision());
    // Skipping the rebuild for an unchanged document also keeps the user's selection and scroll
    // position, which the code below resets.
    if (session->identity() == shownIdentity && revision == shownRevision)
        return;
    shownIdentity = session->identity();
    shownRevision = revision;
    const bool redoShown = historySelector.getSelectedId() == 2;
    labels = redoShown ? session->redoHistoryLabels() : session->undoHistoryLabels();
    historyList.setTitle(redoShown ? "Redo history, next edit first" : "Undo history, newest edit first");
    // A row number means another edit once the history has moved, so an old selection would mark
    // the wrong step.
    historyList.deselectAllRows();
    historyList.updateContent();
    // Row 0 is the step the button would act on next. The scroll comes after updateContent() so
    // the list already knows its new row count.
    historyList.scrollToEnsureRowIsOnscreen(0);
    countLabel.setText(juce::String(static_cast<juce::int64>(session->undoCount())) + " undo / "
                           + juce::String(static_cast<juce::int64>(session->redoCount())) + " redo",
                       juce::dontSendNotification);
    // The edit limit is read from maxHistorySteps, but the 256 MiB figure is plain text and must
    // be changed by hand with the budget.
    budgetLabel.setText(juce::String("Up to ") + juce::String(static_cast<int>(maxHistorySteps))
                            + " edits / 256 MiB history budget.\n" + "History clears when this project closes.\n"
                            + historyBudgetMessage(session->trimmedSteps()),
                        juce::dontSendNotification);
    emptyLabel.setText(redoShown ? "No edits to redo. Undo an edit to make it available here."
                                 : "No edits to undo yet. Completed edits appear here.",
                       juce::dontSendNotification);
    emptyLabel.setVisible(labels.empty());
    repaint();
}

int UndoHistoryPanel::getNumRows()
{
    return static_cast<int>(labels.size());
}

void UndoHistoryPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows past the end to fill the visible area, so the range is tested before
    // `labels` is read.
    if (row < 0 || row >= getNumRows())
        return;
    if (selected) {
        g.setColour(themeColour(1).withAlpha(0.1f));
        g.fillRect(0, 0, width, height);
    }
    g.setColour(themeColour(5));
    g.setFont(juce::Font(13.0f));
    g.drawFittedText(rowText(row), 8, 0, width - 16, height, juce::Justification::centredLeft, 1);
}

// Row 0 becomes "1. " and its label. The negative test comes first because the cast would turn -1
// into a huge index.
juce::String UndoHistoryPanel::rowText(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= labels.size())
        return {};
    return juce::String(row + 1) + ". " + juce::String::fromUTF8(labels[static_cast<std::size_t>(row)].c_str());
}

// Gives the label without the number that rowText() adds, and an empty string for a row out of
// range.
juce::String UndoHistoryPanel::getNameForRow(int row)
{
    return row >= 0 && row < getNumRows() ? juce::String::fromUTF8(labels[static_cast<std::size_t>(row)].c_str())
                                          : juce::String();
}

// The painted row is held to a single line, so the tooltip offers the whole label.
juce::String UndoHistoryPanel::getTooltipForRow(int row)
{
    return getNameForRow(row);
}

// Strips are cut from the top and bottom and the list gets what is left. At 500 x 460 the inset
// leaves 476 x 436; taking 36 and 28 from the top, then 30, 8, 66 and 8 from the bottom, leaves a
// list 260 high.
void UndoHistoryPanel::resized()
{
    auto area = getLocalBounds().reduced(inset);
    // Limits each strip to the space that remains and never goes below 0, so a very small panel
    // yields empty bounds rather than negative ones.
    const auto take = [](int wanted, int available) { return std::max(0, std::min(wanted, available)); };
    historySelector.setBounds(area.getX(), area.getY(), take(180, area.getWidth()), take(28, area.getHeight()));
    area.removeFromTop(take(28 + gap, area.getHeight()));
    countLabel.setBounds(area.removeFromTop(take(28, area.getHeight())));
    auto buttons = area.removeFromBottom(take(30, area.getHeight()));
    redoButton.setBounds(buttons.removeFromRight(take(90, buttons.getWidth())));
    buttons.removeFromRight(take(gap, buttons.getWidth()));
    undoButton.setBounds(buttons.removeFromRight(take(90, buttons.getWidth())));
    area.removeFromBottom(take(gap, area.getHeight()));
    budgetLabel.setBounds(area.removeFromBottom(take(66, area.getHeight())));
    area.removeFromBottom(take(gap, area.getHeight()));
    historyList.setBounds(area);
    emptyLabel.setBounds(area.reduced(16));
}

} // namespace velmora::desktop
