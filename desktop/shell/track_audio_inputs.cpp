/*
 * Looks up and changes the audio input records of tracks. A change passes checks of owner, values,
 * track and blocker before it reaches the map, so a refusal leaves records and revision untouched.
 * A record equal to the current one is accepted without raising the revision.
 */
#include "desktop/shell/track_audio_inputs.h"

#include <limits>
#include <stdexcept>

#include "model/song.h"

namespace velmora::desktop {

AudioInputAssignment TrackAudioInputMap::audioInputAssignmentFor(const std::string& trackId) const
{
    const auto found = assignments.find(trackId);
    return found == assignments.end() ? AudioInputAssignment{} : found->second;
}

bool TrackAudioInputMap::setTrackAudioInput(const Song& song, std::uint64_t callerOwner, const std::string& trackId,
                                            const AudioInputAssignment& assignment, const AudioInputBlocker& blocker)
{
    // A control built for another project must not write into this one's records.
    if (callerOwner == 0 || callerOwner != owner)
        throw std::invalid_argument("The project changed. Reopen its audio input controls.");
    // An enum class can hold a number outside its named values, so the range is checked on the
    // integer.
    const int monitoring = static_cast<int>(assignment.monitoring);
    if (monitoring < 0 || monitoring > 2)
        throw std::invalid_argument("Choose Auto, On or Off for audio monitoring.");
    if (!assignment.inputInterface.empty()) {
        const bool firstValid = assignment.firstChannel >= 0 && assignment.firstChannel <= 127;
        const bool secondValid = assignment.secondChannel >= -1 && assignment.secondChannel <= 127;
        // The first channel is at least 0 here, so equality means the same channel twice and does
        // not catch mono's -1.
        if (!firstValid || !secondValid || assignment.firstChannel == assignment.secondChannel)
            throw std::invalid_argument("Choose one mono input or two distinct physical input channels.");
    } else if (assignment.firstChannel != -1 || assignment.secondChannel != -1) {
        throw std::invalid_argument("Choose an input interface before its channels.");
    }

    const Track* track = trackId.empty() ? nullptr : song.findTrack(trackId);
    if (track == nullptr || track->kind != 1)
        throw std::invalid_argument("This audio input track no longer exists.");

    // A copy, and the default record for a track without one, so a first assignment is compared
    // with "input off".
    const AudioInputAssignment current = audioInputAssignmentFor(trackId);
    const bool switchesOn = assignment.enabled && !current.enabled;
    // Auto monitors only while the input is enabled; On monitors regardless. Switching off with
    // monitoring Off therefore skips the blocker and stays possible on a blocked track.
    const bool monitors = assignment.monitoring != InputMonitoring::Off
        && (assignment.enabled || assignment.monitoring == InputMonitoring::On);
    if ((switchesOn || monitors) && blocker) {
        if (const std::string reason = blocker(song, *track); !reason.empty())
            throw std::invalid_argument(reason);
    }

    // Tested after the checks, so even an unchanged record can be refused.
    if (assignment == current)
        return false;
    // Wrapping to zero would repeat earlier revision numbers, so the change is refused before
    // anything is written.
    if (revision == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the project before changing audio input again.");
    assignments[trackId] = assignment;
    ++revision;
    return true;
}

} // namespace velmora::desktop
