// The closing series on a bare document session and a private arrangement engine.

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "delivery/file_render_sink.h"
#include "desktop/workspace/projects/starter_song.h"
#include "document/document_session.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_drawing.h"
#include "plugins/factory_sound_states.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/smoke/fixture_folder.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

// One polysynth note at the start, the song a new user would first hear.
Song closingSong()
{
    Song song = makeBlankSong("Untitled project", SongSettings{});
    Track& track = song.tracks.at(0);
    // The preset state replaces the sampler on track 0, and an empty string stands in the preset
    // call's second argument.
    track.sampler.reset();
    track.instrument = factoryPresetState("polysynth", "");
    const MidiPattern& pattern = song.patterns.at(0);
    Note note;
    note.startTick = 0;
    note.lengthTicks = 960;
    note.pitch = 60;
    note.velocity = 100;
    // Id and revision are read from the song's own pattern just before the call, so the edit names
    // the revision that is current.
    setPatternNotes(song, pattern.id, pattern.revision, {note}, {}, -1);
    return song;
}

// Pairs a song with the label that the failure message prints when its round trip differs.
struct StartingProject {
    std::string name;
    Song song;
};

// Builds the starter song first, then one project for each entry of projectTemplates(), labelled
// with the template's id. A new template therefore joins the Save and Open check without a change
// here.
std::vector<StartingProject> startingProjects()
{
    std::vector<StartingProject> projects{{"New project", desktop::makeModernSynthPopSong()}};
    for (const ProjectTemplate& entry : projectTemplates())
        projects.push_back({entry.id, createProjectFromTemplate(entry.id, true, "")});
    return projects;
}

std::filesystem::path pathOf(const FixtureFolder& folder, const juce::String& name)
{
    return folder.file(name).getFullPathName().toStdString();
}

} // namespace

// Each stage feeds the next: the edited document is saved, and the song read back from that
// package is what the engine plays and the export renders. Playback and export thus also depend on
// what survived the file.
void closingChecks()
{
    DocumentSession session(closingSong(), std::nullopt, false, nullptr, nullptr);
    // The title is changed on a copy, so the session's document changes only through commit and
    // there is one edit to undo.
    Song titled = session.document();
    titled.title = "Windows smoke";
    session.commit(titled, session.beginEdit(), "");
    // Redo runs only when Undo succeeded. With both done, the new title is back in the document
    // that is saved below.
    requireCheck(session.undo() && session.redo(), "Desktop undo smoke failed.");

    // Declared before every path taken from it. Its destructor deletes the folder, so the packages
    // and the mix exist until this function returns or unwinds.
    FixtureFolder smoke("Velmora-smoke-", true);
    const std::filesystem::path project = pathOf(smoke, "Smoke.vlmp");
    writeProjectPackage(session.document(), project);
    Song opened = openProjectPackage(project);
    requireCheck(opened == session.document(), "Desktop save/open smoke failed.");

    const std::vector<StartingProject> starters = startingProjects();
    // Files are numbered by index, so a template id never has to be a valid file name.
    for (std::size_t i = 0; i < starters.size(); ++i) {
        const std::filesystem::path path = pathOf(smoke, "Starter " + juce::String(static_cast<int>(i)) + ".vlmp");
        saveProjectPackage(starters[i].song, path);
        requireCheck(openProjectPackage(path) == starters[i].song,
                     "A starting project changed after Save and Open: " + starters[i].name);
    }

    // With this fault switched on, notes are removed from patterns and tracks alike before the
    // engine loads the song, which leaves the playback check nothing to hear.
    if (selfCheckFault("closing.no-notes")) {
        for (MidiPattern& pattern : opened.patterns)
            pattern.notes.clear();
        for (Track& track : opened.tracks)
            track.notes.clear();
    }
    ArrangementEngine engine;
    engine.load(opened, false, 48'000.0);
    engine.playWithCountIn(CountIn::OneBar);
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    engine.processDeterministic(left.data(), right.data(), 512);
    // One block of 512 frames at 48,000 Hz lasts about 10.7 ms. A position still within 1 ms shows
    // that the count-in used that time and the arrangement did not.
    requireCheck(engine.isCountingIn() && engine.positionSeconds() <= 0.001,
                 "MIDI count-in did not hold the arrangement start.");

    engine.stop();
    engine.play();
    double sum = 0.0;
    // 30 blocks of 512 frames make 15,360 frames, or 0.32 seconds from the start, where the note
    // of closingSong() begins. Clearing the buffers first means a block that writes nothing adds
    // nothing to the sum.
    for (int block = 0; block < 30; ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        engine.processDeterministic(left.data(), right.data(), 512);
        for (const float sample : left)
            sum += std::abs(sample);
    }
    requireCheck(sum > 0.01, "Desktop playback was silent.");

    const std::filesystem::path mix = pathOf(smoke, "Mix.wav");
    auto sink = makeFileRenderSink(mix, wavPcm24);
    ArrangementEngine::renderOfflineTo(opened, *sink, 48'000.0, AudioRenderControl{});
    std::error_code error;
    // Existence is tested first because file_size reports a failure through the error code by
    // returning the largest possible value, which would pass the size comparison.
    requireCheck(std::filesystem::exists(mix, error) && std::filesystem::file_size(mix, error) >= 1'000,
                 "Desktop audio export failed.");
}

} // namespace velmora::selfchecks
