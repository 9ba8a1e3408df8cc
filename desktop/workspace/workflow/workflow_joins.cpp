// The workspace's side of the workflow editors: opening one editor for the current
// selection in its window, the five callbacks that tie it to the workspace, and the
// port through which the audition and render guards reach the engine, the session
// and the job runner.

#include <stdexcept>
#include <utility>

#include "desktop/panels/browser/browser.h"
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

// The audition guards reach the workspace only through this adapter. Nearly all members forward a
// single call; attachPreview is the one that builds something. It keeps a plain reference, so the
// workspace has to outlive it.
class Workspace::WorkflowPort final : public AuditionPort {
public:
    explicit WorkflowPort(Workspace& owner) : w(owner) {}

    bool canEdit() const override { return w.canEdit(); }
    bool isClosing() const override { return w.closing; }
    bool isIsolatedCheck() const override { return w.isolated; }
    void ensureAudioOutput() override { w.ensureAudioOutput(); }
    void stopBrowserPreview(bool announce) override
    {
        if (w.browser != nullptr)
            w.browser->stopPreview(announce, true);
    }
    DocumentSession& session() override { return w.documentSession; }
    void collectRetiredPreviews() override { w.engine.collectRetiredPreviews(); }
    bool retireOutputPreviews() override { return w.engine.retireOutputPreviews(); }
    bool isLiveOutputReady() const override { return w.engine.isLiveOutputReady(); }
    // Plays the given song in a second engine and mixes it into the output of the workspace's
    // engine, whose own loaded song stays as it is. The second engine loads at the first one's
    // sample rate because both feed the same output. The processor factory is set before load, so
    // loading already goes by this workspace's catalogue.
    std::shared_ptr<AuditionPlayback> attachPreview(const Song& song) override
    {
        auto preview = std::make_shared<ArrangementEngine>();
        preview->setProcessorFactory(makeArrangementProcessorFactory([this] {
            return w.pluginCatalog != nullptr ? w.pluginCatalog->entries() : std::vector<PluginCatalogEntry>{};
        }));
        preview->load(song, false, w.engine.sampleRate());
        preview->play();
        w.engine.attachOutputPreview(preview);
        // The handle shares ownership of the preview engine, so isPlaying stays valid to ask for
        // as long as the caller holds it, even after detachOutputPreview.
        return std::make_shared<EnginePlayback>(std::move(preview));
    }
    void detachOutputPreview() override { w.engine.detachOutputPreview(); }
    bool isJobBusy() const override { return w.jobs.isBusy(); }
    bool isCancelRequested() const override { return w.jobs.isCancelRequested(); }
    bool occupyJobRunner(const juce::String& label) override { return w.jobs.occupy(label); }
    void vacateJobRunner() override { w.jobs.vacate(); }
    bool runJob(juce::String label, std::function<void()> work, std::function<void()> done) override
    {
        return w.jobs.runJob(std::move(label), std::move(work), std::move(done));
    }
    void showStatus(const juce::String& text) override { w.showStatus(text); }
    double nowMilliseconds() const override { return juce::Time::getMillisecondCounterHiRes(); }

private:
    class EnginePlayback final : public AuditionPlayback {
    public:
        explicit EnginePlayback(std::shared_ptr<ArrangementEngine> engine_) : engine(std::move(engine_)) {}
        bool isPlaying() const override { return engine->isPlaying(); }

    private:
        std::shared_ptr<ArrangementEngine> engine;
    };

    Workspace& w;
};

// Runs once, from the constructor. The guards are built on the port, so the port is made first.
// Each handler that wraps an earlier one captures it by value, so a second call would chain the
// same work twice.
void Workspace::joinWorkflowEditors()
{
    auditionPort = std::make_unique<WorkflowPort>(*this);
    auditionGuards = std::make_unique<AuditionGuards>(*auditionPort);
    joins.startPendingAudition = [this] { startPendingAudition(); };
    joins.pollRenderJob = [this] { pollRenderJob(); };
    // The join carries an int while identities are unsigned 64-bit. Zero stays zero, the value the
    // transport commands pass, but a negative number would turn into a huge identity: -1 becomes
    // 18446744073709551615.
    joins.releaseAudition = [this](int identity) { releaseAudition(static_cast<std::uint64_t>(identity)); };
    // The windows close in the order they were joined: workflow editor, "Undo History", recent MIDI.
    joins.closeEditorWindows = [this, previous = joins.closeEditorWindows] {
        // The earlier handler may be empty if nothing was joined before, and calling an empty
        // std::function throws.
        if (previous)
            previous();
        workflowWindow.reset();
    };
    joins.resetAuditionRender = [this, previous = joins.resetAuditionRender] {
        auditionGuards->dropPendingRender();
        if (previous)
            previous();
    };
}

