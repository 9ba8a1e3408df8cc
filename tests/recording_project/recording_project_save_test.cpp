// Saving and opening projects with takes: round trips of new and existing
// packages and single files, detached archives, the request checks, and the
// publication flags when a save stops at any of its checkpoints.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/scratch_folder.h"

#include "recording_project/private_recording_storage.h"
#include "recording_store/state/recording_state_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace velmora {
namespace {
using namespace fixtures;

// Every sample of a retained PCM file as sox reads it back as 16-bit mono raw audio.
std::string soxSamples(const std::filesystem::path& pcm, const std::filesystem::path& out)
{
    // Raw audio has no header, so the command spells out the format on input: signed 16-bit, one
    // channel, 48000 Hz, the same values residentTakeAsset gives the take. The single quotes keep
    // a path with spaces as one argument of the shell.
    const auto command = "sox -t raw -e signed-integer -b 16 -c 1 -r 48000 '" + pcm.string() + "' -t raw '"
        + out.string() + "' 2>/dev/null";
    // A nonzero result, which the shell also gives when sox is not installed, becomes a text that
    // differs from the recorded PCM, so the caller's comparison fails instead of reading an output
    // file that may not exist.
    if (std::system(command.c_str()) != 0)
        return "sox failed";
    return readBytes(out);
}

// Compares a loaded session with the one that was saved, first the take state and then the media
// behind it. It returns void because the ASSERT macros need that; a fatal failure leaves only this
// helper, and the calling test goes on.
void expectSameSession(const RecordingSessionState& saved, const RecordingProjectLoadResult& loaded,
                       const std::string& projectSha256)
{
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    ASSERT_TRUE(loaded.session);
    ASSERT_TRUE(loaded.session->state);
    auto expected = *saved.state;
    const auto& got = *loaded.session->state;
    // These three values belong to one particular save, so the expected copy takes them from the
    // loaded state before the two are compared as a whole. The base digest is then checked on its
    // own below; callers that care about the serial compare it themselves.
    expected.generationId = got.generationId;
    expected.serial = got.serial;
    expected.baseSha256 = got.baseSha256;
    EXPECT_EQ(got, expected);
    // This ties the takes to their music: the state must name the digest of exactly the project
    // document that the save reported.
    EXPECT_EQ(got.baseSha256, projectSha256);
    // The retained originals hold exactly the recorded samples and the captured MIDI song.
    const auto& resources = *loaded.session->resources;
    for (const auto& [id, asset] : saved.resources->audioOriginals) {
        const auto& copy = resources.audioOriginals.at(id);
        // The fixture's asset holds its samples in memory, while the loaded one must read them
        // from disk, so the comparison below really covers the written file.
        ASSERT_TRUE(copy->isDiskBacked());
        const auto count = audioAssetByteCount(*asset);
        // The counts must agree before anything is read, because both buffers are sized from the
        // saved asset and both reads ask for that many bytes.
        ASSERT_EQ(audioAssetByteCount(*copy), count);
        std::string a(count, '\0'), b(count, '\0');
        readAudioAssetBytes(*asset, 0, count, a.data());
        readAudioAssetBytes(*copy, 0, count, b.data());
        EXPECT_EQ(a, b);
    }
    for (const auto& [id, song] : saved.resources->midiOriginals)
        EXPECT_EQ(*resources.midiOriginals.at(id), *song);
}

// The extension in the name decides which kind of project is written; the flag only chooses the
// readable name of the test instance.
struct Destination {
    const char* name;
    bool package;
};

class RecordingProjectRoundTrip : public ::testing::TestWithParam<Destination> {};

// Saves three times to one path: new, over the first version with the loaded takes, and over the
// second with no session at all. Each later target is built from the load just before it, since a
// target carries the digests of the files it expects to replace.
TEST_P(RecordingProjectRoundTrip, NewThenExistingDestinationOpensExactlyWithEveryTake)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);
    const auto project = scratch / GetParam().name;

    std::vector<std::string> stages;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) { stages.emplace_back(stage); };
    const auto first = saveRecordingProject(saveRequest(made, newTarget(project)), options);
    ASSERT_EQ(first.status, RecordingSaveStatus::saved) << first.message;
    EXPECT_TRUE(first.publication.confirmed && first.publication.projectPublished
                && first.publication.recordingStatePublished);
    // The save's own stages come in their documented order.
    std::vector<std::string> own;
    // The callback also receives other stage names, so only these six are kept, in the order
    // reported. A stage reported twice would give a seventh entry and fail the comparison, just as
    // a swapped pair would.
    for (const auto& stage : stages)
        for (const char* name : {"before-base-serialization", "after-base-serialization", "before-project-publication",
                                 "before-windows-publication", "before-base-commit", "after-base-commit"})
            if (stage == name)
                own.push_back(stage);
    EXPECT_EQ(
        own,
        (std::vector<std::string>{"before-base-serialization", "after-base-serialization", "before-project-publication",
                                  "before-windows-publication", "before-base-commit", "after-base-commit"}));

    // Opened in a fresh process (a child that shares nothing with this save but the disk).
    // Not under AddressSanitizer: the save leaves the media service's threads running, and
    // that runtime's allocator does not reset its locks in a forked child, which then
    // waited for good on a lock another thread held at the fork (every run there). The
    // load in this process below checks the same.
    const pid_t child = tests::addressSanitizerBuild ? -1 : ::fork();
    // Under AddressSanitizer the value stays -1 and both branches below are skipped. In other
    // builds -1 means that the fork failed, which ends the test here.
    ASSERT_TRUE(tests::addressSanitizerBuild || child >= 0);
    if (child == 0) {
        // The exit code is all the parent learns from the child: 0 for equal, 3 for a difference,
        // 4 for an exception. The child leaves through _exit so that it runs no destructors; the
        // scratch folder's would otherwise run in the child while the parent still needs the
        // project.
        int code = 1;
        try {
            const auto fresh = loadRecordingProject(project, storage);
            auto expected = *made.session->state;
            if (fresh.session) {
                expected.generationId = fresh.session->state->generationId;
                expected.serial = fresh.session->state->serial;
                expected.baseSha256 = fresh.session->state->baseSha256;
            }
            // The order of the conditions matters: the status and the session are tested before
            // the session's contents are dereferenced, so a failed load ends as code 3 and not as
            // a crash.
            const bool same = fresh.status == RecordingStateLoadStatus::loaded && *fresh.song == *made.song
                && fresh.session && *fresh.session->state == expected
                && *fresh.session->resources->midiOriginals.at(ids::midiSource)
                    == *made.session->resources->midiOriginals.at(ids::midiSource);
            code = same ? 0 : 3;
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    if (child > 0) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal fails the first half. The message prints the raw wait status,
        // in which Linux keeps the exit code one byte up: code 3 shows as 768 and code 4 as 1024.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fresh process status " << status;
    }

    auto loaded = loadRecordingProject(project, storage);
    EXPECT_EQ(*loaded.song, *made.song);
    // The digests read from disk must equal those the save reported, because targetAfterLoad hands
    // them to the next save as the version it may replace.
    EXPECT_EQ(loaded.projectSha256, first.publication.projectSha256);
    EXPECT_EQ(loaded.indexSha256, first.publication.indexSha256);
    EXPECT_EQ(loaded.windowsStateSha256, first.publication.windowsStateSha256);
    expectSameSession(*made.session, loaded, first.publication.projectSha256);

    // sox reads the take's audio in the project as exactly the recorded samples.
    const auto folder = recordingStateFolder(project);
    // The file is found through the digest of the recorded samples, so this checks the name under
    // which the audio is kept as well as its content.
    EXPECT_EQ(soxSamples(recordingPcmPath(folder, sha256Hex(made.pcm)), scratch / "sox.raw"), made.pcm);

    // Saving the opened project again (an edited song, the loaded takes) gives a newer generation.
    auto edited = std::make_shared<Song>(*loaded.song);
    edited->title = "Takes, edited";
    RecordingProjectSaveRequest again;
    again.song = edited;
    again.session = loaded.session;
    again.target = targetAfterLoad(project, loaded, 1);
    const auto second = saveRecordingProject(again, {});
    ASSERT_EQ(second.status, RecordingSaveStatus::saved) << second.message;
    EXPECT_TRUE(second.publication.confirmed);
    // The serial must grow strictly, which shows that a new generation was written even though the
    // takes themselves are unchanged. For the same reason the original session remains the
    // reference for every comparison in this test.
    EXPECT_GT(second.publication.recordingState->serial, first.publication.recordingState->serial);

    loaded = loadRecordingProject(project, storage);
    EXPECT_EQ(loaded.song->title, "Takes, edited");
    expectSameSession(*made.session, loaded, second.publication.projectSha256);

    // A save without take state keeps the destination's takes as a new generation.
    RecordingProjectSaveRequest plain;
    // The session is left unset here, which is the case under test. The comparison with the second
    // save's serial at the end shows that the kept takes were written again and not merely left in
    // place.
    plain.song = loaded.song;
    plain.target = targetAfterLoad(project, loaded, 2);
    const auto third = saveRecordingProject(plain, {});
    ASSERT_EQ(third.status, RecordingSaveStatus::saved) << third.message;
    loaded = loadRecordingProject(project, storage);
    expectSameSession(*made.session, loaded, third.publication.projectSha256);
    EXPECT_GT(loaded.session->state->serial, second.publication.recordingState->serial);
}

