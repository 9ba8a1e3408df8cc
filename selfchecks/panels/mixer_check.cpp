// The Mixer checks, first half: a compact Mixer keeps its primary controls and meters in
// view and its Sends toggle honest, send and fader gestures preview through the engine
// and commit once at release, and stale, automated or destroyed gestures never write
// over a newer document or leave a preview behind.

#include <cmath>
#include <vector>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/panels/mixer/send_controls.h"
#include "document/routing/automation_edits.h"
#include "document/routing/mixer_values.h"
#include "document/routing/routing_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/mixer_check_phases.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/self_check_environment.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

using namespace panel_checks;

namespace {

constexpr int mixerPanelIndex = 3;
constexpr double fixtureRate = 8000.0;

// The window the check shows its workspace in; it neither owns the workspace nor offers
// title-bar buttons.
class MixerCheckWindow final : public juce::DocumentWindow {
public:
    // The alpha bits are forced on so that the background is opaque. The content is set not to
    // resize the window, so the workspace takes its size from the window.
    explicit MixerCheckWindow(desktop::Workspace& workspace)
        : juce::DocumentWindow("Velmora Mixer checks", juce::Colour(0xff000000u | themePaletteColour(0)), 0)
    {
        setContentNonOwned(&workspace, false);
        addToDesktop();
        centreWithSize(1280, 800);
        setVisible(true);
    }
    // Detaches the workspace while it is still alive. mixerChecks declares the window after the
    // workspace, so the window is destroyed first.
    ~MixerCheckWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

struct GestureFixture {
    std::string trackId, returnId, sendId;
};

// Builds a blank song whose first track feeds a new return through one send at 0.25, opens it as
// the session and starts the engine on it. The ids returned are how later phases find the track,
// return and send.
GestureFixture openGestureSong(desktop::Workspace& workspace)
{
    Song song = makeBlankSong("Mixer gesture checks", SongSettings{});
    GestureFixture fixture;
    fixture.trackId = song.tracks.front().id;
    fixture.returnId = addBusOrReturn(song, 1, "Test return");
    fixture.sendId = addSend(song, fixture.trackId, fixture.returnId, 0.25f, false, false);
    openAsNewSession(workspace, song);
    workspace.selectTrack(0);
    auto& engine = workspace.arrangementEngine();
    // The engine loads the session's document and not the local song, so previews and commits are
    // compared against the same state.
    engine.load(workspace.session().document(), false, fixtureRate);
    engine.play();
    return fixture;
}

void reloadAndPlay(desktop::Workspace& workspace)
{
    auto& engine = workspace.arrangementEngine();
    engine.load(workspace.session().document(), false, fixtureRate);
    engine.play();
}

// Whether the control lies vertically inside the part of the viewport in view.
bool verticallyInView(juce::Viewport& viewport, juce::Component& owner, juce::Rectangle<int> area)
{
    auto* content = viewport.getViewedComponent();
    if (content == nullptr)
        return false;
    // The area is converted from the control's coordinates to those of the scrolled content, which
    // the view area also uses. Only top and bottom are compared, as channels may lie outside the
    // view sideways and be reached by scrolling.
    const auto shown = content->getLocalArea(&owner, area);
    const auto view = viewport.getViewArea();
    return shown.getY() >= view.getY() && shown.getBottom() <= view.getBottom();
}

bool controlsInView(juce::Viewport& viewport, desktop::Mixer::Strip& strip)
{
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &strip.levelFader, &strip.panSlider, &strip.muteButton, &strip.soloButton, &strip.levelLabel})
        if (!verticallyInView(viewport, *control, control->getLocalBounds()))
            return false;
    return true;
}

