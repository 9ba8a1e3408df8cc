/*
 * Reads one mixer channel into a comparable snapshot and applies a single control's new value to
 * the song. setMixerValue takes the snapshot again through mixerChannelState and refuses when it
 * differs from the caller's, so the lookup, uniqueness and stored-range checks run before each
 * edit. It then puts the value into a second snapshot, returns early if nothing differs, applies
 * the lock, automation and revision rules, and writes to a copy that replaces the song last.
 */
#include "document/routing/mixer_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "model/song.h"
#include "project_format/project_size_limit.h"

namespace velmora {

namespace {

bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

float maximumGain(MixerChannelState::Kind kind)
{
    return kind == MixerChannelState::Kind::Track ? 1.0f : 2.0f;
}

// Refuses values such as 0.5 instead of rounding them to a state.
bool exactFlag(double value)
{
    return value == 0.0 || value == 1.0;
}

} // namespace

MixerChannelState mixerChannelState(const Song& song, const std::string& identity)
{
    MixerChannelState state;
    state.identity = identity;
    // Counts hits over the master, tracks and nodes together. A later hit overwrites the earlier
    // fields, but a count above 1 throws before the snapshot is used. For the empty identity, a
    // track or node with an empty id therefore collides with the master.
    int matches = 0;
    if (identity.empty()) {
        state.kind = MixerChannelState::Kind::Master;
        state.gain = song.masterGain;
        state.pan = song.masterPan;
        state.mute = song.masterMuted;
        state.revision = song.masterRevision;
        ++matches;
    }
    for (const auto& track : song.tracks) {
        if (track.id != identity)
            continue;
        state.kind = MixerChannelState::Kind::Track;
        state.gain = track.gain;
        state.pan = track.pan;
        state.mute = track.muted;
        state.solo = track.soloed;
        state.locked = track.locked;
        state.revision = track.revision;
        ++matches;
    }
    for (const auto& node : song.routingNodes) {
        if (node.id != identity)
            continue;
        if (node.kind != static_cast<std::int32_t>(RoutingNodeKind::Bus)
            && node.kind != static_cast<std::int32_t>(RoutingNodeKind::Return))
            throw std::invalid_argument("The mixer channel has an invalid bus type.");
        // The sum matches Kind only while RoutingNodeKind numbers Bus 0 and Return 1: a return
        // then gives 1 + 1 = 2, Kind::Return. Renumbering either enum breaks this cast.
        state.kind = static_cast<MixerChannelState::Kind>(1 + node.kind);
        state.gain = node.gain;
        state.pan = node.pan;
        state.mute = node.muted;
        state.solo = false;
        state.locked = false;
        state.revision = 0;
        ++matches;
    }
    if (matches == 0)
        throw std::invalid_argument("This mixer channel no longer exists. Open its controls again.");
    if (matches > 1)
        throw std::invalid_argument("Mixer channel IDs must be unique. Repair the project before editing.");
    if (!within(state.gain, 0.0f, maximumGain(state.kind)) || !within(state.pan, -1.0f, 1.0f))
        throw std::invalid_argument("This channel has invalid mixer settings. Repair the project before editing.");

    std::set<std::string> seen;
    for (const auto& lane : song.automationLanes) {
        if (lane.targetId != identity
            || (lane.target != static_cast<std::int32_t>(AutomationTarget::Volume)
                && lane.target != static_cast<std::int32_t>(AutomationTarget::Pan)))
            continue;
        if (lane.id.empty() || !seen.insert(lane.id).second)
            throw std::invalid_argument("Mixer automation lane IDs must be unique and nonempty.");
        if (lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Read)
            && lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Off))
            throw std::invalid_argument("This mixer automation lane has an invalid mode.");
        state.lanes.push_back({lane.id, static_cast<AutomationTarget>(lane.target), lane.revision,
                               static_cast<AutomationReadMode>(lane.readMode), !lane.points.empty()});
    }
    // Snapshots compare lanes position by position, so a fixed order keeps a mere reordering of
    // the song's lanes from looking like a change.
    std::sort(state.lanes.begin(), state.lanes.end(),
              [](const MixerLaneSummary& a, const MixerLaneSummary& b) { return a.id < b.id; });
    return state;
}