// The last argument supplies the instance names, since GoogleTest accepts only letters, digits and
// underscores there and the file names contain a dot.
INSTANTIATE_TEST_SUITE_P(Destinations, RecordingProjectRoundTrip,
                         ::testing::Values(Destination{"Song.vlmp", true}, Destination{"Song.vlm", false}),
                         [](const auto& info) { return std::string(info.param.package ? "Package" : "SingleFile"); });

TEST(RecordingProjectSave, DetachedGroupIsArchivedInItsOwnPackage)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    // With the flag set, the fixture leaves the MIDI group in the live state and moves the audio
    // group into the first retained entry, so the two projects written below must hold different
    // groups.
    const auto made = takeSession(storage, true);
    auto request = saveRequest(made, newTarget(scratch / "Song.vlmp"));
    auto archiveTarget = newTarget(scratch / "Retained takes 1.vlmp");
    // newTarget gives every target the same generation id, so the archive gets one of its own to
    // tell its generation from the main project's.
    archiveTarget.generationId = recordingUuid(710);
    // The 0 is the position of the group in the session's retainedGroups list, which has one entry
    // here.
    request.detachedArchives.push_back({0, archiveTarget});
    std::vector<std::string> stages;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) {
        if (stage.find("detached") != std::string_view::npos)
            stages.emplace_back(stage);
    };
    const auto result = saveRecordingProject(request, options);
    ASSERT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
    // One archive gives exactly one pair of stages; the filter above dropped all stages whose
    // names do not contain "detached".
    EXPECT_EQ(stages, (std::vector<std::string>{"before-detached-archive", "after-detached-archive"}));
    ASSERT_EQ(result.archives.size(), 1u);
    EXPECT_TRUE(result.archives[0].publication.confirmed);

    const auto archive = loadRecordingProject(scratch / "Retained takes 1.vlmp", storage);
    ASSERT_EQ(archive.status, RecordingStateLoadStatus::loaded) << archive.message;
    EXPECT_EQ(archive.session->state->groups.size(), 1u);
    EXPECT_EQ(archive.session->state->groups[0].id, ids::audioGroup);
    const auto main = loadRecordingProject(scratch / "Song.vlmp", storage);
    ASSERT_EQ(main.status, RecordingStateLoadStatus::loaded) << main.message;
    EXPECT_EQ(main.session->state->groups[0].id, ids::midiGroup);
}