// Tries three sizes with the sends hidden and shown, six layouts in all, and leaves the sends
// collapsed.
void compactLayouts(desktop::Mixer& mixer)
{
    struct Size {
        int width, height;
    };
    auto& toggle = mixer.sendsToggle();
    for (const Size size : {Size{480, 230}, Size{600, 230}, Size{1344, 294}}) {
        for (const bool sends : {false, true}) {
            mixer.setSize(size.width, size.height);
            // The state is set silently and the handler called by hand, so it runs once per pass
            // even when the toggle already had that state.
            toggle.setToggleState(sends, juce::dontSendNotification);
            toggle.onClick();
            // The second pass at each size does not change the bounds, so setSize alone would not
            // lay the panel out again.
            mixer.resized();

            auto& channels = mixer.stripsView();
            expect(!mixer.trackStrips().empty() && mixer.master() != nullptr,
                   "A compact Mixer hid a primary mix control below its viewport.");
            auto& first = *mixer.trackStrips().front();
            auto& master = *mixer.master();
            // The master is measured against the viewport that holds it, found through its
            // parents, and not against the one for the channels.
            auto* masterView = master.findParentComponentOfClass<juce::Viewport>();
            expect(masterView != nullptr && controlsInView(channels, first) && controlsInView(*masterView, master),
                   "A compact Mixer hid a primary mix control below its viewport.");
            expect(verticallyInView(channels, first, first.meter())
                       && verticallyInView(*masterView, master, master.meter()),
                   "A compact Mixer hid its channel meters.");
            const auto* content = channels.getViewedComponent();
            // Either the whole content fits across the view or the scroll bar must be showing.
            expect(content == nullptr || channels.getViewWidth() >= content->getWidth()
                       || channels.getHorizontalScrollBar().isVisible(),
                   "Compact Mixer channels lost horizontal scrolling.");
            expect(!mixer.sendsRegion().isEmpty() == sends, "The Mixer Sends toggle did not control send visibility.");
            expect(toggle.getToggleState() == sends && accessibleToggleState(toggle, sends)
                       && toggle.getName().contains(sends ? "Expanded" : "Collapsed"),
                   "Mixer Sends accessible state disagrees with its visible layout.");
        }
    }
    toggle.setToggleState(false, juce::dontSendNotification);
    toggle.onClick();
    mixer.resized();
}

float documentSendLevel(desktop::Workspace& workspace, const GestureFixture& fixture)
{
    const Send* send = workspace.session().document().findSend(fixture.trackId, fixture.sendId);
    // A missing send gives -1, which is far from each level compared here, so a lost send fails
    // the check instead of passing as silence.
    return send != nullptr ? send->gain : -1.0f;
}

