// The Browser and Sound panels inside a workspace: add buttons pressed through the
// window, the search over the catalogue, and the sampler draft across refreshes.

#include "desktop/panels/browser/browser_favorites.h"
#include "desktop/panels/side_panels.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "patterns/parts.h"
#include "plugins/factory_sound_states.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/private_user_folders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::tests {
namespace {

// Searches depth first and returns the first button whose text matches exactly, or null. The root
// itself is not tested. Visibility is not considered either, so a hidden button is found too,
// which lets a test ask whether it is hidden.
juce::Button* findButton(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren()) {
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton(*child, text))
            return found;
    }
    return nullptr;
}

// Presses and releases the left button at a point of `target`.
void clickAt(juce::Component& target, juce::Point<int> local)
{
    // A peer exists just while the target or one of its parents is on the desktop. A failed ASSERT
    // in this helper leaves the helper, not the calling test.
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer expects positions in its own top-level component, so the point is converted from
    // the target's coordinates first.
    const auto at = peer->getComponent().getLocalPoint(&target, local).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, now);
    // The same position without a button modifier is the release. It comes 10 ms later, so the
    // pair reads as a short click.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.0f, now + 10);
}

// A 44.1 kHz stereo WAV of a quiet tone.
void writeStereoWav(const juce::File& file, int frames)
{
    juce::WavAudioFormat wav;
    // A writer that was created owns the stream and deletes it. Both are gone when this function
    // returns, which completes the file before a test opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    // One block of 100,000 frames is filled once and written repeatedly, so a long file costs
    // little memory. The last write is cut to what is left: 22,050 frames take a single short
    // write, 10,000,000 take 100 full ones.
    juce::AudioBuffer<float> block(2, 100000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample(c, i, 0.1f * std::sin(0.05f * static_cast<float>(i)));
    for (int written = 0; written < frames; written += block.getNumSamples())
        writer->writeFromAudioSampleBuffer(block, 0, std::min(block.getNumSamples(), frames - written));
}

// Points HOME and the settings folder in it at a private folder for the favourites file,
// and back afterwards.
struct PrivateHome {
    // The folder has to stay the first member, since both environment values are built from its
    // path. Declare this object before a PanelWorkspace: the panels then start with the private
    // paths and are gone before the folder is deleted.
    juce::File folder = juce::File::createTempFile("velmora-home");
    tests::ScopedEnvironmentValue homeValue{"HOME", folder.getFullPathName().toStdString()};
    tests::ScopedEnvironmentValue configValue{"XDG_CONFIG_HOME",
                                              folder.getChildFile(".config").getFullPathName().toStdString()};
    PrivateHome() { folder.createDirectory(); }
    ~PrivateHome() { folder.deleteRecursively(); }
    // A copy would delete the folder and restore the environment a second time.
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
};

// Opens a blank song and shows the Browser and Sound panels as two desktop windows side by side,
// which gives them the peers that real mouse events need. Tests act through press(), which clicks
// a button by its text and then waits in settle() until the panels have caught up.
struct PanelWorkspace : DesktopWorkspace {
    PanelWorkspace()
    {
        openBlankSong();
        int x = 0;
        for (auto* panel : std::initializer_list<juce::Component*>{&ws().browserPanel(), &ws().soundPanel()}) {
            // Each panel is 300 wide and the second starts at 320, so the windows do not overlap
            // and a click reaches the panel it is meant for.
            panel->setBounds(x, 0, 300, 460);
            panel->addToDesktop(0);
            panel->setVisible(true);
            x += 320;
        }
        settle();
    }
    ~PanelWorkspace()
    {
        // The panels belong to the workspace, so their windows are taken down before it closes.
        ws().browserPanel().removeFromDesktop();
        ws().soundPanel().removeFromDesktop();
        close();
    }
    void settle()
    {
        // The panels are brought up to date later, from the message loop. The count is read before
        // the refresh, so the wait ends with a sync that came after this call and not with an
        // earlier one.
        const int target = ws().panelSyncCount() + 1;
        ws().refresh();
        pumpUntil([&] { return ws().panelSyncCount() >= target; });
    }
    void press(const juce::String& text)
    {
        // The Browser is searched first, so a text found in both panels presses the Browser's
        // button.
        auto* button = findButton(ws().browserPanel(), text);
        if (button == nullptr)
            button = findButton(ws().soundPanel(), text);
        ASSERT_NE(button, nullptr) << text;
        // The click goes through the window to a real position, so a button scrolled out of view
        // has to be brought in first. It is placed 10 px below the top edge; for a button at y 4
        // the position stays at 0.
        if (auto* viewport = button->findParentComponentOfClass<juce::Viewport>())
            viewport->setViewPosition(0, std::max(0, button->getY() - 10));
        clickThroughPeer(*button);
        settle();
    }
};

TEST(BrowserPanel, AddDrumsIsOneUndoStepAndTheGuardsSayWhy)
{
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    // This is a copy, so it still shows the song without the new track when the undo is checked.
    const Song before = ws.currentSong();
    fixture.press("Add Drums");
    const Song& after = ws.currentSong();
    ASSERT_EQ(after.tracks.size(), before.tracks.size() + 1);
    const Track& drums = after.tracks.back();
    EXPECT_EQ(drums.name, "Drums");
    EXPECT_EQ(drums.role, 0);
    EXPECT_EQ(drums.midiChannel, 9);
    ASSERT_EQ(drums.midiClips.size(), 1u);
    EXPECT_EQ(drums.midiClips[0].startTick, 0);
    const MidiPattern* pattern = after.findPattern(drums.midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "Drums 1");
    EXPECT_EQ(pattern->lengthTicks, after.tickAtBar(4));
    EXPECT_EQ(ws.session().undoLabel(), "Add track");
    EXPECT_EQ(ws.selection().primaryClipId, drums.midiClips[0].id);
    // Passing false steps back in the history. One step has to take away both the track and its
    // pattern, which shows that they were added together.
    ws.applyHistory(false);
    EXPECT_EQ(ws.currentSong().tracks, before.tracks);
    EXPECT_EQ(ws.currentSong().patterns, before.patterns);

    // A draft in the Sound panel holds every add back.
    fixture.press("Add Bass / 808");
    auto& sound = ws.soundPanel();
    ASSERT_TRUE(sound.baseline.has_value());
    // knobs[6] is the gain. The synchronous notification runs the panel's handler inside this
    // call, so the draft exists on the next line without pumping.
    sound.knobs[6].setValue(2.0, juce::sendNotificationSync);
    ASSERT_TRUE(sound.hasDraft());
    const auto tracks = ws.currentSong().tracks.size();
    // The press itself works, but the add stops at the guard: the number of tracks stays and the
    // status gives the reason.
    fixture.press("Add Keys");
    EXPECT_EQ(ws.currentSong().tracks.size(), tracks);
    EXPECT_EQ(fixture.status(), "Apply or revert the sampler settings before adding an instrument.");
    fixture.press("Revert settings");
    EXPECT_FALSE(sound.hasDraft());

    // While a job runs nothing is added and nothing is said.
    {
        // The job stays running until the returned flag is set. Its own status line must arrive
        // before the text is recorded, or it would look like a message from the button.
        const auto release = fixture.holdJob();
        pumpFor(100); // the job's own line
        const auto status = fixture.status();
        fixture.press("Add Keys");
        EXPECT_EQ(ws.currentSong().tracks.size(), tracks);
        EXPECT_EQ(fixture.status(), status);
        release->store(true);
        // The job has to be over before the next edit, as adds are held back while one runs.
        ASSERT_TRUE(pumpUntil([&] { return !ws.isJobRunning(); }));
    }

    // The song is filled to the limit directly, so that a single press is left to meet the
    // refusal.
    ws.edit([](Song& song) {
        while (song.tracks.size() < 64)
            addPart(song, 5, "Lead");
    });
    fixture.press("Add Synth");
    EXPECT_EQ(ws.currentSong().tracks.size(), 64u);
    EXPECT_EQ(fixture.status(), "This project has reached the 64-track limit.");
}

TEST(BrowserPanel, SearchAndFavouritesFilterTheCatalogue)
{
    PanelWorkspace fixture;
    auto& browser = fixture.ws().browserPanel();
    // Reads the results at the moment of the call, so the lambda has to be called again after a
    // new search.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& preset : browser.soundResults)
            found.push_back(preset.name);
        return found;
    };
    EXPECT_EQ(browser.soundResults.size(), factoryPresetCatalog().size());

    // JUCE's text editor posts its change message instead of calling at once, so the results are
    // filtered only after the message loop has run.
    const auto search = [&](const char* text) {
        browser.searchBox.setText(juce::String::fromUTF8(text), true);
        pumpFor(30); // the editor posts its change message
    };
    search("808");
    EXPECT_LT(browser.soundResults.size(), factoryPresetCatalog().size());
    // The search covers category as well as name, so each preset in "Bass / 808" has to appear
    // even if its own name lacks "808". The count is asserted to be above zero, as two zeros would
    // be equal and prove nothing.
    std::size_t bass808 = 0;
    for (const auto& preset : factoryPresetCatalog())
        bass808 += preset.category == "Bass / 808" ? 1 : 0;
    ASSERT_GT(bass808, 0u);
    std::size_t shown808 = 0;
    for (const auto& preset : browser.soundResults)
        shown808 += preset.category == "Bass / 808" ? 1 : 0;
    EXPECT_EQ(shown808, bass808);

    search("PAD");
    const auto pads = names();
    // Name and category are joined and upper-cased here as an independent check that no result
    // came in without a match.
    for (const auto& preset : browser.soundResults)
        EXPECT_TRUE(juce::String(preset.name + " " + preset.category).toUpperCase().contains("PAD")) << preset.name;
    EXPECT_NE(std::find(pads.begin(), pads.end(), "Warm Saw Pad"), pads.end());

    search("");
    // Emptying the set does not filter anew by itself; the box and the toggle below do so through
    // their notifications. The search is cleared beforehand, so the empty list is due to the
    // favourites filter, the label names the category, and "Clear search" stays hidden.
    browser.favorites.clear();
    browser.categoryBox.setSelectedItemIndex(2, juce::sendNotificationSync);
    browser.favoritesOnlyToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(browser.soundResults.empty());
    EXPECT_TRUE(browser.emptyLabel.isVisible());
    EXPECT_EQ(browser.emptyLabel.getText(),
              "No favorites in this category. Turn off Favorites only or choose another category.");
    EXPECT_EQ(findButton(browser, "Clear search")->isVisible(), false);
}

