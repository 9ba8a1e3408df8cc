/*
 * Compares the current song with the song at the start of the take and throws at the first
 * difference that matters. Timing comes first, then tracks with their patterns, routing nodes and
 * automation, restricted to the ids that keepSoundPath collects from the starting song. Edits
 * outside that path do not count, and neither song is modified.
 */
#include "recording_rules/midi_take_context.h"

#include "recording_rules/track_links.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

const Track* firstTrack(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

const RoutingNode* firstNode(const Song& song, const std::string& id)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

// A pattern missing from both songs counts as a mismatch, so a clip that points at nothing makes
// the take be refused.
bool samePattern(const MidiPattern* a, const MidiPattern* b)
{
    return a != nullptr && b != nullptr && a->id == b->id && a->name == b->name && a->lengthTicks == b->lengthTicks
        && a->revision == b->revision && a->notes == b->notes && a->controllers == b->controllers
        && a->meters == b->meters;
}

} // namespace

std::vector<AutomationLane> automationLanesOnPath(const std::set<std::string>& ids, const Song& song)
{
    std::vector<AutomationLane> lanes;
    for (const AutomationLane& lane : song.automationLanes)
        if (ids.contains(lane.targetId))
            lanes.push_back(lane);
    // Sorting by id lets two lists be compared whatever order the songs store their lanes in: b, a
    // and a, b come out equal. Lanes with the same id keep their song order.
    std::stable_sort(lanes.begin(), lanes.end(),
                     [](const AutomationLane& a, const AutomationLane& b) { return a.id < b.id; });
    return lanes;
}

void verifyMidiTakeContext(const Song& current, const Song& takeStart, const std::string& armedTrackId)
{
    // A NaN base tempo never compares equal, so such a take is always refused here.
    if (current.lengthTicks() != takeStart.lengthTicks() || current.tempos != takeStart.tempos
        || !(current.settings.baseTempo == takeStart.settings.baseTempo) || current.tempoMode != takeStart.tempoMode
        || current.meters != takeStart.meters)
        throw std::invalid_argument(
            "The arrangement length or tempo changed during this take. The take is retained for recovery.");

    // The armed track, the kit it plays and the kit's other parts, and every channel
    // their audio reaches.
    std::set<std::string> path{armedTrackId};
    // The path comes from the starting song, so a track that has been removed since is still
    // looked for below.
    keepSoundPath(takeStart, path, true);
    for (const Track& before : takeStart.tracks) {
        if (!path.contains(before.id))
            continue;
        // An empty id cannot identify a track and is treated as missing.
        const Track* now = before.id.empty() ? nullptr : firstTrack(current, before.id);
        if (now == nullptr)
            throw std::invalid_argument("The armed MIDI track no longer exists. The take is retained for recovery.");
        if (!(*now == before))
            throw std::invalid_argument(
                "The armed track or a downstream sound source changed during this take. The take is retained for "
                "recovery.");
        // Clips name their patterns only by id, so two equal tracks can still play different
        // notes. The patterns behind the clips, and behind the kit's source backups, are therefore
        // compared by content.
        const auto patternsAgree = [&](const std::vector<MidiClip>& clips) {
            return std::all_of(clips.begin(), clips.end(), [&](const MidiClip& clip) {
                return samePattern(current.findPattern(clip.patternId), takeStart.findPattern(clip.patternId));
            });
        };
        if (!patternsAgree(before.midiClips) || !patternsAgree(before.kitSourceBackups))
            throw std::invalid_argument(
                "A source pattern changed during this take. The take is retained for recovery.");
    }
    for (const RoutingNode& before : takeStart.routingNodes) {
        if (!path.contains(before.id))
            continue;
        // A node that was removed and one that was edited get the same refusal.
        const RoutingNode* now = firstNode(current, before.id);
        if (now == nullptr || !(*now == before))
            throw std::invalid_argument(
                "The take's bus, return or routing changed. The take is retained for recovery.");
    }
    path.insert(std::string{}); // the master's lanes are always on the path
    // Added, removed and edited lanes all show up here, because the lists are compared in both
    // length and content.
    if (automationLanesOnPath(path, takeStart) != automationLanesOnPath(path, current))
        throw std::invalid_argument(
            "Automation on the armed sound path changed during this take. The take is retained for recovery.");
}

} // namespace velmora