// Drives the slider's callbacks directly, as a drag would: start, silent value change, change
// callback, end. The first drag commits, the second goes stale through an outside edit, and the
// third meets Read automation and must do nothing.
void sendGesture(desktop::Workspace& workspace, const GestureFixture& fixture)
{
    auto& mixer = workspace.mixerPanel();
    auto& engine = workspace.arrangementEngine();
    expect(!mixer.sends().empty(), "The mixer send fixture is not editable.");
    // This pointer is kept across refreshes. The checks after the first two syncs compare it with
    // the front control before the slider is used again.
    auto* control = mixer.sends().front().get();
    auto& level = control->level;
    const auto state = [&] { return engine.sendState(fixture.trackId, fixture.sendId); };
    const auto diagnostics = [&] {
        return mixerGestureDiagnostics(workspace, fixture.trackId, fixture.sendId, *control).toStdString();
    };
    expect(control->canEdit(), "The mixer send fixture is not editable.");

    // Taken before the drag starts, so an edit made merely by starting it would be noticed.
    const auto before = DocumentSnapshot::of(workspace);
    level.onDragStart();
    expect(control->isCurrent(), "The mixer send fixture did not begin its gesture.");
    // The fault moves the slider just past the preview's tolerance.
    level.setValue(selfCheckFault("mixer.send-0.71") ? 0.71 : 0.7, juce::dontSendNotification);
    level.onValueChange();
    expect(state().previewing, "Mixer send drag did not publish its preview." + diagnostics());
    // The preview flag is set before any audio runs, but the applied level is checked only after
    // the engine has rendered a block. It must then be within 0.002 of 0.7, which the fault's 0.71
    // is not.
    renderMixerBlock(workspace);
    const SendState live = state();
    expect(live.valid && live.active && live.previewing && std::abs(live.appliedLevel - 0.7f) <= 0.002f,
           "Mixer send drag did not preview through the live graph." + diagnostics());
    // The document must still hold 0.25, which a float stores exactly, so no tolerance is needed.
    expect(before.unchangedIn(workspace) && documentSendLevel(workspace, fixture) == 0.25f,
           "Mixer send preview changed the document before release.");
    mixer.sync();
    expect(!mixer.sends().empty() && mixer.sends().front().get() == control,
           "Mixer refresh replaced the control during its drag.");

    level.onDragEnd();
    renderMixerBlock(workspace);
    expect(before.oneUndoIn(workspace) && std::abs(documentSendLevel(workspace, fixture) - 0.7f) <= 0.002f
               && !state().previewing,
           "Mixer send release did not commit exactly once or clear its preview.");

    level.onDragStart();
    level.setValue(0.2, juce::dontSendNotification);
    level.onValueChange();
    // Only the title changes, yet that is enough to make the drag stale: the preview must end and
    // the 0.2 must not be written at release.
    commitOutside(workspace, [](Song& song) { song.title = "Changed during send drag"; });
    // Taken after the outside edit, so that edit's own Undo step is not blamed on the release
    // below.
    const auto afterOutside = DocumentSnapshot::of(workspace);
    mixer.sync();
    expect(!mixer.sends().empty() && mixer.sends().front().get() == control && !state().previewing,
           "A stale send gesture was not cancelled without destroying its control.");
    level.onDragEnd();
    expect(workspace.session().undoCount() == afterOutside.undo
               && std::abs(documentSendLevel(workspace, fixture) - 0.7f) <= 0.002f,
           "A stale send gesture overwrote a newer document.");

    // Declared outside the first edit because the last one needs the same lane to turn its Read
    // mode off.
    std::string laneId;
    commitOutside(workspace, [&](Song& song) {
        laneId = addAutomationLane(song, fixture.trackId, AutomationTarget::Send, fixture.sendId, {}, 0);
        AutomationPoint point;
        point.tick = 0;
        // The lane's current revision is looked up by id because setAutomationPoints has to be
        // given it along with the points.
        point.value = 0.4;
        std::uint64_t revision = 0;
        for (const auto& lane : song.automationLanes)
            if (lane.id == laneId)
                revision = lane.revision;
        setAutomationPoints(song, laneId, revision, {point});
    });
    mixer.sync();
    expect(!level.isEnabled() && control->label.getText().contains("Read"),
           "A Read-automated send remained manually editable or unlabelled.");
    const auto automated = DocumentSnapshot::of(workspace);
    // A disabled slider ignores the mouse but not direct calls, so this shows that the handlers
    // themselves refuse the gesture.
    level.onDragStart();
    level.setValue(0.9, juce::dontSendNotification);
    level.onValueChange();
    level.onDragEnd();
    expect(workspace.session().undoCount() == automated.undo,
           "A send gesture changed a baseline behind Read automation.");
    commitOutside(workspace, [&](Song& song) { setAutomationReadMode(song, laneId, AutomationReadMode::Off); });
    mixer.sync();
    expect(level.isEnabled(), "Turning send Read off did not restore its control.");
}

void staleFaders(desktop::Workspace& workspace)
{
    auto& mixer = workspace.mixerPanel();
    // The engine is loaded again so that it plays the document as sendGesture left it.
    reloadAndPlay(workspace);
    std::vector<desktop::Mixer::Strip*> strips;
    for (const auto& strip : mixer.trackStrips())
        strips.push_back(strip.get());
    // The master is not among the track strips, so it is added by hand. These plain pointers stay
    // usable because the loop edits nothing but the title.
    strips.push_back(mixer.master());
    for (auto* strip : strips) {
        const std::string channel = strip->channel();
        const float baseline = mixerChannelState(workspace.session().document(), channel).gain;
        strip->beginGesture(MixParameter::Gain);
        strip->levelFader.setValue(0.3, juce::dontSendNotification);
        // The slider was set silently, so the preview has to be requested separately.
        strip->preview(MixParameter::Gain, 0.3);
        // Appending makes the title differ on every pass, where a fixed title would leave later
        // passes with nothing to change.
        commitOutside(workspace, [](Song& song) { song.title += "!"; });
        mixer.sync();
        strip->finishGesture();
        renderMixerBlock(workspace);
        // The stored gain must equal the baseline exactly. The engine's volume is checked as well,
        // since a preview left behind would show only there.
        const float stored = mixerChannelState(workspace.session().document(), channel).gain;
        const float applied = workspace.arrangementEngine().trackMixState(channel).volume;
        expect(stored == baseline && std::abs(applied - baseline) <= 0.002f,
               "A stale track, return or master fader failed to restore its actual baseline.");
    }
}

