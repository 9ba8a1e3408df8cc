/*
 * Supplies what the plug-in checks share: a six-track song, bounded waits on the message loop,
 * component lookups, a workspace on the desktop and a temporary catalogue of the plug-ins under
 * test. The waits all go through one loop that dispatches messages until a condition holds or 30 s
 * have passed, so they belong on the message thread. The catalogue replaces the process-wide
 * processor factory and puts the old one back when destroyed; a workspace copies that factory on
 * construction, so the catalogue has to be created first.
 */
#include "selfchecks/plugins/plugin_check_support.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/live_editor_host.h"
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "plugins/live_plugin_editor_window.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "engine/graph/plugin_slot.h"
#include "patterns/legacy_migration.h"
#include "plugins/module_fingerprint.h"
#include "plugins/scanner_process_runner.h"

namespace velmora::selfchecks {

namespace {

constexpr auto waitLimit = std::chrono::seconds(30);
constexpr int sliceMs = 5;

PluginState namedSlot(const PluginState& source, const std::string& id)
{
    PluginState slot = source;
    // The song and the engine address the slot by its identity; the plug-in keeps its
    // own name, which the Mixer and the warnings show.
    slot.id = id;
    return slot;
}

// The workspace's own chooser and prompt flag, and any other modal prompt: an answered
// prompt's callback may still be queued after its window has closed.
bool noPrompt(desktop::Workspace& workspace)
{
    return !workspace.isPromptOpen() && !workspace.isFileChooserOpen()
        && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

// Searches depth first, the root before its children and children in their order, so the first
// match in that order wins. The test runs only on components of the wanted type.
template <class Component, class Test>
Component* findFirst(juce::Component& root, const Test& test)
{
    if (auto* match = dynamic_cast<Component*>(&root); match != nullptr && test(*match))
        return match;
    for (auto* child : root.getChildren())
        if (auto* found = findFirst<Component>(*child, test))
            return found;
    return nullptr;
}

} // namespace

// Builds four instrument tracks and two audio tracks that sound from start to end, so silence
// anywhere in the loop points to a playback failure.
Song makeSixTrackPluginFixture(const PluginState& synth, const PluginState& effect)
{
    Song song;
    song.title = "Six track plug-in workflow";
    song.settings.baseTempo = 120.0;
    song.tempos = {TempoPoint{0, 120.0, static_cast<std::int32_t>(TempoCurve::Step), std::nullopt}};
    song.arrangementBars = 4;
    song.explicitLengthTicks = 15360;
    // 15360 ticks over four bars make 3840 a bar, so the loop is the first bar: four beats at 120
    // a minute, or 2 s.
    song.loopRange = TimelineLoopRange{0, 3840};
    Section section;
    section.id = "section";
    section.name = "Loop test";
    section.kind = 1;
    section.startBar = 0;
    section.barCount = 4;
    section.energy = 0.5f;
    song.sections = {section};
    song.masterGain = 1.0f;

    for (int i = 0; i < 4; ++i) {
        Track track;
        track.id = "instrument-" + std::to_string(i);
        track.name = "Instrument " + std::to_string(i + 1);
        track.gain = 0.5f;
        // The slot ids derive from the track id, as in instrument-0-synth and instrument-0-effect,
        // so the eight slots stay distinct although they share two plug-in states.
        track.instrument = namedSlot(synth, track.id + "-synth");
        track.effects = {namedSlot(effect, track.id + "-effect")};
        Note note;
        note.startTick = 0;
        note.lengthTicks = 15360;
        note.pitch = 60 + i;
        note.velocity = 100;
        track.notes = {note};
        song.tracks.push_back(std::move(track));
    }
    for (int a = 0; a < 2; ++a) {
        const int index = addAudioTrack(song, "Audio " + std::to_string(a + 1));
        // The reference is taken after the track was added, since growing the vector can move its
        // elements; it must not be kept across the next addition. The id is then set to a fixed
        // one, so that checks can address audio-0 and audio-1.
        Track& track = song.tracks[static_cast<std::size_t>(index)];
        track.id = "audio-" + std::to_string(a);
        track.gain = 0.25f;
        // 352800 frames at 44100 Hz are 8 s, the whole four bars. The samples hold a constant
        // level, 0.02 for the first track and 0.04 for the second, so there are no silent
        // stretches of their own.
        const auto asset = makeAudioAsset("Original audio " + std::to_string(a), 44100, 1,
                                          std::vector<float>(352800, static_cast<float>(a + 1) * 0.02f));
        addAudioClip(song, index, asset, 0, 0, 0);
    }
    // Runs last, when every track already has its notes.
    migrateAllTrackNotesToPatterns(song);
    return song;
}

double songDurationSeconds(const Song& song)
{
    return song.secondsAtTick(song.lengthTicks());
}

// Messages are dispatched before the first test, so callbacks already queued get a turn even if
// the condition holds at once. The time limit is tested before the condition, so one that comes
// true after 30 s still fails.
void waitForCondition(const std::function<bool()>& condition, const char* sentence)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(sliceMs);
        if (std::chrono::steady_clock::now() - start > waitLimit)
            throw std::runtime_error(sentence);
        if (condition())
            return;
    }
}

void waitForWorkspaceJobs(desktop::Workspace& workspace, const char* sentence)
{
    waitForCondition([&] { return !workspace.isJobRunning() && noPrompt(workspace); }, sentence);
}

// Stricter than waiting for jobs alone: the panels must have finished refreshing too, which
// matters before looking up or clicking their components.
void waitForWorkspaceSettled(desktop::Workspace& workspace, const char* sentence)
{
    waitForCondition(
        [&] { return !workspace.isJobRunning() && noPrompt(workspace) && !workspace.arePanelsRefreshing(); }, sentence);
}

