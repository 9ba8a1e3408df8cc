// The producer check's last phases: the same pattern in Piano roll and Sound, view-only
// toggles, audition through the playback graph, row mute and solo as single Undo steps,
// review layouts and the smallest floating window, then Save, Save As, reopen, render
// and WAV export of the beat.

#include <cmath>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <juce_audio_formats/juce_audio_formats.h>

#include "delivery/file_render_sink.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/offline_render/offline_render.h"
#include "patterns/step_rows.h"
#include "patterns/step_sequencer.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/producer_steps_support.h"

namespace velmora::selfchecks::producer {

namespace {

constexpr int kick = 36;
constexpr int snare = 38;
constexpr int hat = 42;
// At this rate and 120 BPM, a beat is 22,050 frames and a bar is 88,200.
constexpr double rate = 44'100.0;
const char* const packageName = "Steps producer beat.vlmp";
const char* const saveAsName = "Steps producer beat - Save As.vlmp";
const char* const wavName = "Steps producer beat.wav";

// Compares the whole list, so an extra row or a different order fails as well as a lost one.
bool showsProgrammedRows(const desktop::ChannelRack& r)
{
    return r.rowPitches() == std::vector<int>{kick, snare, hat};
}

// The delivery folder: the review folder when one is named (kept), else a fresh
// temporary one that goes with the check, also when it fails.
class DeliveryFolder {
public:
    // getNonexistentChildFile only picks an unused name; the folder itself is created by
    // soundAndRenderPhases.
    DeliveryFolder()
    {
        const juce::String review = juce::SystemStats::getEnvironmentVariable("VELMORA_REVIEW_OUTPUT", {});
        kept = review.isNotEmpty();
        folder = kept ? juce::File(review)
                      : juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("Velmora-Steps-producer", {}, false);
    }
    ~DeliveryFolder()
    {
        if (!kept)
            folder.deleteRecursively();
    }
    // A rerun over a kept folder replaces the earlier packages and WAV, never writes
    // into them: the package writer refuses an existing destination.
    void clearEarlierRun() const
    {
        // A package is a folder and the WAV a file; deleteRecursively removes either, and a name
        // that is absent does no harm.
        for (const char* name : {packageName, saveAsName, wavName})
            folder.getChildFile(name).deleteRecursively();
    }
    std::filesystem::path path(const char* name) const
    {
        return folder.getChildFile(name).getFullPathName().toStdString();
    }

