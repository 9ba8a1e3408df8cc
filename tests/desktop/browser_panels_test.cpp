// The Browser and Sound panels inside a workspace: add buttons pressed through the
// window, the search over the catalogue, and the sampler draft across refreshes.

#include "desktop/panels/side_panels.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "patterns/parts.h"
#include "tests/desktop/open_workspace.h"

#include <gtest/gtest.h>

namespace velmora::tests {
namespace {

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

struct PanelWorkspace : DesktopWorkspace {
    PanelWorkspace()
    {
        openBlankSong();
        int x = 0;
        for (auto* panel : std::initializer_list<juce::Component*>{&ws().browserPanel(), &ws().soundPanel()}) {
            panel->setBounds(x, 0, 300, 460);
            panel->addToDesktop(0);
            panel->setVisible(true);
            x += 320;
        }
        settle();
    }
    ~PanelWorkspace()
    {
        ws().browserPanel().removeFromDesktop();
        ws().soundPanel().removeFromDesktop();
        close();
    }
    void settle()
    {
        const int target = ws().panelSyncCount() + 1;
        ws().refresh();
        pumpUntil([&] { return ws().panelSyncCount() >= target; });
    }
    void press(const juce::String& text)
    {
        auto* button = findButton(ws().browserPanel(), text);
        if (button == nullptr)
            button = findButton(ws().soundPanel(), text);
        ASSERT_NE(button, nullptr) << text;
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
    ws.applyHistory(false);
    EXPECT_EQ(ws.currentSong().tracks, before.tracks);
    EXPECT_EQ(ws.currentSong().patterns, before.patterns);

    // A draft in the Sound panel holds every add back.
    fixture.press("Add Bass / 808");
    auto& sound = ws.soundPanel();
    ASSERT_TRUE(sound.baseline.has_value());
    sound.knobs[6].setValue(2.0, juce::sendNotificationSync);
    ASSERT_TRUE(sound.hasDraft());
    const auto tracks = ws.currentSong().tracks.size();
    fixture.press("Add Keys");
    EXPECT_EQ(ws.currentSong().tracks.size(), tracks);
    EXPECT_EQ(fixture.status(), "Apply or revert the sampler settings before adding an instrument.");
    fixture.press("Revert settings");
    EXPECT_FALSE(sound.hasDraft());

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
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& preset : browser.soundResults)
            found.push_back(preset.name);
        return found;
    };
    EXPECT_EQ(browser.soundResults.size(), factoryPresetCatalog().size());

    browser.searchBox.setText("808", true);
    std::size_t bass808 = 0;
    for (const auto& preset : factoryPresetCatalog())
        bass808 += preset.category == "Bass / 808" ? 1 : 0;
    ASSERT_GT(bass808, 0u);
    std::size_t shown808 = 0;
    for (const auto& preset : browser.soundResults)
        shown808 += preset.category == "Bass / 808" ? 1 : 0;
    EXPECT_EQ(shown808, bass808);

    browser.searchBox.setText("PAD", true);
    const auto pads = names();
    EXPECT_NE(std::find(pads.begin(), pads.end(), "Warm Saw Pad"), pads.end());

    browser.searchBox.setText({}, true);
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
    const auto trackId = ws.selectedTrack()->id;

    // A sustain-only Apply is one step.
    const auto steps = ws.session().undoCount();
    sound.knobs[2].setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(sound.statusLabel.getText(),
              juce::String::fromUTF8("Pending sampler settings \xC2\xB7 Apply to hear or Revert to reload."));
    fixture.press("Apply sampler settings");
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Edit sampler");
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
    tuneBox->getCurrentTextEditor()->setText("12.375", false);
    ws.edit([](Song& song) { song.tracks.front().gain = 0.3f; });
    fixture.settle();
    EXPECT_TRUE(sound.hasDraft());
    EXPECT_FALSE(sound.isDraftStale());
    ASSERT_NE(tuneBox->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(tuneBox->getCurrentTextEditor()->getText(), "12.375");

    ws.edit([&](Song& song) {
        for (auto& track : song.tracks)
            if (track.id == trackId) {
                track.sampler->source.gain = 0.7f;
                track.sampler->source.tune = 3.0f;
            }
    });
    fixture.settle();
    EXPECT_TRUE(sound.isDraftStale());
    EXPECT_EQ(tuneBox->getText(), "12.375");
    EXPECT_EQ(sound.statusLabel.getText(),
              "The sample changed elsewhere. Reload current sound to discard this unapplied draft.");
    EXPECT_FALSE(sound.applyButton.isEnabled());
    const auto before = ws.session().undoCount();
    fixture.press("Reload current sound");
    EXPECT_FALSE(sound.hasDraft());
    EXPECT_DOUBLE_EQ(sound.knobs[4].getValue(), 3.0);
    EXPECT_NEAR(sound.knobs[6].getValue(), 0.7, 1e-6);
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
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> block(2, 100000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample(c, i, 0.1f * std::sin(0.05f * static_cast<float>(i)));
        for (int written = 0; written < 10'000'000; written += block.getNumSamples())
            writer->writeFromAudioSampleBuffer(block, 0, block.getNumSamples());
    }
    ws.syntheticFileChoice = file;
    fixture.press("Load sample / Drum pad");
    const auto expected = juce::String("Loaded the first 3.2 minutes of big.wav. A sampler slot holds up to 64 MiB of "
                                       "audio; trim the file to load a later part.");
    EXPECT_TRUE(pumpUntil([&] { return fixture.status() == expected; }, 60000)) << fixture.status();
    EXPECT_EQ(ws.session().undoLabel(), "Edit sampler");
    EXPECT_EQ(audioAssetFrameCount(*ws.selectedTrack()->sampler->source.asset), 8'388'608u);
    folder.deleteRecursively();
}

} // namespace
} // namespace velmora::tests
