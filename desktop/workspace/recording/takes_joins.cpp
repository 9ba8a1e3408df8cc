// The workspace's side of the armed-track take: the host the take reaches the
// services through, the record commands and the timer's poll, and the probes of the
// recording self-checks.

#include "desktop/workspace/workspace.h"

#include "desktop/recording/recording_recovery_box.h"
#include "desktop/workspace/projects/project_storage.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {
// Binds the take services, which know only the TrackRecordingHost interface, to one Workspace.
// joinTakeCommands creates the host and fills the hooks; begin, cancel and poll land in Workspace
// methods that pass the host to the free function of the same name. That function reads and
// changes the workspace back through the overrides here. The host keeps no state of its own, so
// the take, the recording flag and the settings stay in the workspace.
class WorkspaceTakeHost final : public TrackRecordingHost {
public:
    explicit WorkspaceTakeHost(Workspace& owner) : w(owner) {}

    DocumentSession& documentSession() override { return w.session(); }
    ArrangementEngine& arrangement() override { return w.arrangementEngine(); }
    LiveEngine& liveInput() override { return w.live(); }
    bool canEditNow() const override { return w.canEdit(); }
    void runTakeJob(const std::string& label, std::function<void()> work, std::function<void()> done) override
    {
        w.runJob(juce::String(label), std::move(work), std::move(done));
    }
    bool jobRunning() const override { return w.isJobRunning(); }
    bool jobCancelRequested() const override { return w.isCancelRequested(); }
    void requestJobCancel() override { w.requestCancel(); }
    void setStatusText(const std::string& text, bool withTooltip) override
    {
        w.showStatus(juce::String(text));
        if (withTooltip)
            w.statusLine().setTooltip(juce::String(text));
    }
    void reportError(const std::exception& failure) override { w.error(failure); }
    // Hands out the workspace's own pointer by reference, so a service can install or clear the
    // take in place; syncLoopToEngine tests the same pointer for null.
    std::shared_ptr<TrackRecording>& take() override { return w.trackRecording; }
    // The flag is stored as finishPending, which syncLoopToEngine counts as recording: while it is
    // set, the engine's loop is kept off even if the Loop button is on.
    void setRecordingFlag(bool on) override { w.finishPending = on; }
    void refreshWorkspace() override { w.refresh(); }
    void stopTakePreview() override
    {
        if (w.takeOperations != nullptr)
            w.takeOperations->stopTakePreview(true);
    }
    void prepareForRecording() override
    {
        // Pattern playback ends first, because while it is on previewPattern gives the engine a
        // song built from the pattern, and a take belongs to the arrangement.
        w.setPatternPlayback(false);
        w.ensureAudioEngineReady();
    }
    const Track* selectedTrack() const override { return w.selectedTrack(); }
    bool loopButtonOn() const override { return w.isLoopOn(); }
    int countInItemId() const override
    {
        const juce::ComboBox* box = w.transportControls.countIn;
        // Without a count-in box the answer is item id 1; JUCE itself reports 0 when a box has
        // nothing selected.
        return box != nullptr ? box->getSelectedId() : 1;
    }
    RecordingSettings& recordingSettings() override { return w.recordingSettings; }
    std::uint64_t audioInputGeneration() const override { return w.audioInputGeneration; }
    std::uint64_t inputMapToken() const override
    {
        // The hook is optional; without it the session's identity serves as the token, so the
        // token changes with the project.
        return w.audioInputMapToken ? w.audioInputMapToken() : w.session().identity();
    }
    TrackInputJoins& trackInputs() override { return w.takeInputs; }
    bool exists() const override { return true; }
    std::filesystem::path recordingFolder() override
    {
        return recordingWorkspaceDirectory(w.recordsInTemporaryFolder());
    }
    void registerRecordingCheckpoint(const RecordingProjectPublication& publication) override
    {
        w.registerRecordingCheckpoint(publication);
    }
    void showRecordingRecoveryBox(const std::string& report, const std::filesystem::path& originals) override
    {
        // An isolated workspace (a self-check or a test) opens no box.
        if (!w.isIsolated())
            desktop::showRecordingRecoveryBox(&w, juce::String::fromUTF8(report.c_str()), originals);
    }
    void updateEngine() override { w.updateEngine(); }
    void setStatusTooltip(const std::string& text) override
    {
        w.statusLine().setTooltip(juce::String::fromUTF8(text.c_str()));
    }
    void syncLoopToEngine() override { w.syncLoopToEngine(); }
    bool isIsolatedSelfCheck() const override { return w.isIsolated(); }

private:
    // A reference, so the host must not outlive its workspace, which owns it through takeHost.
    Workspace& w;
};
} // namespace

void Workspace::joinTakeCommands()
{
    // Comes first: the methods behind the hooks dereference takeHost without a null test.
    takeHost = std::make_unique<WorkspaceTakeHost>(*this);
    recordingCommands.makeRoom = [this] { return makeRecordingRoom(); };
    recordingCommands.begin = [this] { beginTrackRecording(); };
    recordingCommands.cancelPreparation = [this] { cancelRecordingPreparation(); };
    joins.pollTrackRecording = [this] { pollTrackRecording(); };
    joinRecordingHistory();
}

void Workspace::beginTrackRecording()
{
    desktop::beginTrackRecording(*takeHost);
}

void Workspace::pollTrackRecording()
{
    desktop::pollTrackRecording(*takeHost);
}

void Workspace::cancelRecordingPreparation()
{
    desktop::cancelRecordingPreparation(*takeHost);
}

void Workspace::publishTrackRecording(bool retainOnly)
{
    desktop::publishTrackRecording(*takeHost, retainOnly);
}

MidiTakeStatus Workspace::liveTakeState()
{
    return desktop::liveTakeState(*takeHost);
}

std::string Workspace::clearTrackRecording()
{
    return desktop::clearTrackRecording(*takeHost);
}

void Workspace::pumpSyntheticInput(int frames, float inputA, float inputB)
{
    // The clock is handed over as a function in seconds: 2500 ms on JUCE's counter reads as 2.5.
    desktop::pumpSyntheticInput(engine, liveEngine, frames, syntheticHostTime, inputA, inputB,
                                [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; });
}

std::vector<float> Workspace::passMidpointSamples(const std::vector<RecordedAudioPass>& passes) const
{
    return desktop::passMidpointSamples(passes);
}

std::vector<float> Workspace::clipPairMidpointSamples(const AudioClip& first, const AudioClip& second) const
{
    return desktop::clipPairMidpointSamples(first, second);
}

// Depth-first search that tests the root before its children, so with duplicate ids the first in
// child order wins; null means no match in the whole tree.
juce::Component* Workspace::findComponentById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (juce::Component* child : root.getChildren())
        if (juce::Component* found = findComponentById(*child, id))
            return found;
    return nullptr;
}

} // namespace velmora::desktop