// The returned identity is what the editor hands back through releasePreview to end this audition.
std::uint64_t Workspace::auditionSong(Song song)
{
    return auditionGuards->auditionSong(std::move(song));
}

void Workspace::startPendingAudition()
{
    auditionGuards->startPendingAudition();
}

// Tests for the guards because the job runner's hooks, set up before joinWorkflowEditors has run,
// can call it. The other forwards to auditionGuards make no such test and need the join to have
// been done.
void Workspace::releaseAudition(std::uint64_t identity)
{
    if (auditionGuards != nullptr)
        auditionGuards->releaseAudition(identity);
}

void Workspace::releaseAuditionForRender(juce::String label, std::shared_ptr<const Song> source,
                                         std::function<void()> work, std::function<void()> done)
{
    auditionGuards->releaseAuditionForRender(std::move(label), std::move(source), std::move(work), std::move(done));
}

void Workspace::pollRenderJob()
{
    auditionGuards->pollRenderJob();
}

// The primary clip id can also name a clip on a track that holds no audio clips, so the track is
// checked first. An empty result means there is no track, no suitable track or no primary clip.
// The id is not looked up among the track's clips.
std::string Workspace::selectedAudioClipId() const
{
    const Track* track = selectedTrack();
    if (track == nullptr || !ownsAudioClips(*track))
        return {};
    return selected.primaryClipId;
}

// The callbacks hold copies of the context, source and notes from the moment of opening and
// compare them with the workspace's present state on use. They hold a SafePointer instead of this,
// which turns null when the workspace is deleted.
WorkflowEditorCallbacks Workspace::makeWorkflowCallbacks(int kind, std::uint64_t generation, const EditContext& context,
                                                         const WorkflowSource& source, const std::set<int>& notes)
{
    const juce::Component::SafePointer<Workspace> owner(this);
    WorkflowEditorCallbacks callbacks;
    callbacks.isCurrent = [owner, generation, context, kind, source, notes] {
        auto* ws = owner.getComponent();
        // The null test has to come first, as the tests after it go through the pointer. The
        // generation rejects an editor that has since been replaced; the context rejects a song
        // that has moved on.
        if (ws == nullptr || !ws->canEdit() || ws->workflowEditorGeneration != generation
            || !ws->documentSession.isCurrent(context))
            return false;
        const Track* track = ws->selectedTrack();
        if (track == nullptr || track->id != source.trackId)
            return false;
        // Kinds other than 3 work on an audio clip. Kind 3 works on a pattern and also needs the
        // very same note selection: opened on notes {2, 5}, the editor is stale once {2, 5, 7} are
        // selected.
        if (kind != 3)
            return ws->selectedAudioClipId() == source.sourceId;
        const MidiPattern* pattern = ws->currentPattern();
        return pattern != nullptr && pattern->id == source.sourceId && ws->pianoNoteSelection() == notes;
    };
    // Captures a copy of isCurrent, so isCurrent must be assigned before this point. Once it has
    // returned true the workspace is known to exist, and the pointer is used without another test.
    callbacks.apply = [owner, context, isCurrent = callbacks.isCurrent](Song draft, std::string undoLabel) {
        if (!isCurrent())
            return false; // the draft belongs to a source that is gone
        auto* ws = owner.getComponent();
        ws->releaseAudition(0);
        const bool committed = ws->documentSession.commit(std::move(draft), context, std::move(undoLabel));
        // The engine is updated only for a draft that was committed, while the refresh runs either
        // way. The editor learns of a refused commit through the false result.
        if (committed)
            ws->updateEngine();
        ws->refresh();
        return committed;
    };
    // A stale source throws here where apply returns false, because the result is an audition
    // identity and has no room for a refusal.
    callbacks.preview = [owner, isCurrent = callbacks.isCurrent](Song previewSong) -> std::uint64_t {
        if (!isCurrent())
            throw StaleEdit("The source project changed. Reopen the editor before previewing.");
        return owner.getComponent()->auditionSong(std::move(previewSong));
    };
    // Zero means the editor has no audition of its own. Passing it on would be the general release
    // that apply makes, so it is dropped.
    callbacks.releasePreview = [owner](std::uint64_t auditionId) {
        if (auto* ws = owner.getComponent(); ws != nullptr && auditionId != 0)
            ws->releaseAudition(auditionId);
    };
    // The reset is posted to the message loop because the request comes from inside the window or
    // its editor, and destroying them there would delete objects whose code is still running.
    callbacks.close = [owner, generation] {
        juce::MessageManager::callAsync([owner, generation] {
            // A replaced editor's late close leaves the newer window alone.
            if (auto* ws = owner.getComponent(); ws != nullptr && ws->workflowEditorGeneration == generation)
                ws->workflowWindow.reset();
        });
    };
    return callbacks;
}