// Each case takes a request that is complete, breaks one thing in it and expects the exact message
// for that fault, so a message from a different check also fails the case.
TEST(RecordingProjectSave, RequestChecksRefuseBeforeAnythingIsWritten)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto detached = takeSession(storage, true);
    // This session only lends its song to the orphan case below; all requests are built from the
    // detached one.
    const auto plain = takeSession(storage);
    const auto main = scratch / "Song.vlmp";
    const auto archive = [&](std::uint64_t index, const char* name) {
        return RecordingDetachedArchive{index, newTarget(scratch / name)};
    };

    struct Case {
        const char* name;
        std::function<void(RecordingProjectSaveRequest&)> change;
        const char* message;
    };
    // With a single retained group the only valid archive index is 0, so index 1 is the nearest
    // one out of range. The request's session is shared and const, so cases that alter it build a
    // changed copy and put that in the request, which leaves the later cases unaffected.
    const std::vector<Case> cases = {
        {"no song", [](auto& r) { r.song = nullptr; }, "Recording save has no captured musical document."},
        {"missing archive", [](auto& r) { r.detachedArchives.clear(); },
         "Every detached take group needs an explicit complete recovery archive."},
        {"index out of range", [&](auto& r) { r.detachedArchives = {archive(1, "A.vlmp")}; },
         "Detached archive coverage is invalid or duplicated."},
        {"single-file archive", [&](auto& r) { r.detachedArchives = {archive(0, "A.vlm")}; },
         "Detached takes must be archived in a portable .vlmp project."},
        {"archive on the main target", [&](auto& r) { r.detachedArchives = {archive(0, "Song.vlmp")}; },
         "Recording save destinations must be distinct."},
        {"lost captured song",
         [&](auto& r) {
             auto session = std::make_shared<RecordingSessionState>(*r.session);
             session->retainedGroups[0].capturedSong = nullptr;
             r.session = session;
         },
         "Detached take recovery lost its source Song."},
        {"sources without resources",
         [&](auto& r) {
             auto session = std::make_shared<RecordingSessionState>(*r.session);
             session->resources = nullptr;
             r.session = session;
         },
         "Retained recording sources are missing."},
        {"orphan MIDI song",
         [&](auto& r) {
             auto session = std::make_shared<RecordingSessionState>(*r.session);
             // Copying the session alone would still share its resources, so these are copied too
             // before the extra entry is added.
             auto resources = std::make_shared<RecordingSessionResources>(*session->resources);
             // The song itself is a proper one; the entry is refused because no source in the
             // state has the id "orphan".
             resources->midiOriginals.emplace("orphan", plain.song);
             session->resources = resources;
             r.session = session;
         },
         "Recording source/provenance maps are incomplete or contain orphan entries."},
        {"target inside a package", [&](auto& r) { r.target.path = scratch / "Outer.vlmp" / "Song.vlm"; },
         "Choose a recording project outside an existing package."},
        {"unknown extension", [&](auto& r) { r.target.path = scratch / "Song.vlmproj"; },
         "Choose a .vlmp or .vlm recording project."},
    };
    // The case with a target inside a package needs an enclosing folder that really exists.
    std::filesystem::create_directories(scratch / "Outer.vlmp");
    for (const auto& c : cases) {
        auto request = saveRequest(detached, newTarget(main));
        // The complete archive list must be in place before the change runs, because some cases
        // clear or replace it. Where it stays, the second check on the disk shows that the archive
        // was not written ahead of the refusal either.
        request.detachedArchives = {archive(0, "Kept.vlmp")};
        c.change(request);
        const auto result = saveRecordingProject(request, {});
        EXPECT_EQ(result.status, RecordingSaveStatus::failed) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_FALSE(std::filesystem::exists(main)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "Kept.vlmp")) << c.name;
    }
}

