/*
 * Shows a running plug-in's editor in a window and saves its changes back to the track once they
 * settle. Listener callbacks do no more than set atomic flags and a time stamp; a timer on the
 * message thread reads these and calls the owner's save functions after a quiet period. Closing
 * the window tries the same commit first, while discarding detaches the listeners and hands back
 * what was dropped. A save or close callback may destroy the window, so the code after such calls
 * works from locals or checks a SafePointer. The plug-in instances are borrowed and must outlive
 * the content.
 */
#include "plugins/live_plugin_editor_window.h"

#include "model/display_texts.h"
#include "theme/theme_state.h"
#include "instruments/editor/studio_editor.h"

#include <exception>

namespace velmora {

namespace {

const char* const liveStatus = "LIVE \xc2\xb7 Changes sound immediately and are saved to this track.";
const char* const waitingStatus = "Changes are live. Velmora will save them when recording or processing finishes.";
const char* const unknownSaveFailure = "The plug-in reported an unknown error while saving. Its last saved settings "
                                       "are kept. Choose File > Save for recovery choices.";

juce::Colour paletteColour(std::size_t index)
{
    // Forces full opacity by setting the alpha byte, whatever the palette entry holds there.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The maker's old synthesizer release whose own editor must not be opened.
bool needsCompatibilityControls(const juce::PluginDescription& description)
{
    return description.name.contains("Velmora Ostra Synth") && description.version == "17.0.0";
}

} // namespace

LivePluginEditorContent::LivePluginEditorContent(juce::AudioPluginInstance& hosted, const PluginState& slot,
                                                 std::function<void()> saveMainState,
                                                 juce::AudioPluginInstance* linkedInstance,
                                                 std::function<void()> requestInputGain,
                                                 std::function<void()> saveLinkedState, std::function<bool()> canSave)
    : canSaveNow(std::move(canSave)),
      instance(hosted),
      saveMain(std::move(saveMainState)),
      saveLinked(std::move(saveLinkedState)),
      linked(linkedInstance)
{
    // Sets up a theme just when no workspace owns one, so opening an editor inside the workspace
    // leaves its theme alone.
    if (!isThemeOwnedByWorkspace())
        initialiseThemeState(ThemeMode::dark, juce::Desktop::getInstance().isDarkModeActive(), false);

    // Listening starts before the editor exists, so changes the plug-in reports while building its
    // editor are already recorded.
    instance.addListener(this);
    if (linked != nullptr)
        linked->addListener(this);
    listening = true;
    try {
        const auto description = instance.getPluginDescription();
        const bool compatibility = needsCompatibilityControls(description);
        std::unique_ptr<juce::Component> editor;
        // For the named release the plug-in's editor code is not called at all. That case and a
        // plug-in that returns no editor both end in the generic parameter editor below.
        if (!compatibility)
            editor.reset(instance.createEditorIfNeeded());
        const bool generic = editor == nullptr;
        if (generic)
            editor = std::make_unique<juce::GenericAudioProcessorEditor>(instance);
        // A stock limiter's own editor also shows its linked input gain, or offers to add it.
        if (auto* studio = dynamic_cast<StudioEditor*>(editor.get()); studio != nullptr && slot.isStockLimiter())
            studio->setLinkedInputGain(linked, std::move(requestInputGain));
        hostedSurface = std::make_unique<HostedEditorSurface>(
            std::move(editor), description, utf8(instrumentDisplayName(slot)), generic, compatibility);

        addAndMakeVisible(*hostedSurface);
        addAndMakeVisible(status);
        status.setFont(juce::Font(12.0f));
        status.setMinimumHorizontalScale(1.0f);
        status.setName("Live editor save status");
        setStatus(juce::String::fromUTF8(liveStatus));
        // Capturing this is sound because the surface that holds the callback is owned by this
        // content.
        hostedSurface->onEditorResized = [this] {
            const auto [width, height] = hostedSurface->preferredContentSize(liveEditorStatusHeight);
            setSize(width, height);
        };
        // Sizing runs the plug-in's own resize code, which may throw like anything above.
        const auto [width, height] = hostedSurface->preferredContentSize(liveEditorStatusHeight);
        setSize(width, height);
        // The content has no parent window yet, so this can colour just the surface and the status
        // line; the window takes its background in its own constructor.
        followTheme();
        startTimer(liveEditorTimerMs);
    } catch (...) {
        // No destructor runs for a content that never finished: the instances must not keep
        // a listener that points into it.
        stopTimer();
        instance.removeListener(this);
        if (linked != nullptr)
            linked->removeListener(this);
        listening = false;
        throw;
    }
}

LivePluginEditorContent::~LivePluginEditorContent()
{
    stopTimer();
    if (listening) {
        instance.removeListener(this);
        if (linked != nullptr)
            linked->removeListener(this);
    }
    // The editor goes after the listeners, so whatever it reports while closing reaches no
    // callback here, and while the borrowed instances must still exist.
    hostedSurface.reset();
}

std::pair<bool, bool> LivePluginEditorContent::detachAndTakeChanges()
{
    stopTimer();
    if (listening) {
        instance.removeListener(this);
        if (linked != nullptr)
            linked->removeListener(this);
        listening = false;
    }
    // Reading and clearing in one step hands the pending changes to the caller, so a later commit
    // finds nothing left to save.
    return {mainChangedFlag.exchange(false), linkedChangedFlag.exchange(false)};
}

void LivePluginEditorContent::setStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
    status.setTooltip(text);
}

void LivePluginEditorContent::followTheme()
{
    // Called on each timer tick, so an unchanged theme has to cost no repaint.
    if (!themeChangedSince(themeWatch))
        return;
    hostedSurface->applyTheme();
    status.setColour(juce::Label::textColourId, paletteColour(6));
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setBackgroundColour(paletteColour(0));
    repaint();
}

void LivePluginEditorContent::paint(juce::Graphics& g)
{
    g.fillAll(paletteColour(0));
    g.setColour(paletteColour(4));
    g.fillRect(0, getHeight() - liveEditorStatusHeight, getWidth(), 1);
}

void LivePluginEditorContent::resized()
{
    auto area = getLocalBounds();
    // A window lower than the status band gives the band its whole height and the surface none.
    // The label keeps 12 pixels free on each side, so a width of 420 leaves it 396.
    const auto band = area.removeFromBottom(std::min(liveEditorStatusHeight, getHeight()));
    status.setBounds(band.getX() + 12, band.getY() + 4, std::max(0, getWidth() - 24),
                     std::max(0, band.getHeight() - 8));
    hostedSurface->setBounds(area);
}

void LivePluginEditorContent::timerCallback()
{
    followTheme();
    // Automatic saving waits while a control is being held and stops after a failed save, until a
    // new gesture or a successful commit clears the failure.
    if (gestureDepth.load(std::memory_order_acquire) != 0 || saveFailed.load(std::memory_order_acquire)
        || !(mainChangedFlag.load(std::memory_order_acquire) || linkedChangedFlag.load(std::memory_order_acquire)))
        return;
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned differences: the counter may wrap.
    if (now - lastChange.load(std::memory_order_acquire) < liveEditorQuietMs
        || now - lastSaveAttempt < liveEditorRetryMs)
        return;
    // Stored before the commit, because the commit may destroy this object; nothing may touch a
    // member after it. The stamp also spaces out attempts while saving is not yet allowed.
    lastSaveAttempt = now;
    commitPendingChanges();
}

// Returns true when nothing is pending or the save went through, and false when changes stay
// pending. Without a canSaveNow function, saving counts as allowed.
bool LivePluginEditorContent::commitPendingChanges()
{
    if ((mainChangedFlag.load() || linkedChangedFlag.load()) && canSaveNow && !canSaveNow()) {
        setStatus(waitingStatus);
        return false;
    }
    // Both flags are taken before saving; the failure path puts back the ones whose save did not
    // finish.
    const bool mainWas = mainChangedFlag.exchange(false);
    const bool linkedWas = linkedChangedFlag.exchange(false);
    if (!mainWas && !linkedWas)
        return true;

    // A save may rebuild the engine's state and destroy this window.
    juce::Component::SafePointer<LivePluginEditorContent> alive(this);
    // While this is set, noteChange ignores callbacks, so notifications caused by the save itself
    // do not mark new changes and start another save.
    committing.store(true, std::memory_order_release);
    bool mainDone = !mainWas;
    bool linkedDone = !linkedWas;
    juce::String failure;
    try {
        if (mainWas) {
            // A local copy keeps the function alive while it runs, even if it destroys this
            // content and the member with it.
            auto save = saveMain;
            // Thrown into the handler below, so a missing save function shows up as a failed save
            // and the change stays pending.
            if (!save)
                throw std::bad_function_call();
            save();
            mainDone = true;
        }
        // The main save may have destroyed the content, so this is tested before the members are
        // read.
        if (alive != nullptr && linkedWas && saveLinked) {
            auto save = saveLinked;
            save();
            linkedDone = true;
        }
        if (alive != nullptr) {
            saveFailed.store(false, std::memory_order_release);
            setStatus(juce::String::fromUTF8(liveStatus));
            committing.store(false, std::memory_order_release);
        }
        return true;
    } catch (const std::exception& error) {
        failure = juce::String::fromUTF8(error.what());
    } catch (...) {
        failure = unknownSaveFailure;
    }
    if (alive != nullptr) {
        saveFailed.store(true, std::memory_order_release);
        setStatus(failure);
        // If the main state was saved and the linked one threw, just the linked flag returns and
        // the next commit leaves the main state alone.
        if (!mainDone)
            mainChangedFlag.store(true, std::memory_order_release);
        if (!linkedDone)
            linkedChangedFlag.store(true, std::memory_order_release);
        committing.store(false, std::memory_order_release);
    }
    return false;
}

// Touches nothing but atomics and the fixed linked pointer, since JUCE may deliver these callbacks
// on threads other than the message thread. A processor other than the linked one counts as the
// main plug-in. Each change restarts the quiet period.
void LivePluginEditorContent::noteChange(juce::AudioProcessor* processor)
{
    if (committing.load(std::memory_order_acquire))
        return;
    if (linked != nullptr && processor == linked)
        linkedChangedFlag.store(true, std::memory_order_release);
    else
        mainChangedFlag.store(true, std::memory_order_release);
    lastChange.store(juce::Time::getMillisecondCounter(), std::memory_order_release);
}

void LivePluginEditorContent::audioProcessorParameterChanged(juce::AudioProcessor* processor, int, float)
{
    noteChange(processor);
}

void LivePluginEditorContent::audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails&)
{
    noteChange(processor);
}