void Workspace::showWorkflowEditor(int kind)
{
    if (!canEdit() || selectedTrack() == nullptr)
        return;
    runGuarded([this, kind] {
        // The checks and the source lookup throw before the old window is reset, so a refusal here
        // leaves an editor that is already open in place.
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply or close the plug-in editor before opening this editor.");
        if (isStepsEditorBusy() || isSoundEditorBusy())
            throw std::runtime_error("Finish or cancel the current Steps or Sound edit first.");
        std::optional<std::string> patternId;
        if (kind == 3)
            if (const MidiPattern* pattern = currentPattern())
                patternId = pattern->id;
        const WorkflowSource source = resolveWorkflowSource(kind, *selectedTrack(), selectedAudioClipId(), patternId);
        // This one context serves twice: isCurrent tests the session against it, and apply commits
        // the draft with it.
        const EditContext context = documentSession.beginEdit({source.trackId, source.sourceId}, true);
        const std::set<int> notes = kind == 3 ? pianoNoteSelection() : std::set<int>{};
        // Raised before the old window goes, so a close that window has already posted carries the
        // smaller number and is ignored. If editor 3 posts a close and editor 4 opens first, 3 no
        // longer matches 4.
        const std::uint64_t generation = ++workflowEditorGeneration;
        // The previous editor goes first: its destructor cancels its job and releases its preview.
        workflowWindow.reset();
        releaseAudition(0);
        WorkflowEditorCallbacks callbacks = makeWorkflowCallbacks(kind, generation, context, source, notes);
        const juce::String title = workflowEditorTitle(kind);
        std::unique_ptr<juce::Component> editor = makeWorkflowEditor(kind, context.base, source, notes, callbacks);
        auto window = std::make_unique<WorkflowWindow>(title, callbacks.close);
        window->setLookAndFeel(&theme);
        // The window takes ownership of the released editor. The false keeps it from resizing to
        // its content, as the size is worked out below.
        window->setContentOwned(editor.release(), false);
        std::optional<juce::Rectangle<int>> area;
        // A work area supplied through workflowWorkArea wins over the display under the workspace.
        // If neither is available, area stays empty and workflowWindowSize has to choose without
        // it.
        if (workflowWorkArea) {
            area = workflowWorkArea();
        } else if (const auto* display =
                       juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds())) {
            area = display->userArea;
        }
        const auto size = workflowWindowSize(area);
        window->centreWithSize(size.getWidth(), size.getHeight());
        workflowWindow = std::move(window);
        workflowWindow->setVisible(true);
        workflowWindow->toFront(true);
        // Keys then reach the editor first, so Escape acts as its Close button; the
        // window passed the focus it took to the editor's first text field, which keeps it.
        if (auto* content = workflowWindow->getContentComponent();
            content != nullptr && !content->hasKeyboardFocus(true))
            content->grabKeyboardFocus();
    });
}

} // namespace velmora::desktop