TEST(RecordingProjectSave, OutsideChangesAndLineageAreRefused)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);
    const auto project = scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);
    const auto loaded = loadRecordingProject(project, storage);

    // Another document identity than the destination's index.
    auto other = std::make_shared<RecordingSessionState>(*loaded.session);
    // Only the document id is changed; the target still carries the digests of the files on disk,
    // so the refusal comes from the identity and not from an outside edit.
    other->state->documentId = recordingUuid(999);
    RecordingProjectSaveRequest lineage{made.song, other, targetAfterLoad(project, loaded, 1), {}, nullptr};
    EXPECT_EQ(saveRecordingProject(lineage, {}).message, "Recording document lineage differs from destination.");

    // A new destination that exists, and a musical document edited by another program.
    std::filesystem::create_directories(scratch / "Taken.vlmp");
    // newTarget holds no saved digests, which marks the destination as new. An empty folder at the
    // path is enough for the refusal.
    EXPECT_EQ(saveRecordingProject(saveRequest(made, newTarget(scratch / "Taken.vlmp")), {}).message,
              "The new project destination already exists.");
    const auto before = readBytes(project / "Project.vlm");
    // One added newline changes the bytes and thereby the digest. The target below comes from the
    // load before this edit, so it still expects the old one.
    writeBytes(project / "Project.vlm", before + "\n");
    const auto changed = saveRecordingProject(saveRequest(made, targetAfterLoad(project, loaded, 2)), {});
    EXPECT_EQ(changed.message, "The saved musical document changed. Reload or choose a new destination.");
    EXPECT_FALSE(changed.publication.projectPublished);
}