    juce::File folder;
    bool kept = false;
};

// Each call toggles: solo when the flag is true, mute when it is false. Calling it twice with the
// same arguments restores the row, and each call is expected to add one Undo entry.
void rowMixAndWait(Check& check, int pitch, bool solo)
{
    check.r.rowMix(pitch, solo);
    check.waitForCallbacks();
}

// Selects a hit and opens Piano with Ctrl+P. The pattern is compared by id, so an equal copy under
// another id would fail.
void checkOtherViews(Check& check, const Song& k)
{
    auto& r = check.r;
    auto& w = check.w;
    check.setView(1, true);
    check.selectBar(1);
    check.clickTarget(r, check.beatCellPoint(hat, 0), juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    check.pressShortcut('p');
    // currentPattern() may give null, so the pointer is tested before its id is read.
    const MidiPattern* shown = w.currentPattern();
    expect(w.editorMode == 1 && check.song() == k && shown != nullptr && !k.patterns.empty()
               && shown->id == k.patterns.front().id,
           "Ctrl+P failed to open the same drum pattern in Piano or edited its music.");
}

} // namespace

// Expects the eight-bar beat that beatPhases leaves behind. The view, mix and layout phases must
// return to the song and Undo count taken at the start, because the saved package is then written
// from that same song. The last part reads the beat back from disk and renders it, so it also
// tests what was saved.
void soundAndRenderPhases(Check& check)
{
    auto& r = check.r;
    auto& w = check.w;
    const Song k = check.song();
    checkOtherViews(check, k);

    // Ctrl+P has left the Piano editor open; panel 5 is Steps, and sync() brings the rack up to
    // date before its controls are used.
    w.setActivePanel(5);
    r.sync();
    const Song original = check.song();
    // The ids are kept as strings, so the comparisons in samePlace do not rely on a pointer into
    // the song staying valid.
    const std::string patternId = r.editedPattern() != nullptr ? r.editedPattern()->id : std::string();
    const std::string clipId = w.selection().primaryClipId;
    const std::size_t b = check.undoCount();
    check.clickControl(r.usedSounds);
    expect(showsProgrammedRows(r), "Used sounds did not isolate the three programmed drum rows.");
    // Two clicks on Compact and a second one on Used sounds put both toggles back where they
    // began.
    check.clickControl(r.compact);
    check.clickControl(r.compact);
    check.clickControl(r.usedSounds);
    expect(check.song() == original, "Used sounds or Compact changed the musical project.");

    // Captures by reference and reads the workspace anew on each call, so one lambda serves after
    // every navigation.
    auto samePlace = [&] {
        const MidiPattern* shown = w.currentPattern();
        return check.song() == original && shown != nullptr && shown->id == patternId
            && w.selection().primaryClipId == clipId;
    };
    check.selectBar(1);
    check.clickTarget(r, check.beatCellPoint(hat, 0), juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    check.clickControl(r.soundButton);
    expect(samePlace(), "Sound settings lost the current drum pattern or edited the song during navigation.");
    w.setActivePanel(5);
    r.sync();
    check.clickControl(r.pianoRollButton);
    expect(w.editorMode == 1 && samePlace(), "The Rack's Piano button lost the selected drum pattern.");

    w.setActivePanel(5);
    r.sync();
    // Live state and engine are emptied first, so the samples read below can only come from what
    // audition() sets up.
    w.live().reset();
    w.arrangementEngine().unload();
    r.audition(hat);
    const Track* selected = w.selectedTrack();
    expect(selected != nullptr && w.live().focusedInputTrack() == selected->id && r.previewPitches().count(hat) != 0
               && !w.arrangementEngine().isLiveOutputReady(),
           "Row audition selected another instrument or opened a physical audio device.");
    {
        // The samples are pulled from the engine by hand, with no audio device. One sample above
        // 0.00001 in either channel of the 512 frames is enough.
        std::vector<float> left(512, 0.0f), right(512, 0.0f);
        w.arrangementEngine().processDeterministic(left.data(), right.data(), 512);
        bool sounded = false;
        for (std::size_t i = 0; i < left.size(); ++i)
            sounded = sounded || std::abs(left[i]) > 0.00001f || std::abs(right[i]) > 0.00001f;
        expect(sounded, "Auditioning the selected hi-hat produced no samples through its real playback graph.");
    }

    // The auditioned note is released and the engine unloaded before the mix checks start.
    r.releasePreviewNotes();
    w.live().reset();
    w.arrangementEngine().unload();
    rowMixAndWait(check, snare, true);
    {
        // The solo acts on the selected track's rows, so that is the track to read.
        const Song& now = check.song();
        const Track* soloed = w.selectedTrack();
        expect(soloed != nullptr && isStepRowAudible(now, *soloed, snare) && !isStepRowAudible(now, *soloed, kick),
               "Snare solo did not isolate the selected drum sound.");
    }
    // The second call turns the solo off again, so the mutes that follow start from a neutral mix.
    // These are two of the eight edits counted below.
    rowMixAndWait(check, snare, true);
    for (const int pitch : {kick, snare, hat})
        rowMixAndWait(check, pitch, false);
    {
        // One second is rendered from the start. Unmuted, it would hold kicks at 0 and 0.75
        // seconds, a snare at 0.5 and several hats, so silence here means that the mutes work. The
        // samples must be exactly zero, not merely quiet.
        const auto second = renderSongRangeToMemory(check.song(), rate, 0, 44'100, 0, true);
        bool silent = second.left.size() == 44'100 && second.right.size() == 44'100;
        for (std::size_t i = 0; silent && i < second.left.size(); ++i)
            silent = second.left[i] == 0.0f && second.right[i] == 0.0f;
        expect(silent, "Muted drum rows still produced audible samples through the playback graph.");
    }
    for (const int pitch : {kick, snare, hat}) {
        // With this fault the last unmute is skipped, which leaves seven edits and one muted row,
        // so the count below must fail.
        if (pitch == hat && selfCheckFault("producer.mute-seven"))
            continue;
        rowMixAndWait(check, pitch, false);
    }
    Song v = check.song();
    // 2 solo toggles + 3 mutes + 3 unmutes = 8. Revision and Undo count are tested together, so an
    // edit that misses either one fails.
    expect(v.tracks.front().revision == original.tracks.front().revision + 8 && check.undoCount() == b + 8,
           "Row mute/solo operations did not each produce one track revision and Undo entry.");
    // The revision is expected to differ, so it is evened out in the copy first. Everything else
    // must be equal, which also catches row state left behind at its default values.
    v.tracks.front().revision = original.tracks.front().revision;
    expect(v == original, "Restoring drum mute/solo changed the original beat or left supplemental row state behind.");
    for (int i = 0; i < 8; ++i)
        check.undo();
    expect(check.song() == original && check.undoCount() == b,
           "Undo of the row mute/solo checks did not restore the complete original beat.");

    check.writeReviewImage(w, "producer-eight-bar-beat.png");
    // Switches the filter on for all the review layouts; the matching click after docking switches
    // it off.
    check.clickControl(r.usedSounds);
    check.setView(2, true);
    check.selectBar(7);
    // Bar 7 has index 6, and 6 - 6 % 2 = 6, so the two-bar page begins there and shows bars 7 and
    // 8.
    expect(showsProgrammedRows(r) && r.selectedBar() - r.selectedBar() % r.viewRange() == 6,
           "The two-bar review did not show the programmed final two bars.");
    check.writeReviewImage(w, "producer-two-bar-variation.png");
    check.setView(1000, true);
    check.waitForCallbacks();
    check.writeReviewImage(w, "producer-eight-bar-overview.png");

    check.setView(1, true);
    // The last bar is chosen on purpose: Next must be disabled there, which the reachability loop
    // allows and the check after it demands.
    check.selectBar(8);
    w.floatPanel(5, true);
    check.waitForCallbacks();
    expect(r.getTopLevelComponent() != nullptr && r.getTopLevelComponent() != &w
               && r.getTopLevelComponent() != check.window.get() && w.panels[5]->isFloating(),
           "The Steps panel did not move into its own window.");
    {
        juce::Component& top = *r.getTopLevelComponent();
        // The smallest size at which the controls must still be reachable.
        top.setSize(600, 350);
        check.waitForCallbacks();
        juce::Component* controls[] = {&r.previousBar,     &r.barBox,     &r.nextBar,     &r.rangeBox,
                                       &r.compact,         &r.usedSounds, &r.copyBar,     &r.pasteBar,
                                       &r.duplicateBar,    &r.clearBar,   &r.soundButton, &r.renameButton,
                                       &r.pianoRollButton, &r.applySwing};
        for (juce::Component* control : controls) {
            // Hit-tests the centre of each control from the top-level window, so a control that is
            // clipped or lies under another fails even if it counts as showing. The hit may land
            // on a child, such as the label inside a combo box, hence the isParentOf test.
            const auto centre = top.getLocalPoint(control, control->getLocalBounds().getCentre());
            juce::Component* found = top.getComponentAt(centre);
            const bool reachable = control->isShowing() && (control->isEnabled() || control == &r.nextBar)
                && found != nullptr && (found == control || control->isParentOf(found));
            expect(reachable, "A Steps control is hidden or covered in the minimum floating window.");
        }
        expect(r.previousBar.isEnabled() && !r.nextBar.isEnabled(),
               "The final source bar has incorrect previous/next availability.");
        // More than two rows in view means room for kick, snare and hat together.
        expect(r.rowsInView() > 2 && r.stepWidth() >= 18.0f,
               "The minimum floating window cannot show and edit the three programmed sounds.");
    }
    check.writeReviewImage(*w.panels[5], "producer-floating-600.png");
    w.floatPanel(5, false);
    w.editorExpanded = true;
    // The layout is run again after editorExpanded is set, so the docked panel takes up the new
    // size.
    w.resized();
    check.waitForCallbacks();
    check.clickControl(r.usedSounds);
    check.selectBar(1);
    expect(check.song() == original && check.undoCount() == b,
           "Reviewing different layouts or floating Steps changed the beat or its Undo history.");

    // Lives until the function ends, so a temporary folder outlasts the package, WAV and reader
    // work below and is still removed when a check throws.
    DeliveryFolder delivery;
    expect((delivery.folder.isDirectory() || delivery.folder.createDirectory().wasOk())
               && delivery.folder.isDirectory(),
           "Could not create the producer beat fixture directory.");
    delivery.clearEarlierRun();
    writeProjectPackage(original, delivery.path(packageName));
    const Song reopened = openProjectPackage(delivery.path(packageName));
    expect(reopened == original, "The eight-bar producer beat lost music, IDs, instruments or media when reopened.");
    // Written from the reopened song, not from the original, so the second comparison covers two
    // full trips through the format.
    writeProjectPackage(reopened, delivery.path(saveAsName));
    expect(openProjectPackage(delivery.path(saveAsName)) == original, "Save As changed the producer beat.");
    const juce::String manifest =
        delivery.folder.getChildFile(packageName).getChildFile("Project.vlm").loadFileAsString();
    // The line ending is part of the match: without it, a header with 130 would also pass as 13.
    expect(manifest.startsWith("VELMORA_PROJECT 13\n") || manifest.startsWith("VELMORA_PROJECT 13\r\n"),
           "The producer beat was not saved in the shared schema-13 format.");

    // From here on, the song in the workspace is the one read from disk.
    check.openFixture(reopened);
    check.selectBar(8);
    expect(check.pattern().notes.size() == 108 && check.hasHit(snare, 30'240),
           "Reopening the saved beat lost its eighth-bar variation in Steps.");

    // 30,720 ticks last 16 seconds, so n is 16 x 44,100 = 705,600. Rounding keeps a tiny
    // floating-point shortfall from losing a frame.
    std::uint64_t n = static_cast<std::uint64_t>(std::llround(check.song().secondsAtTick(30'720) * rate));
    // One frame fewer is about 0.0000227 seconds short, more than the 0.00001 allowed below, so
    // the duration check must fail.
    if (selfCheckFault("producer.short-render"))
        --n;
    const auto render = renderSongRangeToMemory(check.song(), rate, 0, n, 0, true);
    expect(render.left.size() == n && render.right.size() == n
               && std::abs(static_cast<double>(n) / render.sampleRate - 16.0) <= 0.00001,
           "The eight-bar 120 BPM beat rendered with an incorrect duration.");
    float peak = 0.0f;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (const float sample : {render.left[i], render.right[i]}) {
            // Tested before the peak is taken, because std::max(peak, NaN) returns the old peak
            // and would hide the bad sample.
            expect(std::isfinite(sample), "The producer beat rendered a non-finite sample.");
            peak = std::max(peak, std::abs(sample));
            squares += static_cast<double>(sample) * sample;
        }
    // The peak has an upper and a lower bound; the mean square over both channels also rejects a
    // render that is silent but for a single spike.
    expect(peak > 0.01f && peak <= 1.0f && squares / (2.0 * static_cast<double>(n)) > 0.000001,
           "The producer beat rendered silent audio or exceeded the unclipped output range.");
    for (std::size_t bar = 0; bar < 8; ++bar) {
        double barSquares = 0.0;
        // A bar is 2 seconds, or 88,200 frames. The eighth ends at frame 705,600, which the
        // duration check has already shown to be there.
        for (std::size_t i = 88'200 * bar; i < 88'200 * (bar + 1); ++i)
            barSquares += static_cast<double>(render.left[i]) * render.left[i]
                + static_cast<double>(render.right[i]) * render.right[i];
        // The sum covers two channels, so it is divided by 2 x 88,200 samples. Testing bar by bar
        // finds one silent bar that the mean over the whole song could hide.
        expect(barSquares / 176'400.0 > 0.000001, "A saved producer beat bar became silent during playback rendering.");
    }

    exportAudioBuffer(render, delivery.path(wavName), wavPcm24);
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The reader is closed at the end of this scope, before the delivery folder is cleaned up.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(delivery.folder.getChildFile(wavName)));
        expect(reader != nullptr && reader->sampleRate == rate && reader->numChannels == 2
                   && static_cast<std::uint64_t>(reader->lengthInSamples) == n,
               "The exported producer WAV is unreadable or has the wrong format or duration.");
    }

    // Leaves no live notes or loaded graph behind. The summary is printed last, after every
    // expectation has held.
    w.live().reset();
    w.arrangementEngine().unload();
    std::cout << "Steps producer workflow passed: all seven editing views and overview; mouse beat entry, velocity, "
                 "row fill, duplicate/copy/paste, used rows, compact layout, Sound/Piano, row mute/solo, schema-13 "
                 "Save/Save As, and 16-second stereo WAV. Peak "
              << peak << ". Shared UI and offline DSP; hardware input and OS not exercised." << std::endl;
}

} // namespace velmora::selfchecks::producer