bool setMixerValue(Song& song, const MixerChannelState& expected, MixParameter parameter, double value)
{
    if (!std::isfinite(value))
        throw std::invalid_argument("Enter a finite mixer value.");
    const MixerChannelState current = mixerChannelState(song, expected.identity);
    // Lane revisions take part in the comparison, so changing a volume or pan lane through
    // setAutomationPoints or setAutomationReadMode makes an earlier snapshot stale. Buses and
    // returns carry revision 0 here, so changes to their own settings show only through the
    // values.
    if (current != expected)
        throw std::invalid_argument("This mixer channel or its automation changed. Open its controls again.");

    MixerChannelState next = current;
    const bool isTrack = current.kind == MixerChannelState::Kind::Track;
    switch (parameter) {
    case MixParameter::Gain:
        // Tested as a double before narrowing: 1.0000000001 is refused for a track, although as a
        // float it would become exactly 1.
        if (!(value >= 0.0 && value <= static_cast<double>(maximumGain(current.kind))))
            throw std::invalid_argument(isTrack ? "Track gain must be between 0 and 1."
                                                : "Bus/return gain must be between 0 and 2.");
        next.gain = static_cast<float>(value);
        break;
    case MixParameter::Pan:
        if (!(value >= -1.0 && value <= 1.0))
            throw std::invalid_argument("Pan must be between -1 and 1.");
        next.pan = static_cast<float>(value);
        break;
    case MixParameter::Mute:
        if (!exactFlag(value))
            throw std::invalid_argument("Mute requires exactly 0 or 1.");
        next.mute = value == 1.0;
        break;
    case MixParameter::Solo:
        if (!isTrack)
            throw std::invalid_argument("Solo is available on instrument/audio tracks, not buses or returns.");
        if (!exactFlag(value))
            throw std::invalid_argument("Solo requires exactly 0 or 1.");
        next.solo = value == 1.0;
        break;
    default:
        throw std::invalid_argument("Choose a supported mixer control.");
    }
    // Compared after narrowing, so 0.1 sent to a channel holding 0.1f changes nothing. Returning
    // before the rules below means a locked track refuses only a real change.
    if (next == current)
        return false;

    if (current.locked)
        throw std::invalid_argument("Unlock the track before changing its mix.");
    // These values hold for the whole song, so one locked section anywhere blocks the change,
    // whatever the channel kind.
    if (std::any_of(song.sections.begin(), song.sections.end(), [](const Section& section) { return section.locked; }))
        throw std::invalid_argument("Unlock the song's locked sections before changing a whole-channel mix.");
    // Mute and solo skip this test. A Volume lane in Read mode with points blocks gain but leaves
    // pan free; a lane that is Off or has no points blocks neither.
    if (parameter == MixParameter::Gain || parameter == MixParameter::Pan) {
        const auto target = parameter == MixParameter::Gain ? AutomationTarget::Volume : AutomationTarget::Pan;
        for (const auto& lane : current.lanes)
            if (lane.target == target && lane.readMode == AutomationReadMode::Read && lane.hasPoints)
                throw std::invalid_argument("This control is driven by Read automation. Turn that lane Off or edit its "
                                            "points before changing the fader/pan.");
    }
    // A wrap to 0 could make an old snapshot match again. Buses and returns have no revision
    // raised below, so they skip the test.
    if ((isTrack || current.kind == MixerChannelState::Kind::Master)
        && current.revision == std::numeric_limits<std::uint64_t>::max())
        throw std::invalid_argument("The channel has reached its revision limit. Its mix was not changed.");

    Song copy = song;
    if (isTrack) {
        for (auto& track : copy.tracks) {
            if (track.id != current.identity)
                continue;
            // Only the edited field differs from what was just read from this track, so writing
            // all four changes one. Stopping at the first match relies on the uniqueness check in
            // mixerChannelState.
            track.gain = next.gain;
            track.pan = next.pan;
            track.muted = next.mute;
            track.soloed = next.solo;
            ++track.revision;
            break;
        }
    } else if (current.kind == MixerChannelState::Kind::Master) {
        copy.masterGain = next.gain;
        copy.masterPan = next.pan;
        copy.masterMuted = next.mute;
        ++copy.masterRevision;
    } else {
        for (auto& node : copy.routingNodes) {
            if (node.id != current.identity)
                continue;
            // Solo is not written, as the switch above refuses it for anything but a track.
            node.gain = next.gain;
            node.pan = next.pan;
            node.muted = next.mute;
            break;
        }
    }
    // Must run on the copy before the move, so that an exception here leaves the song unchanged.
    checkProjectSerializable(copy);
    song = std::move(copy);
    return true;
}

} // namespace velmora