// Stopping a save at every checkpoint: the flags say exactly what the
// destination shows, a committed save is never reported as failed, and the
// project opens as the old or the new version.
TEST(RecordingProjectSave, CancelAtEveryCheckpointReportsWhatBecameVisible)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);

    // CI stops a package save; VELMORA_RECORDING_FAULT_ALL=1 adds the single file and every occurrence.
    const char* all = std::getenv("VELMORA_RECORDING_FAULT_ALL");
    const bool everything = all && std::string(all) == "1";
    for (const bool package : {true, false}) {
        if (!package && !everything)
            continue;
        const auto project = scratch / (package ? "Song.vlmp" : "Song.vlm");
        ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);
        auto edited = std::make_shared<Song>(*made.song);
        edited->title = "Edited";

        std::vector<std::string> stages;
        {
            const auto loaded = loadRecordingProject(project, storage);
            RecordingStorageOptions listing;
            listing.stage = [&](std::string_view stage) { stages.emplace_back(stage); };
            // A dry run on a copy of the destination lists the stages of an existing-destination save.
            const auto copy = scratch / (package ? "Copy.vlmp" : "Copy.vlm");
            // The copy has the same bytes as the original, so the digests from the loaded project
            // are valid for it and only the path in the target differs.
            std::filesystem::copy(project, copy, std::filesystem::copy_options::recursive);
            // A single-file project keeps its take and window state in hidden folders beside it,
            // named after the file. They have to be copied under the copy's own name, or the dry
            // run would not see the same existing project.
            if (!package) {
                std::filesystem::copy(scratch / ".Song.vlm.recording-state", scratch / ".Copy.vlm.recording-state",
                                      std::filesystem::copy_options::recursive);
                std::filesystem::copy(scratch / ".Song.vlm.windows-state", scratch / ".Copy.vlm.windows-state",
                                      std::filesystem::copy_options::recursive);
            }
            RecordingProjectSaveRequest dry{edited, loaded.session, targetAfterLoad(copy, loaded, 0), {}, nullptr};
            ASSERT_EQ(saveRecordingProject(dry, listing).status, RecordingSaveStatus::saved);
        }
        // CI stops at the first occurrence of every stage name (each save
        // flushes to disk, so this is the slow test of the folder);
        // VELMORA_RECORDING_FAULT_ALL=1 stops at every occurrence.
        std::set<std::size_t> stops;
        // Maps each stage name to its first and last index in the list. For the stages a, b, a it
        // holds 0 and 2 for a, and 1 and 1 for b; CI then stops at 0 and 1, the full run at 0, 1
        // and 2.
        std::map<std::string, std::pair<std::size_t, std::size_t>> occurrences;
        for (std::size_t i = 0; i < stages.size(); ++i) {
            auto [it, inserted] = occurrences.try_emplace(stages[i], i, i);
            it->second.second = i;
            if (everything)
                stops.insert(i);
        }
        for (const auto& [name, range] : occurrences)
            stops.insert(range.first);
        for (const std::size_t stop : stops) {
            // All stops work on the same project, and some of them commit. Each round therefore
            // loads it again to get the digests and the title that the previous round left behind.
            const auto loaded = loadRecordingProject(project, storage);
            ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
            const bool wasEdited = loaded.song->title == "Edited";
            auto song = std::make_shared<Song>(*made.song);
            // The title alternates so that the attempted version differs from the one on disk.
            // With the same title in both, the check below could not tell a committed save from a
            // cancelled one.
            song->title = wasEdited ? "Takes" : "Edited";
            std::size_t seen = 0;
            RecordingStorageOptions options;
            // Answers true once only, at the question whose number, counted from 0, equals the
            // stop: for stop 2 the answers are no, no, yes, no. The index comes from the stage
            // list, so the messages name the right stage as long as the save asks once for each
            // stage it reports.
            options.cancelled = [&] { return seen++ == stop; };
            // The number keeps the generation ids of the rounds apart: stop 0 gives ids 820 and
            // 821, stop 1 gives 822 and 823, while the dry run used 800 and 801.
            RecordingProjectSaveRequest request{
                song, loaded.session, targetAfterLoad(project, loaded, stop + 10), {}, nullptr};
            const auto result = saveRecordingProject(request, options);

            const auto after = loadRecordingProject(project, storage);
            ASSERT_EQ(after.status, RecordingStateLoadStatus::loaded)
                << "stop " << stages[stop] << ": " << after.message;
            const bool becameNew = after.song->title == song->title;
            const auto& p = result.publication;
            // What the save claims is measured against a fresh load, not against the status it
            // returned.
            EXPECT_EQ(p.projectPublished, becameNew) << stages[stop];
            if (becameNew) {
                // A cancel that arrives after the music was committed no longer undoes it, so the
                // result is saved and the take state must be the matching new one.
                EXPECT_EQ(result.status, RecordingSaveStatus::saved) << stages[stop];
                EXPECT_TRUE(p.recordingStatePublished) << stages[stop];
                EXPECT_EQ(after.session->state->generationId, p.recordingState->generationId) << stages[stop];
            } else {
                EXPECT_EQ(result.status, RecordingSaveStatus::cancelled) << stages[stop];
                EXPECT_EQ(result.message, "Recording State operation cancelled.") << stages[stop];
                // The digest is stricter than the title: a cancelled save must leave the musical
                // document byte for byte as it was.
                EXPECT_EQ(after.projectSha256, loaded.projectSha256) << stages[stop];
            }
            // Saved but not confirmed means that the cancel fell between the commit and the final
            // confirmation; the message must then say why the confirmation is missing.
            if (result.status == RecordingSaveStatus::saved && !p.confirmed)
                EXPECT_EQ(result.message, "Recording State operation cancelled.") << stages[stop];
        }
    }
}