void waitForFlagAndWorkspaceSettled(const std::function<bool()>& flag, desktop::Workspace& workspace,
                                    const char* sentence)
{
    waitForCondition(
        [&] { return flag() && !workspace.isJobRunning() && noPrompt(workspace) && !workspace.arePanelsRefreshing(); },
        sentence);
}

juce::Label* findGainLabel(juce::Component& root)
{
    return findFirst<juce::Label>(root, [](const juce::Label& label) { return label.getText() == "Gain"; });
}

juce::Slider* findFirstSlider(juce::Component& root)
{
    return findFirst<juce::Slider>(root, [](const juce::Slider&) { return true; });
}

juce::TextButton* findMixerAddEffectButton(juce::Component& root, const std::string& channelId)
{
    // For channel audio-1 the id is mixer.add-effect.audio-1. The search goes by id alone and
    // casts afterwards, so a component with this id that is no text button gives null.
    const juce::String wanted = "mixer.add-effect." + juce::String::fromUTF8(channelId.c_str());
    auto* found =
        findFirst<juce::Component>(root, [&](const juce::Component& c) { return c.getComponentID() == wanted; });
    return dynamic_cast<juce::TextButton*>(found);
}

// The result points into the caller's vector and is valid only while that vector is neither
// changed nor destroyed. Null means no parameter is named exactly "Gain".
const PluginSlotParameter* findGainParameter(const std::vector<PluginSlotParameter>& parameters)
{
    for (const auto& parameter : parameters)
        if (parameter.parameterName == "Gain")
            return &parameter;
    return nullptr;
}

arrangement_detail::LivePluginEditorWindow* findLiveEditorWindow(const std::string& slotId)
{
    auto& desktop = juce::Desktop::getInstance();
    // Editor windows are top-level, so the desktop's list is enough. A hidden window does not
    // count as open, even when its slot matches.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<arrangement_detail::LivePluginEditorWindow*>(desktop.getComponent(i));
            window != nullptr && window->slot() == slotId && window->isVisible())
            return window;
    return nullptr;
}

CheckWorkspace::CheckWorkspace() : workspace(std::make_unique<desktop::Workspace>(true))
{
    hostLiveEditorWindows(workspace->arrangementEngine());
    // Its own catalogue is an empty temporary one; the process's (FixtureCatalogue) lists
    // the modules under test as a scan would.
    workspace->arrangementEngine().setProcessorFactory(arrangement_detail::defaultProcessorFactory());
    workspace->stopRefreshTimer();
    workspace->showStartPage(false);
    workspace->setSize(1100, 700);
    workspace->addToDesktop(0);
    workspace->setVisible(true);
}

// Editors are closed while the plug-ins they show are still loaded; only then is the graph
// unloaded and the workspace destroyed.
CheckWorkspace::~CheckWorkspace()
{
    if (workspace == nullptr)
        return;
    workspace->arrangementEngine().closePluginEditors();
    workspace->arrangementEngine().unload();
    removeFromDesktop();
    workspace.reset();
}

// Checks may take the window down early and the destructor calls this again, so a second call has
// to do nothing.
void CheckWorkspace::removeFromDesktop()
{
    if (workspace != nullptr && workspace->isOnDesktop())
        workspace->removeFromDesktop();
}

struct FixtureCatalogue::Previous {
    arrangement_detail::EngineProcessorFactory factory;
};

// The old factory is saved in the initialiser, before the body installs a new one. Each module is
// then scanned, and one module may add several records.
FixtureCatalogue::FixtureCatalogue(const PluginState& synth, const PluginState& effect)
    : previous(std::make_unique<Previous>(Previous{arrangement_detail::defaultProcessorFactory()}))
{
    std::vector<PluginCatalogEntry> records;
    for (const PluginState* slot : {&synth, &effect}) {
        PluginCandidate module;
        module.name = slot->name;
        module.format = slot->format;
        module.identifier = slot->identifier;
        module.location = slot->identifier;
        module.fingerprint = computeModuleFingerprint(std::filesystem::path(slot->identifier), nullptr);
        for (auto& record : scanPluginModule(module))
            records.push_back(std::move(record));
    }
    // The records are captured by value because the factory is used long after this constructor's
    // local list is gone.
    installArrangementProcessorFactory([records] { return records; });
}

FixtureCatalogue::~FixtureCatalogue()
{
    arrangement_detail::setDefaultProcessorFactory(previous->factory);
}

juce::File makeCheckFolder(const juce::String& prefix, const char* sentence)
{
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    // The overload with an error code does not throw, so a missing temporary directory is reported
    // with the caller's own sentence.
    requireCheck(!error, sentence);
    // The random part keeps runs that overlap, or folders left by earlier ones, from sharing a
    // directory.
    const juce::File folder =
        juce::File(juce::String::fromUTF8(temporary.string().c_str())).getChildFile(prefix + juce::Uuid().toString());
    requireCheck(folder.createDirectory().wasOk() && folder.isDirectory(), sentence);
    return folder;
}

juce::String packageManifest(const juce::File& package)
{
    const juce::File manifest = package.getChildFile("Project.vlm");
    // A missing manifest gives an empty string, which the schema test below refuses like any wrong
    // manifest.
    return manifest.existsAsFile() ? manifest.loadFileAsString() : juce::String();
}

// The line end is part of the comparison; without it a header such as "VELMORA_PROJECT 130" would
// pass as well.
bool isSchema13Manifest(const juce::String& manifest)
{
    // A manifest written with Windows line ends is the same format.
    return manifest.startsWith("VELMORA_PROJECT 13\n") || manifest.startsWith("VELMORA_PROJECT 13\r\n");
}

} // namespace velmora::selfchecks
