/*
 * Copies a live clip into a saved state and back, and keeps the clip's list of earlier processing
 * steps short. An operation captures its input clips with makeAudioClipState and hands those
 * states to pushProcessingHistory; restoring goes through makeAudioClipFromState. The two copy
 * functions mirror each other field by field, so a field added to one struct but not to both
 * functions is lost on a round trip.
 */
#include "model/audio/audio_clip_history.h"

#include <utility>

namespace velmora {

AudioClipState makeAudioClipState(const AudioClip& clip)
{
    AudioClipState state;
    state.id = clip.id;
    state.name = clip.name;
    state.groupId = clip.groupId;
    state.startTick = clip.startTick;
    state.sourceStartFrame = clip.sourceStartFrame;
    state.frameCount = clip.frameCount;
    state.gain = clip.gain;
    state.locked = clip.locked;
    state.muted = clip.muted;
    state.reversed = clip.reversed;
    state.color = clip.color;
    state.fadeIn = clip.fadeIn;
    state.fadeOut = clip.fadeOut;
    state.fadeInCurve = clip.fadeInCurve;
    state.fadeOutCurve = clip.fadeOutCurve;
    state.asset = clip.asset;
    state.tempoFollow = clip.tempoFollow;
    state.absoluteStartSeconds = clip.absoluteStartSeconds;
    state.timingLinkId = clip.timingLinkId;
    return state;
}

// The history and tailFrames keep their defaults here, so a caller that restores a clip must carry
// over whatever history it wants to keep.
AudioClip makeAudioClipFromState(const AudioClipState& state)
{
    AudioClip clip;
    clip.id = state.id;
    clip.name = state.name;
    clip.groupId = state.groupId;
    clip.startTick = state.startTick;
    clip.sourceStartFrame = state.sourceStartFrame;
    clip.frameCount = state.frameCount;
    clip.gain = state.gain;
    clip.locked = state.locked;
    clip.muted = state.muted;
    clip.reversed = state.reversed;
    clip.color = state.color;
    clip.fadeIn = state.fadeIn;
    clip.fadeOut = state.fadeOut;
    clip.fadeInCurve = state.fadeInCurve;
    clip.fadeOutCurve = state.fadeOutCurve;
    clip.asset = state.asset;
    clip.tempoFollow = state.tempoFollow;
    clip.absoluteStartSeconds = state.absoluteStartSeconds;
    clip.timingLinkId = state.timingLinkId;
    return clip;
}

void AudioClip::pushProcessingHistory(std::string label, std::vector<AudioClipState> states)
{
    // Both arguments are moved into the step. The erase below shifts the remaining steps forward,
    // so references into the history do not survive a push.
    processingHistory.push_back(ProcessingStep{std::move(label), std::move(states)});
    // One step per push: a valid clip never holds more than the limit before it.
    if (processingHistory.size() > maxRetainedProcessingSteps)
        processingHistory.erase(processingHistory.begin());
}

} // namespace velmora