TEST(RecordingProjectSave, SessionWithoutStateAndEmptyResourcesKeepsTheLiveTakes)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);
    const auto project = scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);
    const auto loaded = loadRecordingProject(project, storage);

    // Unlike the round trip's save with no session, this one passes a session object that holds
    // neither a state nor any originals. It must not be taken as a request to remove the takes.
    auto empty = std::make_shared<RecordingSessionState>();
    empty->resources = std::make_shared<RecordingSessionResources>();
    RecordingProjectSaveRequest request{made.song, empty, targetAfterLoad(project, loaded, 1), {}, nullptr};
    const auto result = saveRecordingProject(request, {});
    ASSERT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
    EXPECT_TRUE(result.publication.confirmed);
    expectSameSession(*made.session, loadRecordingProject(project, storage), result.publication.projectSha256);
}

TEST(RecordingProjectSave, NewPackageCancelledBeforeCommitLeavesNothing)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);
    RecordingStorageOptions options;
    bool stop = false;
    // The flag is set when this stage is named and cleared by the next one, so the question asked
    // in between is what cancels the save, just before the commit.
    options.stage = [&](std::string_view stage) { stop = stage == "before-base-commit"; };
    options.cancelled = [&] { return stop; };
    const auto result = saveRecordingProject(saveRequest(made, newTarget(scratch / "Song.vlmp")), options);
    EXPECT_EQ(result.status, RecordingSaveStatus::cancelled);
    EXPECT_FALSE(result.publication.projectPublished || result.publication.recordingStatePublished
                 || result.publication.foldersPublished || result.publication.confirmed);
    // For a new destination the whole package must be gone, since a folder left behind would make
    // the next attempt fail as an existing destination.
    EXPECT_FALSE(std::filesystem::exists(scratch / "Song.vlmp"));
}

TEST(RecordingProjectLoad, ProjectWithoutTakeStateOpensWithoutSessionOrPrivateFolder)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    writeProjectPackage(storageSong("Plain"), scratch / "Plain.vlmp");
    const auto loaded = loadRecordingProject(scratch / "Plain.vlmp", storage);
    // A project without takes is a normal result with its own status, not an error: the song is
    // there, the session is null, and the storage folder stays empty because there was nothing to
    // put in it.
    EXPECT_EQ(loaded.status, RecordingStateLoadStatus::absent);
    EXPECT_EQ(loaded.session, nullptr);
    EXPECT_EQ(loaded.song->title, "Plain");
    EXPECT_TRUE(std::filesystem::is_empty(storage));
}

TEST(RecordingProjectLoad, ReplacedRetainedAudioFailsTheTakesButOpensTheSong)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage);
    const auto project = scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);
    const auto pcm = recordingPcmPath(recordingStateFolder(project), sha256Hex(made.pcm));
    auto bytes = readBytes(pcm);
    // Flipping the lowest bit of the first byte keeps the length, so only the content no longer
    // matches the digest in the file's name.
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    std::filesystem::remove(pcm);
    writeBytes(pcm, bytes);
    const auto loaded = loadRecordingProject(project, storage);
    // The exact failure status is left open here; what counts is that no session is handed out
    // with altered audio while the song still opens in full.
    EXPECT_NE(loaded.status, RecordingStateLoadStatus::loaded);
    EXPECT_EQ(loaded.session, nullptr);
    EXPECT_EQ(*loaded.song, *made.song);
}

} // namespace
} // namespace velmora