TEST(SoundPanel, APendingDraftOutlivesRefreshesAndGoesStaleWhenTheSamplerChanges)
{
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    fixture.press("Add Bass / 808");
    auto& sound = ws.soundPanel();
    ASSERT_TRUE(sound.baseline.has_value());
    // The id is kept because the later edit has to find this same track in the song it is handed.
    const auto trackId = ws.selectedTrack()->id;
    // At the narrowest content every control lies inside the content width.
    sound.setSize(288, 460);
    const int contentWidth = sound.viewport.getViewedComponent()->getWidth();
    EXPECT_EQ(contentWidth, 280);
    for (auto* child : sound.viewport.getViewedComponent()->getChildren())
        if (child->isVisible())
            EXPECT_LE(child->getRight(), contentWidth) << child->getName() << " " << child->getBounds().toString();
    // The usual width returns before buttons are pressed through the window again.
    sound.setSize(300, 460);

    // A sustain-only Apply is one step.
    const auto steps = ws.session().undoCount();
    // knobs[2] is the sustain. The status has to say at once that the value is pending, for the
    // song does not change until Apply.
    sound.knobs[2].setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(sound.statusLabel.getText(),
              juce::String::fromUTF8("Pending sampler settings \xC2\xB7 Apply to hear or Revert to reload."));
    fixture.press("Apply sampler settings");
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Edit sampler");
    // 0.5 is exact in binary, so the float can be compared for equality.
    EXPECT_EQ(ws.selectedTrack()->sampler->source.sustain, 0.5f);
    EXPECT_FALSE(sound.hasDraft());

    // Typed but not entered; an unrelated edit keeps it, a sampler edit makes it stale.
    auto* tuneBox = [&]() -> juce::Label* {
        for (auto* child : sound.knobs[4].getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    }();
    ASSERT_NE(tuneBox, nullptr);
    tuneBox->showEditor();
    ASSERT_NE(tuneBox->getCurrentTextEditor(), nullptr);
    // The text is set without a notification and without Return, so it stays an unfinished entry
    // in the open editor.
    tuneBox->getCurrentTextEditor()->setText("12.375", false);
    // This edit touches a track's gain and not the sampler. The refresh that follows must leave
    // the editor open with its text, or the user would lose what they were typing.
    ws.edit([](Song& song) { song.tracks.front().gain = 0.3f; });
    fixture.settle();
    EXPECT_TRUE(sound.hasDraft());
    EXPECT_FALSE(sound.isDraftStale());
    ASSERT_NE(tuneBox->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(tuneBox->getCurrentTextEditor()->getText(), "12.375");

    // Now the sampler under the draft changes. The draft was made against the old values, so it
    // counts as stale.
    ws.edit([&](Song& song) {
        for (auto& track : song.tracks)
            if (track.id == trackId) {
                track.sampler->source.gain = 0.7f;
                track.sampler->source.tune = 3.0f;
            }
    });
    fixture.settle();
    EXPECT_TRUE(sound.isDraftStale());
    // Label::getText without an argument gives the label's own text, not that of an open editor.
    // The typed value has therefore been taken into the label and is still shown.
    EXPECT_EQ(tuneBox->getText(), "12.375");
    EXPECT_EQ(sound.statusLabel.getText(),
              "The sample changed elsewhere. Reload current sound to discard this unapplied draft.");
    // Applying now would overwrite the newer sampler with values based on the older one, so Apply
    // is disabled and a reload is offered instead.
    EXPECT_FALSE(sound.applyButton.isEnabled());
    const auto before = ws.session().undoCount();
    fixture.press("Reload current sound");
    EXPECT_FALSE(sound.hasDraft());
    // The knobs take the song's values of 3.0 and 0.7. The gain is stored as a float, and 0.7 has
    // no exact float, so it is compared with a tolerance.
    EXPECT_DOUBLE_EQ(sound.knobs[4].getValue(), 3.0);
    EXPECT_NEAR(sound.knobs[6].getValue(), 0.7, 1e-6);
    // Reloading changes the panel and not the song, so it adds no undo step.
    EXPECT_EQ(ws.session().undoCount(), before);
}

TEST(SoundPanel, ALongFileLoadsItsFirst64MiBAndSaysSo)
{
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    fixture.press("Add Bass / 808");
    const auto folder = juce::File::createTempFile("velmora-sound-load");
    folder.createDirectory();
    const auto file = folder.getChildFile("big.wav");
    // The limit counts decoded floats, not the file: as 16-bit samples this file takes about 40
    // MB, as floats 80 MB. Of its 10,000,000 frames 8,388,608 fit, and at 44,100 a second they
    // last 190 seconds, the 3.2 minutes of the message.
    writeStereoWav(file, 10'000'000);
    // The chosen file stands in for the file dialog, so it must be set before the button is
    // pressed.
    ws.syntheticFileChoice = file;
    fixture.press("Load sample / Drum pad");
    const auto expected = juce::String("Loaded the first 3.2 minutes of big.wav. A sampler slot holds up to 64 MiB of "
                                       "audio; trim the file to load a later part.");
    // Decoding a file of this length takes time, so the wait is twice the usual deadline.
    EXPECT_TRUE(pumpUntil([&] { return fixture.status() == expected; }, 2 * tests::eventDeadline)) << fixture.status();
    EXPECT_EQ(ws.session().undoLabel(), "Edit sampler");
    EXPECT_EQ(audioAssetFrameCount(*ws.selectedTrack()->sampler->source.asset), 8'388'608u);
    folder.deleteRecursively();
}

TEST(SoundPanel, ADrumPartPlayingASynthAsksBeforeBecomingAOneSampleRack)
{
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    // The part gets a drum synth and no sampler. That is the state in which a load would replace
    // an instrument, and so the one that brings up the question.
    ws.edit([](Song& song) {
        addPart(song, 1, "Snare");
        song.tracks.back().instrument = factoryPresetState("drumsynth", "");
        song.tracks.back().sampler.reset();
    });
    // The new part is the last track, and selection goes by index, hence size minus one.
    ws.select({static_cast<int>(ws.currentSong().tracks.size()) - 1, {}, {}});
    fixture.settle();
    const auto folder = juce::File::createTempFile("velmora-sound-load");
    folder.createDirectory();
    // The literal is split after \xA9 because a hex escape runs on through hex digits, and the "c"
    // that follows would be read as one more. The name also tests a capital extension and a
    // non-ASCII letter.
    const auto file = folder.getChildFile(juce::String::fromUTF8("Closed Hat - \xC3\xA9"
                                                                 "cole.WAV"));
    writeStereoWav(file, 22050);
    const Song before = ws.currentSong();

    // Answer 0 declines and must leave the song as it was; answer 1 accepts. The file is chosen
    // anew in each pass, since each press asks again.
    for (const int answer : {0, 1}) {
        ws.syntheticFileChoice = file;
        fixture.press("Load sample / Drum pad");
        auto* alert = modalAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Replace drum instrument?");
        EXPECT_TRUE(alertMessage(*alert).startsWith("This replaces Velmora Drum Synth with a one-sample drum rack on "
                                                    "MIDI 38. Notes on other drum pitches will be silent."))
            << alertMessage(*alert);
        alert->exitModalState(answer);
        // The answer reaches the panel through the message loop. After a yes the load may still be
        // running here, so the song is compared just for the no.
        pumpFor(30);
        if (answer == 0)
            EXPECT_EQ(ws.currentSong(), before);
    }
    const auto expected = juce::String::fromUTF8("Loaded Closed Hat - \xC3\xA9"
                                                 "cole.WAV. In Sound, click Audition "
                                                 "sample or play MIDI 38. Tune and envelope changes need Apply.");
    // The status line marks the end of the load, so the track is read after it. Note 38 is the
    // destination of a snare part, as the question had announced.
    ASSERT_TRUE(pumpUntil([&] { return fixture.status() == expected; })) << fixture.status();
    const Track& snare = *ws.selectedTrack();
    EXPECT_FALSE(snare.instrument.has_value());
    ASSERT_TRUE(snare.sampler.has_value());
    EXPECT_EQ(snare.sampler->type, 1);
    ASSERT_EQ(snare.sampler->pads.size(), 1u);
    EXPECT_EQ(snare.sampler->pads[0].note, 38);
    EXPECT_EQ(ws.soundPanel().filenameField.getText(),
              juce::String::fromUTF8("Closed Hat - \xC3\xA9"
                                     "cole.WAV"));
    EXPECT_EQ(ws.session().undoLabel(), "Change instrument");
    // One undo brings back the drum synth and removes the sampler, so the replacement is a single
    // step.
    ws.applyHistory(false);
    EXPECT_EQ(ws.currentSong(), before);
    folder.deleteRecursively();
}

TEST(SoundPanel, AnEditDuringDecodingRefusesTheLoad)
{
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    fixture.press("Add Bass / 808");
    // A copy of the sampler from before the load, to show at the end that nothing of the file
    // reached the track.
    const auto sampler = ws.selectedTrack()->sampler;
    const auto folder = juce::File::createTempFile("velmora-sound-load");
    folder.createDirectory();
    const auto file = folder.getChildFile("long.wav");
    // Eight million frames stay below the slot limit of 8,388,608, so no shortening comes into
    // play, and they take long enough to decode for an edit to land in between.
    writeStereoWav(file, 8'000'000);
    ws.syntheticFileChoice = file;
    fixture.press("Load sample / Drum pad");
    // The edit must come after the load has noted the state it started from, so the test waits for
    // the job to be running.
    ASSERT_TRUE(pumpUntil([&] { return ws.isJobRunning(); }));
    // Another window's edit lands while the file decodes.
    Song renamed = ws.currentSong();
    renamed.tracks.front().name = "Renamed meanwhile";
    // The commit goes straight to the session and not through the panels. It changes a track name
    // alone, and even that is enough to make the finished decode be dropped.
    ASSERT_TRUE(ws.session().commit(renamed, ws.session().beginEdit(), "Rename track"));
    ASSERT_TRUE(pumpUntil([&] { return !ws.isJobRunning(); }, 2 * tests::eventDeadline));
    fixture.settle();
    EXPECT_EQ(fixture.status(),
              "The project, selected track or sampler draft changed while loading. Choose the sample again.");
    EXPECT_EQ(ws.currentSong().tracks.front().name, "Renamed meanwhile");
    EXPECT_EQ(ws.selectedTrack()->sampler, sampler);
    // The rename is still the newest step, so the refused load left nothing in the history.
    EXPECT_EQ(ws.session().undoLabel(), "Rename track");
    folder.deleteRecursively();
}

TEST(SoundPanel, TheAuditionReleasesItselfAfterTenSeconds)
{
    PanelWorkspace fixture;
    fixture.press("Add Bass / 808");
    auto& sound = fixture.ws().soundPanel();
    fixture.ws().setActivePanel(2); // the audition lasts while the Sound panel shows
    // The clock starts before the press, so the measured time includes the press itself and cannot
    // come out shorter than the audition. The upper bound leaves 1.5 seconds for the message loop
    // to notice the end.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    fixture.press("Audition sample");
    EXPECT_EQ(sound.auditionButton.getButtonText(), "Stop audition");
    EXPECT_EQ(fixture.status(),
              "Auditioning the loaded sample on MIDI "
                  + juce::String(fixture.ws().selectedTrack()->sampler->source.rootNote)
                  + ". Its track mute, solo and routing remain active.");
    // After nine seconds of waiting the audition must still be on, which rules out an early
    // release.
    pumpFor(9000);
    EXPECT_EQ(sound.auditionButton.getButtonText(), "Stop audition");
    ASSERT_TRUE(pumpUntil([&] { return sound.auditionButton.getButtonText() == "Audition sample"; }));
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE(elapsed, 10000.0);
    EXPECT_LT(elapsed, 11500.0);
    EXPECT_FALSE(sound.isAuditioning());
}

// The list's own click on a sound row (the entry a screen reader or a check uses) acts
// on the zones that lie under the row's buttons: star, "Load" and preview.
TEST(BrowserPanel, AListClickOnASoundRowActsOnTheZoneUnderIt)
{
    // Declared before the workspace, so that the star below is saved in the private folder.
    PrivateHome home;
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    auto& browser = ws.browserPanel();
    // With the timer stopped nothing picks the preview request up, so previewKey still holds it
    // when it is checked.
    browser.stopPollTimer(); // a request stays a request
    ASSERT_FALSE(browser.soundResults.empty());
    const int width = browser.resultsList.getVisibleRowWidth();
    const auto id = browser.soundResults.front().identity;
    // Calls the list's handler for row 0 with a made-up mouse event, past the window and the row's
    // own buttons. The x position is relative to the list and selects the zone; y is fixed at 10.
    // `clicks` is the click count that a double click raises to 2.
    const auto click = [&](int x, juce::ModifierKeys mods, int clicks = 1) {
        juce::Component& list = browser.resultsList;
        const juce::Point<float> at(static_cast<float>(x), 10.0f);
        const auto now = juce::Time::getCurrentTime();
        browser.listBoxItemClicked(
            0,
            juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &list, &list,
                             now, at, now, clicks, false));
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);

    click(width - 10, left);
    EXPECT_EQ(browser.favorites, std::set<std::string>{id}) << "the star zone";
    // A double click arrives as two calls. If the second one counted as well, it would take the
    // star away again, so a count of 2 is ignored.
    click(width - 10, left, 2);
    EXPECT_EQ(browser.favorites, std::set<std::string>{id}) << "the second press of a double click does nothing";

    click(20, left);
    EXPECT_EQ(browser.previewKey, id) << "the preview zone requests a preview";
    // This click has a count of 1, so it is a new click and not the second half of a double one.
    click(20, left);
    EXPECT_TRUE(browser.previewKey.empty()) << "and a second click stops it";

    const auto steps = ws.session().undoCount();
    // 50 px from the right lies to the left of the 30 px star zone and hits "Load" instead.
    click(width - 50, left);
    fixture.settle();
    EXPECT_EQ(ws.session().undoCount(), steps + 1) << "the Load zone loads the sound";

    // The position is that of the star, but the button decides first: a right click opens the menu
    // and leaves the favourites alone.
    click(width - 10, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(openMenuItemTexts().contains("Remove from favorites")) << "a right click opens the sound menu";
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ(browser.favorites, std::set<std::string>{id});
    // Menus close through the message loop, so it runs once more before the workspace is torn
    // down.
    pumpFor(50);
}

TEST(BrowserPanel, RowsOfFilesPatternsAndSoundsActOnTheirZones)
{
    PrivateHome home;
    // The path depends on the environment, so it is asked for after PrivateHome has set it. The
    // file has to be there before the workspace is built, since the panel has read it by the first
    // check.
    const auto favouritesFile = desktop::userBrowserFavoritesFile();
    favouritesFile.create();
    // This is valid JSON with a number where an id belongs, so the tooltip gives the message about
    // text ids.
    favouritesFile.replaceWithText("[1]");
    PanelWorkspace fixture;
    auto& ws = fixture.ws();
    auto& browser = ws.browserPanel();
    EXPECT_EQ(browser.favoritesOnlyToggle.getTooltip(),
              "Favorites could not be loaded: Browser favorite IDs must be text.");

    // Sounds: the rightmost 30 px of a row toggle its favourite; the damaged file is kept aside.
    const auto rowPoint = [&](int row, int fromRight) {
        const auto bounds = browser.resultsList.getRowPosition(row, true);
        return browser.getLocalPoint(
            &browser.resultsList,
            juce::Point<int>(browser.resultsList.getVisibleRowWidth() - fromRight, bounds.getCentreY()));
    };
    const auto firstId = browser.soundResults.front().identity;
    // 10 px from the right is inside the star zone. The click goes through the window, so it tests
    // the real path of a press and the save that follows it.
    clickAt(browser, rowPoint(0, 10));
    EXPECT_EQ(browser.favorites, std::set<std::string>{firstId});
    EXPECT_EQ(desktop::loadBrowserFavorites(favouritesFile), std::set<std::string>{firstId});
    // The first save after a failed load must not destroy what could not be read, so the old bytes
    // remain beside the new file.
    EXPECT_EQ(favouritesFile.getSiblingFile("BrowserFavorites.json.bad").loadFileAsString(), "[1]");

    // Files: hidden files and capital extensions are listed, a package is a folder row.
    const auto folder = home.folder.getChildFile("Samples");
    folder.createDirectory();
    // The last name is decomposed: an "e" followed by a combining accent. notes.txt is there to be
    // left out of the list.
    const char* const names[] = {".hidden.wav", "LOUD.WAV", "notes.txt", "cafe\xCC\x81 loop.wav"};
    for (const char* name : names)
        folder.getChildFile(juce::String::fromUTF8(name)).create();
    folder.getChildFile("song.vlmp").createDirectory();
    // The folder is set before the switch to "Files", so the list is built from it.
    browser.folder = folder;
    fixture.press("Files");
    std::set<juce::String> listed;
    for (int row = 0; row < browser.getNumRows(); ++row)
        listed.insert(browser.getNameForRow(row));
    // The row shows the composed form of the decomposed file name, so the text on screen differs
    // in its bytes from the name on disk.
    EXPECT_EQ(listed,
              (std::set<juce::String>{".hidden.wav", "LOUD.WAV", "song.vlmp",
                                      juce::String::fromUTF8("caf\xC3\xA9 loop.wav")}));
    browser.searchBox.setText(juce::String::fromUTF8("caf\xC3\xA9"), true);
    pumpFor(30);
    ASSERT_EQ(browser.getNumRows(), 1);
    // The tooltip keeps the path with the name exactly as it is on disk, because a composed path
    // might not find the file.
    EXPECT_EQ(browser.getTooltipForRow(0), folder.getChildFile(juce::String::fromUTF8(names[3])).getFullPathName());
    // The search is emptied before the next list is opened, so that it does not filter the
    // patterns.
    browser.searchBox.setText({}, true);
    pumpFor(30);

    // Patterns: "Load" in the rightmost 54 px places the pattern on the selected track.
    fixture.press("Patterns");
    ASSERT_GT(browser.getNumRows(), 0);
    EXPECT_TRUE(browser.getNameForRow(0).endsWith(" | 1 use")) << browser.getNameForRow(0);
    const auto steps = ws.session().undoCount();
    // 20 px from the right is inside the 54 px of "Load". The click places the same pattern a
    // second time, so its count goes from 1 to 2 and no new pattern is made for it.
    clickAt(browser, rowPoint(0, 20));
    fixture.settle();
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_TRUE(browser.getNameForRow(0).endsWith(" | 2 uses")) << browser.getNameForRow(0);
    // 80 px from the right is outside "Load", so the number of undo steps must not move.
    clickAt(browser, rowPoint(0, 80)); // not over "Load": nothing
    fixture.settle();
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
}

} // namespace
} // namespace velmora::tests