void destroyedControls(desktop::Workspace& workspace, const GestureFixture& fixture)
{
    auto& mixer = workspace.mixerPanel();
    auto& engine = workspace.arrangementEngine();
    engine.load(workspace.session().document(), false, fixtureRate);
    expect(!mixer.sends().empty(), "Destructor preview fixture did not start.");
    auto& level = mixer.sends().front()->level;
    level.onDragStart();
    level.setValue(0.6, juce::dontSendNotification);
    level.onValueChange();
    expect(engine.sendState(fixture.trackId, fixture.sendId).previewing, "Destructor preview fixture did not start.");
    // The controls go away in mid-drag, with no release, so the preview has to end with them. The
    // slider reference above must not be used past this point.
    mixer.dropSendControls();
    expect(!engine.sendState(fixture.trackId, fixture.sendId).previewing,
           "Destroying a send control left a live preview behind.");

    expect(!mixer.trackStrips().empty(), "A removed channel stayed editable while its slider awaited mouse-up.");
    // The last strip has to belong to the return, because removing the return below is what must
    // disable it.
    auto* strip = mixer.trackStrips().back().get();
    // This pointer turns null if the strip is deleted, so the check after the refresh can tell
    // whether the plain pointer may still be used.
    juce::Component::SafePointer<desktop::Mixer::Strip> held(strip);
    strip->beginGesture(MixParameter::Gain);
    strip->levelFader.setValue(0.2, juce::dontSendNotification);
    strip->preview(MixParameter::Gain, 0.2);
    // The return disappears while its fader is held. The strip must outlive the refresh, because
    // its slider is still in use, but it must no longer accept edits.
    commitOutside(workspace, [&](Song& song) { removeBusOrReturn(song, fixture.returnId); });
    mixer.sync();
    expect(held != nullptr, "A removed channel stayed editable while its slider awaited mouse-up.");
    strip->sync();
    expect(!strip->levelFader.isEnabled(), "A removed channel stayed editable while its slider awaited mouse-up.");
    // Ending the gesture lets the next refresh delete the strip, so the plain pointer is not used
    // again. One strip per track must remain, with the master not counted.
    strip->finishGesture();
    mixer.sync();
    expect(mixer.trackStrips().size() == workspace.session().document().tracks.size(),
           "A removed channel remained after its gesture ended.");
    mixer.cancelDeferredRefresh();
    engine.stop();
}

} // namespace

namespace panel_checks {

// The samples are thrown away; the call exists to move the engine on by one block of 512, so that
// its applied values can be read. It stands outside the unnamed namespace so that other check
// files can link to it.
void renderMixerBlock(desktop::Workspace& workspace)
{
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    processMixerFixtureBlock(workspace, left.data(), right.data());
}

} // namespace panel_checks

void mixerChecks()
{
    desktop::Workspace workspace(true);
    // With the timer stopped, the panel refreshes when the check calls sync, which lets each step
    // look at the state before and after a refresh.
    workspace.stopRefreshTimer();
    MixerCheckWindow window(workspace);
    workspace.showStartPage(false);
    workspace.setActivePanel(mixerPanelIndex);
    auto& mixer = workspace.mixerPanel();

    const GestureFixture fixture = openGestureSong(workspace);
    mixer.sync();
    compactLayouts(mixer);
    // The order is fixed: sendGesture needs the send at its first level of 0.25, and
    // destroyedControls removes the return, after which the fixture's return and send ids lead
    // nowhere.
    sendGesture(workspace, fixture);
    staleFaders(workspace);
    destroyedControls(workspace, fixture);
    runMixerNavigationPhases(workspace);
    // A pending refresh is dropped and the engine unloaded while the workspace still exists,
    // before the window and then the workspace are destroyed.
    mixer.cancelDeferredRefresh();
    workspace.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
