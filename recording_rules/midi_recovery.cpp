/*
 * Reduces the song from the start of a take to what one track needs to sound, puts the take into
 * it, and writes the result under a name that is still free. Building the song works on a copy and
 * touches no files. Writing runs the filename check twice, once up front and once from the
 * callback given to the save.
 */
#include "recording_rules/midi_recovery.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "recording_rules/midi_take_keep.h"
#include "recording_rules/track_links.h"

namespace velmora {

namespace {

constexpr const char* nameTaken =
    "The recovery filename already exists. Choose a new filename to preserve both projects.";
constexpr const char* insideSource = "Choose a new recovery filename outside the original project.";

// Anything at all at the path, a dangling link included, takes the name.
void requireNothingAt(const std::filesystem::path& path)
{
    FileStatus status;
    if (statPathNoFollow(path, status) == 0)
        throw std::runtime_error(nameTaken);
    // Only a missing entry proves the name free; a status that fails for another reason is
    // reported instead of being read as free.
    if (errno != ENOENT)
        throw std::filesystem::filesystem_error("symlink_status", path,
                                                std::error_code(errno, std::generic_category()));
}

// Resolves the part of the path that exists and normalises the rest, so it also works for a file
// that is not there yet.
std::filesystem::path canonicalSoFar(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(extendedWindowsPath(path), error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", path, error);
    return canonical;
}

} // namespace

Song makeMidiRecoverySong(const Song& takeStart, const Track& armed, const std::vector<Note>& notes,
                          const std::vector<ControllerEvent>& controllers,
                          const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick)
{
    Song song = takeStart;
    song.title = (armed.name.empty() ? std::string("MIDI") : armed.name) + " recorded take";
    song.arrangementBars = takeStart.barCount();
    song.patterns.clear();
    song.automationLanes.clear();
    song.frozenTracks.clear();
    song.generationHistory.clear();
    song.chords.clear();
    song.sections.clear();
    song.markers.clear();
    song.harmonyLocked = false;
    song.loopRange.reset();

    const bool drumPart = !armed.sharedKitOwnerId.empty();
    std::set<std::string> kept;
    if (drumPart)
        kept.insert(armed.id);
    // The set of ids must be complete before the erasures below, which drop tracks and nodes by
    // it. An armed track that is no drum part is erased even if its id is in the set, because
    // applyMidiTake appends a fresh track made from it.
    collectIds(armed, kept);
    keepSoundPath(takeStart, kept, drumPart);
    std::erase_if(song.tracks,
                  [&](const Track& track) { return !kept.contains(track.id) || (!drumPart && track.id == armed.id); });
    std::erase_if(song.routingNodes, [&](const RoutingNode& node) { return !kept.contains(node.id); });
    for (Track& track : song.tracks) {
        clearContent(track);
        track.kitSourceBackups.clear();
        track.soloed = false;
        track.locked = false;
    }

    if (drumPart) {
        const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& track) { return track.id == armed.id; });
        if (found == song.tracks.end())
            throw std::invalid_argument("The shared pad is unavailable for recovery. The take is retained.");
        // The stripped track serves as template rather than the armed one: when applyMidiTake is
        // given an index it keeps the template's content, and the pad's old clips would come back.
        const Track cleared = *found;
        applyMidiTake(song, cleared, notes, controllers, pitchBends, startTick,
                      static_cast<std::int32_t>(found - song.tracks.begin()));
    } else {
        applyMidiTake(song, armed, notes, controllers, pitchBends, startTick, std::nullopt);
    }
    return song;
}

void checkMidiRecoveryFilename(const std::filesystem::path& path, const std::optional<std::filesystem::path>& source)
{
    requireNothingAt(extendedWindowsPath(path));
    const auto recovery = canonicalSoFar(path);
    if (source.has_value()) {
        const auto original = canonicalSoFar(*source);
        // Compares whole path components. With a source a/song.vlmp, the recovery
        // a/song.vlmp/x.vlm is refused, while a/song.vlmp2 differs in its second component and
        // passes.
        if (std::mismatch(original.begin(), original.end(), recovery.begin(), recovery.end()).first == original.end())
            throw std::runtime_error(insideSource);
        // A source reached through another spelling (a link to its folder) is the same object.
        for (auto ancestor = recovery.parent_path();; ancestor = ancestor.parent_path()) {
            // A comparison that fails yields false and the climb goes on. It ends at the root,
            // whose parent is itself.
            std::error_code error;
            if (std::filesystem::equivalent(ancestor, original, error))
                throw std::runtime_error(insideSource);
            if (ancestor == ancestor.parent_path())
                break;
        }
    }
    // Checked again in resolved form, since the path as given may lead elsewhere through a linked
    // folder.
    requireNothingAt(recovery);
}

WindowsProjectWriteReceipt writeMidiRecoveryProject(const Song& song, const std::filesystem::path& path,
                                                    const std::optional<std::filesystem::path>& source,
                                                    const std::function<void()>& cancel)
{
    cancel();
    checkMidiRecoveryFilename(path, source);
    return saveProjectPackage(song, path, [&] {
        cancel();
        checkMidiRecoveryFilename(path, source);
    });
}

} // namespace velmora
