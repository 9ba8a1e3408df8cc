/*
 * Builds the fixture song and the synthetic interface, and drives a take by turning the message
 * loop by hand until a condition holds. A phase opens a song, installs the interface, starts a
 * take and then waits; the wait collects MIDI and polls the take, and on a timeout it throws with
 * the coordinator's status. The archive path check works on a temporary folder and needs no
 * workspace. The closing function runs the path check first and then passes one shared run object
 * through the phases, whose order matters because later ones use what earlier ones left in it.
 */
#include "selfchecks/recording/recording_workflow_check.h"

#include "desktop/takes/comps/comp_session_state.h"
#include "desktop/takes/recording/track_recording.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "engine/capture/audio_take_rules.h"
#include "platform/files/paths.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/recording/recording_workflow_support.h"
#include "selfchecks/self_check_environment.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmora::selfchecks {
namespace {

namespace fs = std::filesystem;
using desktop::Workspace;

// Going through char8_t makes the path read the bytes as UTF-8. A plain char string would be read
// in the platform's narrow encoding, which on Windows can turn the two bytes of "é" into two wrong
// characters.
fs::path utf8Path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Binary mode keeps line endings as they are on disk, so the result can be compared byte for byte.
// An empty file gives an empty string, while a file that cannot be opened throws.
std::string readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("open", path, std::make_error_code(std::errc::io_error));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A plain cast: the enumerators must keep the numbers the coordinator writes into state, or the
// phases would wait for the wrong moment.
TakePhase takePhaseOf(const desktop::TrackRecording& take) noexcept
{
    return static_cast<TakePhase>(take.state);
}

Song makeRecordingWorkflowSong()
{
    Song song;
    song.settings.baseTempo = 120.0;
    TempoPoint start;
    start.tick = 0;
    start.bpm = 120.0;
    song.tempos = {start};

    Section verse;
    verse.id = "recording-test-section";
    verse.name = "Verse";
    verse.startBar = 0;
    verse.barCount = 4;
    verse.kind = 1;
    verse.energy = 0.5f;
    verse.locked = false;
    verse.anchorStartTick = -1;
    verse.anchorLengthTicks = 0;
    song.sections = {verse};

    // Starting from an empty list puts the keyboard at index 0, mono at 1 and stereo at 2.
    // openRecordingWorkflowSong selects index 0, and the phases find the tracks by the fixed ids
    // set here in place of those from addAudioTrack.
    song.tracks.clear();
    Track keyboard;
    keyboard.id = "recording-test-midi";
    keyboard.name = "Recorded keyboard";
    song.tracks.push_back(keyboard);
    const int mono = addAudioTrack(song, "Recorded mono");
    song.tracks[static_cast<std::size_t>(mono)].id = "recording-test-mono";
    const int stereo = addAudioTrack(song, "Recorded stereo");
    song.tracks[static_cast<std::size_t>(stereo)].id = "recording-test-stereo";

    checkProjectSerializable(song);
    return song;
}

void installSyntheticRecordingInterface(Workspace& workspace, const SyntheticRecordingInterface& interface)
{
    AudioInputEndpoint endpoint;
    endpoint.name = syntheticRecordingName;
    endpoint.identity = syntheticRecordingIdentity;
    for (int input = 1; input <= 8; ++input)
        endpoint.channelLabels.push_back("Input " + std::to_string(input));
    // Appended to the interfaces the workspace already knows, replacing only an earlier
    // description of the same identity.
    std::vector<AudioInputEndpoint> known = workspace.trackInputs.endpoints;
    std::erase_if(known, [](const AudioInputEndpoint& e) { return e.identity == syntheticRecordingIdentity; });
    known.push_back(endpoint);
    workspace.useSyntheticAudioInputs(std::move(known));
    workspace.syntheticInputLatencies = {interface.inputLatency, interface.outputLatency};
    AudioDeviceSettings& device = workspace.syntheticInputs();
    device.inputDeviceName = syntheticRecordingName;
    device.inputEndpointIdentity = syntheticRecordingIdentity;
    device.inputChannels = interface.channels;
    // The engine gets the same channels, latencies, name and identity as the workspace above. The
    // two descriptions have to agree, so a change to one belongs in the other.
    workspace.arrangementEngine().setSyntheticInputTopology(interface.channels, interface.inputLatency,
                                                            interface.outputLatency, syntheticRecordingName,
                                                            syntheticRecordingIdentity);
}

// The order matters: the timer stops before the song opens, so no timed refresh advances a take in
// between, and the engine is loaded before the interface gives it a topology.
void openRecordingWorkflowSong(Workspace& workspace, const Song& song, const SyntheticRecordingInterface& interface)
{
    workspace.stopRefreshTimer();
    workspace.session().open(song, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    workspace.select(selection);
    workspace.refresh();
    workspace.arrangementEngine().load(song, false, recordingWorkflowRate);
    installSyntheticRecordingInterface(workspace, interface);
}

std::string recordingCoordinatorStatus(Workspace& workspace)
{
    std::ostringstream text;
    text << workspace.statusLine().getText().toStdString();
    // Copies the shared pointer, so the take stays alive while its texts are read. With no running
    // take this middle part is left out.
    if (const auto take = workspace.trackRecording) {
        text << "; phase=" << static_cast<int>(takePhaseOf(*take)) << "; failure=" << take->failureText
             << "; worker=" << take->jobErrorText;
    }
    const AudioRecordingStatus audio = workspace.live().audioRecordingStatus();
    const MidiRecordingStatus midi = workspace.arrangementEngine().midiRecordingStatus();
    text << "; audio=" << audio.message << "; callback=" << (audio.finished ? 1 : 0)
         << "; writer=" << (audio.mediaFinished ? 1 : 0) << "; midiFinished=" << (midi.ended ? 1 : 0);
    return text.str();
}

// A condition that already holds returns without turning the message loop. Otherwise each turn
// runs a slice, collects MIDI and then polls, so the poll sees the notes that arrived during that
// slice. With a limit of zero the condition is tried twice and no slice runs.
void waitForRecordingCoordinator(Workspace& workspace, const std::function<bool()>& condition,
                                 const std::string& failure, const RecordingWaitLimits& limits)
{
    const auto now = [&limits] { return limits.now ? limits.now() : std::chrono::steady_clock::now(); };
    const auto started = now();
    while (true) {
        if (condition())
            return;
        if (now() - started >= limits.limit)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(limits.sliceMilliseconds);
        workspace.live().collectCapturedMidi();
        workspace.pollTrackRecording();
    }
    // A success that lands with the last slice still counts.
    if (condition())
        return;
    throw std::runtime_error(failure + " Status: " + recordingCoordinatorStatus(workspace));
}

void checkPortableArchivePaths(std::ostream& out)
{
    logRecordingWorkflowPhase(out, "portable archive paths");

    const fs::path root = fs::canonical(fs::temp_directory_path())
        / ("velmora-recording-archive-" + juce::Uuid().toDashedString().toStdString());
    // Set up before the first folder is made, so its destructor also runs when a check below
    // throws.
    RecordingFolderGuard removeRoot(root);

    // Long enough to pass the old 260-character limit, with a component outside ASCII.
    const fs::path component = utf8Path("Recording projects caf\xc3\xa9 and retained performances");
    fs::path longFolder = root;
    // The component has 49 UTF-16 units, 50 with its separator. A root of 100 units therefore
    // grows to 150, 200, 250 and 300, and the loop stops after four additions.
    while (longFolder.u16string().size() < 300)
        longFolder /= component;
    fs::create_directories(extendedWindowsPath(longFolder));

    const fs::path history = longFolder / "Project History";
    // The folder must be missing now, so that finding it below proves that
    // makeRecordingProjectTarget created it.
    requireRecordingWorkflow(!fs::exists(extendedWindowsPath(history)), "Long-path archive fixture already exists.");

    const RecordingProjectTarget target = makeRecordingProjectTarget(history, "Recorded take edit");
    // The folder text exactly as the caller spelled it: path equality would let another
    // spelling of the same folder pass.
    requireRecordingWorkflow(fs::is_directory(extendedWindowsPath(history))
                                 && target.path.parent_path().native() == history.native()
                                 && target.path.extension() == ".vlmp" && target.generationId.size() == 36,
                             "Long-path archive creation failed or changed its public destination spelling.");

    const fs::path occupied = longFolder / "Unplaced Takes";
    const std::string preserved = "Preserve unrelated file";
    {
        // The inner scope closes the file before the archive call and the read below. The fault
        // adds one byte, which makes the later comparison with the preserved text fail.
        std::ofstream file(extendedWindowsPath(occupied), std::ios::binary);
        file << preserved;
        if (selfCheckFault("workflow.occupied-newline"))
            file << '\n';
        if (!file)
            throw fs::filesystem_error("write", occupied, std::make_error_code(std::errc::io_error));
    }
    bool refused = false;
    try {
        makeRecordingProjectTarget(occupied, "Retained recording");
    } catch (const std::exception&) {
        refused = true;
    }
    requireRecordingWorkflow(refused && readWholeFile(extendedWindowsPath(occupied)) == preserved,
                             "Archive creation replaced an unrelated file occupying its folder.");
}

// A failing phase throws out of this function, so the summary is written after all phases have
// passed.
void recordingWorkflowSmokeTest(std::ostream& out)
{
    checkPortableArchivePaths(out);
    RecordingWorkflowRun run(out);
    runMixedInputsPhase(run);
    runCountedGraphLossPhase(run);
    runCompRefreshPhase(run);
    runFailedRecoverySavePhase(run);
    runEmptyFailedTakePhase(run);
    runPunchLoopCheck(run, false);
    runPunchLoopCheck(run, true);
    runThreeFullPassesPhase(run);
    writeRecordingWorkflowSummary(out);
}

} // namespace velmora::selfchecks