void LivePluginEditorContent::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int)
{
    // A new gesture lifts the block left by a failed save, so the timer may try again.
    saveFailed.store(false, std::memory_order_release);
    gestureDepth.fetch_add(1, std::memory_order_acq_rel);
}

void LivePluginEditorContent::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int)
{
    // The depth is shared by both instances. The loop lowers it by one but not below zero, so an
    // end without a begin leaves 0 instead of a negative depth that would hold up automatic
    // saving. A failed exchange reloads depth before the next try.
    auto depth = gestureDepth.load(std::memory_order_acquire);
    while (depth > 0 && !gestureDepth.compare_exchange_weak(depth, depth - 1, std::memory_order_acq_rel)) {}
    // Marks a change at release, so the quiet period runs from the end of the gesture.
    noteChange(processor);
}

namespace arrangement_detail {

LivePluginEditorWindow::LivePluginEditorWindow(juce::AudioPluginInstance& instance, const PluginState& slot,
                                               std::string owner, std::function<void()> saveMain,
                                               std::function<void()> closed, juce::AudioPluginInstance* linked,
                                               std::function<void()> requestInputGain, std::function<void()> saveLinked,
                                               std::function<void(bool, bool)> discarded,
                                               std::function<bool()> canSaveNow)
    : juce::DocumentWindow(utf8(instrumentDisplayName(slot)) + juce::String::fromUTF8(" \xc2\xb7 Live track"),
                           paletteColour(0), juce::DocumentWindow::closeButton, true),
      ownerId(std::move(owner)),
      slotId(slot.id),
      onClosed(std::move(closed)),
      onDiscarded(std::move(discarded))
{
    getProperties().set("velmora.pluginEditorName", utf8(instrumentDisplayName(slot)));
    getProperties().set("velmora.pluginEditorMode", "Live editor - changes saved to track");
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(420, 290, 4096, 4096);
    // The content sizes itself while it is constructed, and the final true makes the window adopt
    // that size, which the centring below reads. If the content throws, this window's destructor
    // does not run and onClosed is not called.
    setContentOwned(new LivePluginEditorContent(instance, slot, std::move(saveMain), linked,
                                                std::move(requestInputGain), std::move(saveLinked),
                                                std::move(canSaveNow)),
                    true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    toFront(true);
}

LivePluginEditorWindow::~LivePluginEditorWindow()
{
    // The editor is destroyed before the owner hears of the closing. Exchanging the callback for
    // null means it runs once at most, whether the close came through here or through
    // releaseContentAndClose.
    clearContentComponent();
    if (auto closed = std::exchange(onClosed, nullptr))
        closed();
}

bool LivePluginEditorWindow::commitPendingChanges()
{
    auto* current = content();
    // A window without content has nothing to save and counts as committed.
    return current == nullptr || current->commitPendingChanges();
}

bool LivePluginEditorWindow::hasPendingChanges() const
{
    const auto* current = content();
    return current != nullptr && (current->mainChanged() || current->linkedChanged());
}

void LivePluginEditorWindow::releaseContentAndClose()
{
    setVisible(false);
    clearContentComponent();
    // The callback may delete this window, so it is moved to a local first and is the last thing
    // done here.
    if (auto closed = std::exchange(onClosed, nullptr))
        closed();
}

void LivePluginEditorWindow::closeButtonPressed()
{
    // Committing can run owner code that deletes the window, so both outcomes check the pointer
    // before using it.
    juce::Component::SafePointer<LivePluginEditorWindow> alive(this);
    if (auto* current = content(); current != nullptr && !current->commitPendingChanges()) {
        // The changes stay pending and are saved later; the window can be shown again.
        if (alive != nullptr)
            setVisible(false);
        return;
    }
    if (alive != nullptr)
        releaseContentAndClose();
}

void LivePluginEditorWindow::discardPendingChanges()
{
    std::pair<bool, bool> thrownAway{false, false};
    // Detaching comes before the content is destroyed, because the flags are lost with it.
    if (auto* current = content())
        thrownAway = current->detachAndTakeChanges();
    // Taken out first: onClosed may destroy the window.
    auto discarded = thrownAway.first || thrownAway.second ? std::exchange(onDiscarded, nullptr) : nullptr;
    releaseContentAndClose();
    // Runs after the close, from locals alone, and just when at least one state had unsaved
    // changes.
    if (discarded)
        discarded(thrownAway.first, thrownAway.second);
}

} // namespace arrangement_detail

} // namespace velmora
