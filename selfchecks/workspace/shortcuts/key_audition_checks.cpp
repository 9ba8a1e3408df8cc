/*
 * Checks sounds that can be heard without starting the song: piano-key auditions and the browser's
 * preset previews. For the keys, a fixture song is opened in the workspace and loaded into its
 * arrangement engine, the view is scrolled so a known pitch lies under a known point, and Render
 * pulls blocks by hand to measure what a press sounds like. The previews run on an engine of their
 * own, whose lifetime is watched from outside. All parts share one workspace, and a failed
 * expectation throws, so later parts do not run.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "desktop/panels/browser/browser.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/starter_kits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/legacy_migration.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/shortcuts/later_section_support.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

namespace {

using namespace later_shortcuts;

constexpr double renderRate = 48000.0;
constexpr int blockFrames = 512;
constexpr int scrolledRows = 63; // puts pitch 60 on the key at the check's point
constexpr int browserPanel = 0;

Song makeAuditionFixture()
{
    Song song = makeBlankSong("Piano-key audition", SongSettings{});
    // The fault renders the key as silence, which must make the peak test in auditionWhileStopped
    // fail. The normal level of 1000 is about 0.03 of 16-bit full scale, well above the 0.001
    // threshold there.
    const std::int16_t level = selfCheckFault("shortcuts.silent-audition") ? 0 : 1000;
    auto asset = makeAudioAsset("audition.wav", 48000, 1, std::vector<std::int16_t>(48000, level));
    Track& track = song.tracks.at(0);
    track.instrument.reset();
    track.sampler = makeSamplerFromSource(asset, 60);
    auto& source = track.sampler->source;
    source.attack = 0.0f;
    source.decay = 0.0f;
    source.sustain = 1.0f;
    // The short release lets the voice die away well within the 16 blocks rendered after the key
    // is let go.
    source.release = 0.001f;
    return song;
}

// Offline blocks of the arrangement engine; the peaks are of the last block's left side.
class Render {
public:
    // Keeps only a reference, so the engine must outlive this object.
    explicit Render(ArrangementEngine& e) : engine(e) {}

    // Zeroes both sides, so a later peak cannot come from samples of an earlier render.
    void clear()
    {
        left.fill(0.0f);
        right.fill(0.0f);
    }
    void blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            engine.processDeterministic(left.data(), right.data(), blockFrames);
    }
    // This is the signed maximum, which suits the fixture's constant positive samples. A drum hit
    // swings both ways and needs absolutePeak.
    float peak() const { return *std::max_element(left.begin(), left.end()); }
    float absolutePeak() const
    {
        float most = 0.0f;
        for (const float sample : left)
            most = std::max(most, std::abs(sample));
        return most;
    }
    std::array<float, blockFrames> left{}, right{};

private:
    ArrangementEngine& engine;
};

// Call it after the workspace refresh. The scroll position is in pixels, so the row count is
// multiplied by the current row height.
void loadForRender(desktop::Workspace& workspace, const Song& song)
{
    workspace.arrangementEngine().load(song, false, renderRate);
    const int row = workspace.pianoRollView().rowHeight();
    workspace.pianoRollViewportComponent().setViewPosition(0, scrolledRows * row);
}

// The view starts at row 63 and this point lies four rows further down, in row 67. Rows count down
// from pitch 127, so the key is 127 - 67 = 60. The extra 2 pixels keep the point off the row's
// edge.
juce::Point<float> keyPoint(desktop::Workspace& workspace)
{
    return {10.0f, static_cast<float>(4 * workspace.pianoRollView().rowHeight() + 2)};
}

void auditionWhileStopped(desktop::Workspace& workspace, const Song& fixture, Render& render)
{
    openCopy(workspace, fixture);
    selectTrackWithoutClips(workspace, 0);
    workspace.refresh();
    loadForRender(workspace, fixture);

    auto& keys = workspace.pianoKeys();
    Gesture gesture(keys);
    const auto at = keyPoint(workspace);
    gesture.press(at, leftButton);
    render.clear();
    render.blocks(1);
    // The engine must sound while its transport stands still, which shows that the key and not the
    // arrangement is heard. Comparing the whole document shows that an audition is no edit.
    expect(keys.holdsAuditionVoice() && render.peak() > 0.001f && !workspace.arrangementEngine().isPlaying()
               && document(workspace) == fixture,
           "Side piano keys did not sound while stopped or edited the project.");
    gesture.release(at);
    // 16 blocks are 8192 frames, about 171 ms at 48 kHz. Only the last one is measured, so the
    // release tail is not mistaken for a stuck voice.
    render.blocks(16);
    expect(!keys.holdsAuditionVoice() && render.peak() < 0.00001f,
           "Side piano key release left a stuck audition voice.");
}

// The kit's single pad listens to note 67 while the pressed key shows 60. With a transpose of 7
// the key must play 60 + 7 = 67 and hit the pad; with 0 it plays 60, finds no pad and must stay
// silent. A key that ignored the transpose would fail the first case, and one that always added 7
// would fail the second.
void transposedClip(desktop::Workspace& workspace, const Song& fixture, Render& render, int transpose)
{
    Song variant = fixture;
    Track& track = variant.tracks.at(0);
    SamplerSettings kit = starterDrumKit();
    // front() needs a pad, so an empty kit gets a default one before the list is cut to one.
    if (kit.pads.empty())
        kit.pads.emplace_back();
    kit.pads.resize(1);
    kit.pads.front().note = 67;
    track.sampler = kit;
    expect(!track.midiClips.empty(), "Piano transpose check needs a pattern clip.");
    track.midiClips.front().transpose = transpose;
    checkProjectSerializable(variant);

    openCopy(workspace, variant);
    auto selection = workspace.selection();
    selection.selectedTrackIndex = 0;
    // The variant was opened as a copy, so the clip id read here also names the clip in the open
    // document.
    selection.primaryClipId = track.midiClips.front().id;
    selection.selectedClipIds.clear();
    selection.timelineClipSelection.clear();
    workspace.select(std::move(selection));
    workspace.refresh();
    loadForRender(workspace, variant);

    const int shown = workspace.pianoRollView().shownTransposition();
    expect(shown == transpose && std::clamp(60 + shown, 0, 127) == 60 + transpose,
           "The piano roll did not read the selected clip's transpose.");
    const bool saysTransposed = workspace.toolbar().patternMenuButton.getButtonText().contains("plays +7");
    expect(saysTransposed == (transpose == 7), "The pattern menu does not say the clip is transposed.");

    auto& keys = workspace.pianoKeys();
    Gesture gesture(keys);
    const auto at = keyPoint(workspace);
    gesture.press(at, leftButton);
    // Clearing the left side is enough, because absolutePeak reads nothing else.
    render.left.fill(0.0f);
    render.blocks(4);
    expect((render.absolutePeak() > 0.001f) == (transpose == 7),
           "Piano keys in a transposed clip did not play the pitch the clip sounds.");
    gesture.release(at);
    render.blocks(16);
}

// A floating panel is shown through its own window, a docked one through the workspace's flag. The
// flag alone does no layout here, which is why previewLifetime calls resized() after hiding.
void showBrowser(desktop::Workspace& workspace, bool show)
{
    workspace.showStartPage(false);
    auto& panel = *workspace.panels[browserPanel];
    if (panel.isFloating()) {
        panel.window()->setVisible(show);
        if (show)
            panel.window()->toFront(false);
    } else {
        workspace.browserVisible = show;
    }
}

// One tick as the Browser's 10 Hz timer runs it: what the preview refuses is reported.
void pollBrowser(desktop::Workspace& workspace, desktop::Browser& browser)
{
    workspace.runGuarded([&] { browser.previewTick(); });
}

void previewLifetime(desktop::Workspace& workspace, const Song& fixture)
{
    openCopy(workspace, fixture);
    workspace.refresh();
    workspace.arrangementEngine().load(fixture, false, renderRate);
    // A copy, not a reference, so that a later change to the document would show up in the
    // comparison.
    const Song snapshot = document(workspace);

    auto& browser = workspace.browserPanel();
    showBrowser(workspace, true);
    browser.previewPreset("fmkeys-1", false);
    // The fault puts the request past its deadline, so the tick refuses it.
    const auto clock = browser.previewClock;
    if (selfCheckFault("shortcuts.preview-past-deadline"))
        browser.previewClock = [] { return 1.0e15; };
    pollBrowser(workspace, browser);
    // Put back before the expectation can throw, so the shared browser does not keep the fault's
    // clock.
    browser.previewClock = clock;
    // A weak pointer watches the engine without owning it. A shared one would itself keep the
    // engine alive and expired() could never become true.
    std::weak_ptr<ArrangementEngine> first = browser.previewEngine;
    expect(browser.previewEngine != nullptr && browser.previewEngine->isPlaying(),
           "Factory preview failed to prepare.");

    // Calling the handler directly runs it at once, with no posted click to wait for.
    browser.stopButton.onClick();
    expect(browser.previewEngine == nullptr && first.expired(), "Preview Stop retained its previous audition engine.");

    browser.previewPreset("polysynth-4", false);
    pollBrowser(workspace, browser);
    expect(browser.previewEngine != nullptr && browser.previewEngine->isPlaying() && first.expired()
               && document(workspace) == snapshot,
           "A fresh preview failed to play, retained the previous owner, or changed the project.");

    // The order is hide, lay out, tick: the engine must be gone once the browser has polled in its
    // hidden state.
    showBrowser(workspace, false);
    workspace.resized();
    pollBrowser(workspace, browser);
    expect(browser.previewEngine == nullptr, "Hiding the browser retained preview output resources.");

    showBrowser(workspace, true);
    browser.previewPreset("fmkeys-1", false);
    // Unlike the earlier stop, this one comes before any tick has run for the request.
    browser.stopPreview(true, true);
    expect(browser.previewEngine == nullptr, "Preview teardown retained its output engine.");
}

} // namespace

void keyAuditionChecks(desktop::Workspace& workspace)
{
    const Song fixture = makeAuditionFixture();
    Render render(workspace.arrangementEngine());
    auditionWhileStopped(workspace, fixture, render);
    for (const int transpose : {0, 7})
        transposedClip(workspace, fixture, render, transpose);
    previewLifetime(workspace, fixture);
}

} // namespace velmora::selfchecks
