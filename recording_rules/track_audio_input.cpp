/*
 * Decides whether a track may take interface input and stores its assignment. The setter makes all
 * its checks before it writes, so a refusal leaves both the entries and the generation as they
 * were. A track without an entry reads as the default assignment, and storing that default for it
 * counts as no change.
 */
#include "recording_rules/track_audio_input.h"

#include <limits>
#include <stdexcept>

#include "model/song.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora {

// Gives the first reason that applies: a track both locked and frozen reports the lock.
std::string audioInputBlocker(const Song& song, const Track& track)
{
    if (track.kind != 1 || track.padOutputTrack)
        return "Choose an audio track for interface input.";
    if (track.locked)
        return "Unlock this audio track before enabling its input.";
    if (isTrackFrozen(song, track))
        return "Unfreeze this track before enabling audio input.";
    return {};
}

AudioInputAssignment audioInputAssignmentFor(const AudioInputAssignments& store, const std::string& trackId)
{
    const auto found = store.entries.find(trackId);
    return found == store.entries.end() ? AudioInputAssignment{} : found->second;
}

bool setTrackAudioInput(AudioInputAssignments& store, const Song& song, std::uint64_t sessionIdentity,
                        const std::string& trackId, const AudioInputAssignment& assignment)
{
    // Zero is refused even if the store also holds 0, as it does before its first reset.
    if (sessionIdentity == 0 || sessionIdentity != store.sessionIdentity)
        throw std::invalid_argument("The project changed. Reopen its audio input controls.");
    const auto monitoring = static_cast<std::int32_t>(assignment.monitoring);
    // The enum can carry any 32-bit value, so a cast from outside its three names is caught here.
    if (monitoring < 0 || monitoring > 2)
        throw std::invalid_argument("Choose Auto, On or Off for audio monitoring.");
    if (!assignment.interface.empty()) {
        // First 3 with second -1 is mono and passes; 3 with 3 is refused.
        if (assignment.firstChannel < 0 || assignment.firstChannel > 127 || assignment.secondChannel < -1
            || assignment.secondChannel > 127 || assignment.firstChannel == assignment.secondChannel)
            throw std::invalid_argument("Choose one mono input or two distinct physical input channels.");
    } else if (assignment.firstChannel != -1 || assignment.secondChannel != -1) {
        throw std::invalid_argument("Choose an input interface before its channels.");
    }
    const Track* track = trackId.empty() ? nullptr : song.findTrack(trackId);
    if (track == nullptr || track->kind != 1)
        throw std::invalid_argument("This audio input track no longer exists.");
    const AudioInputAssignment stored = audioInputAssignmentFor(store, trackId);
    // Only the step to armed counts. A track locked while armed, with monitoring Off, can thus
    // still be disarmed or change channels.
    const bool arms = assignment.armed && !stored.armed;
    const bool monitors = assignment.monitoring == InputMonitoringMode::On
        || (assignment.monitoring == InputMonitoringMode::Auto && assignment.armed);
    if (arms || monitors)
        if (std::string blocker = audioInputBlocker(song, *track); !blocker.empty())
            throw std::invalid_argument(blocker);
    if (assignment == stored)
        return false;
    // Tested before the write, so the counter cannot wrap to a number used earlier.
    if (store.generation == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the project before changing audio input again.");
    store.entries[trackId] = assignment;
    ++store.generation;
    return true;
}

} // namespace velmora
