// A slot's live editor opened from the workspace, for the test VST3 effect loaded
// through the program's own processor factory, and the editor's state reaching
// the song through the workspace as one undo step.

#include <gtest/gtest.h>

#include <filesystem>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/live_editor_host.h"
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "document/document_session.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "plugins/module_fingerprint.h"
#include "tests/support/gui_session.h"
#include "tests/support/midi_track_fixture.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Follows one effect slot from the plug-in on disk to the song: the bundle is scanned, a catalog
// record and a matching slot are built from it, the editor is opened through the workspace, and a
// changed slot state is then committed to the session.
TEST(PluginEditorWindow, TheTestEffectsEditorOpensForItsTrack)
{
    tests::GuiSession gui;
    const fs::path bundle = fs::path(VELMORA_TEST_PLUGIN_DIR) / "Velmora Test Effect.vst3";
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile(found, bundle.string());
    // Exactly one description is required, because everything below is built from found[0].
    ASSERT_EQ(found.size(), 1);

    PluginCatalogEntry record;
    record.name = found[0]->name.toStdString();
    record.format = "VST3";
    record.identifier = bundle.string();
    record.location = record.identifier;
    record.kind = PluginCatalogKind::effect;
    record.classIdentifier = found[0]->createIdentifierString().toStdString();
    record.descriptionXml = found[0]->createXml()->toString().toStdString();
    record.architecture = "x86_64";
    record.fingerprint = computeModuleFingerprint(bundle, nullptr);
    record.status = PluginCatalogStatus::ready;

    // The slot repeats the record's name, format, identifier and description, so that slot and
    // catalog entry describe the same plug-in.
    PluginState slot;
    slot.id = "fx";
    slot.name = record.name;
    slot.format = "VST3";
    slot.identifier = record.identifier;
    slot.descriptionXml = record.descriptionXml;
    // The blank song's own tracks and patterns are cleared, which makes "keys" track 0 and the
    // slot its effect 0, the positions read back further down.
    Song song = makeBlankSong("", SongSettings{});
    song.tracks.clear();
    song.patterns.clear();
    Track track = tests::unityMidiTrack("keys", "Keys");
    track.effects.push_back(slot);
    song.tracks.push_back(track);

    auto workspace = std::make_unique<desktop::Workspace>(true);
    auto& engine = workspace->arrangementEngine();
    // The lambda holds its own copy of the record and returns a new one-entry list on each call,
    // so the factory does not depend on this local variable.
    engine.setProcessorFactory(
        makeArrangementProcessorFactory([record] { return std::vector<PluginCatalogEntry>{record}; }));
    hostLiveEditorWindows(engine);
    // The session and the engine are each given the song: the session holds the document that the
    // commits below change, while the engine loads it to run the effect.
    workspace->session().open(song, std::nullopt, true, nullptr, nullptr);
    engine.load(song, false, 44100.0);

    // Taken as a baseline, so windows that exist already do not count as the opened editor.
    const auto windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    workspace->showOwnerPlugin("keys", "fx");
    EXPECT_GT(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
    workspace->showOwnerPlugin("keys", "fx"); // brought forward, not doubled
    // The track exists but holds only the slot "fx", so asking for another slot is refused with a
    // sentence.
    EXPECT_EQ(tests::refusalOf([&] { workspace->showOwnerPlugin("keys", "missing"); }),
              "This plug-in is bypassed, missing, or has no active editor.");

    // What the editor window writes goes through the session as one step, for this project only.
    PluginState changed = workspace->currentSong().tracks[0].effects[0];
    // Differs from the state in the song, so the first commit has something to write.
    changed.state = "AAAA";
    const auto identity = workspace->session().identity();
    EXPECT_TRUE(desktop::commitPluginEditorState(workspace->session(), identity, "keys", "fx", changed));
    // The song already holds this state, so the repeated commit returns false and adds no undo
    // step: two calls leave an undo count of 1.
    EXPECT_FALSE(desktop::commitPluginEditorState(workspace->session(), identity, "keys", "fx", changed));
    EXPECT_EQ(workspace->session().undoCount(), 1u);
    // An identity one higher than the session's plays the part of another project. The commit
    // throws StaleEdit even though the track and slot ids exist here.
    EXPECT_EQ(tests::refusalOf<StaleEdit>(
                  [&] { desktop::commitPluginEditorState(workspace->session(), identity + 1, "keys", "fx", changed); }),
              "The plug-in editor belongs to a different project.");
    // The project matches this time but no slot is called "gone", so the same exception type comes
    // with a different sentence.
    EXPECT_EQ(tests::refusalOf<StaleEdit>(
                  [&] { desktop::commitPluginEditorState(workspace->session(), identity, "keys", "gone", changed); }),
              "The plug-in slot changed. Its pending settings could not be saved.");

    // The editors are closed while the workspace still exists, since the engine was obtained from
    // it and must not be used after the reset.
    engine.closePluginEditors();
    workspace.reset();
}

} // namespace
} // namespace velmora
