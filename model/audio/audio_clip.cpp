/*
 * Compares the audio records field by field, with the asset going through sameAudioAsset. The
 * lists are kept by hand: a field added to a record but not here would let two records that differ
 * only in it compare equal.
 */
#include "model/audio/audio_clip.h"

namespace velmora {

// The records that hold audio compare every other field first, in order, and
// the asset last: the cheap differences decide before any asset is examined.

bool TempoFollowState::operator==(const TempoFollowState& o) const
{
    // The rendered values count as well, so two states with the same offset, length and markers
    // are unequal if their rendered ones differ.
    return sourceStartFrame == o.sourceStartFrame && sourceFrameCount == o.sourceFrameCount
        && sourceLengthTicks == o.sourceLengthTicks && offsetTicks == o.offsetTicks && lengthTicks == o.lengthTicks
        && renderedOffsetTicks == o.renderedOffsetTicks && renderedLengthTicks == o.renderedLengthTicks
        && renderedReversed == o.renderedReversed && tempoAnchors == o.tempoAnchors && warpMarkers == o.warpMarkers
        && renderedWarpMarkers == o.renderedWarpMarkers && renderedContext == o.renderedContext
        && warpDownbeat == o.warpDownbeat && sameAudioAsset(asset, o.asset);
}

bool AudioClipState::operator==(const AudioClipState& o) const
{
    // The id takes part, so a copy under a new id is unequal even if all else matches.
    return id == o.id && name == o.name && groupId == o.groupId && startTick == o.startTick
        && sourceStartFrame == o.sourceStartFrame && frameCount == o.frameCount && gain == o.gain && locked == o.locked
        && muted == o.muted && reversed == o.reversed && color == o.color && fadeIn == o.fadeIn && fadeOut == o.fadeOut
        && fadeInCurve == o.fadeInCurve && fadeOutCurve == o.fadeOutCurve && tempoFollow == o.tempoFollow
        && absoluteStartSeconds == o.absoluteStartSeconds && timingLinkId == o.timingLinkId
        && sameAudioAsset(asset, o.asset);
}

bool AudioClip::operator==(const AudioClip& o) const
{
    // Covers the fields compared for AudioClipState plus processingHistory and tailFrames; two
    // clips that differ only in those are unequal.
    return id == o.id && name == o.name && startTick == o.startTick && sourceStartFrame == o.sourceStartFrame
        && frameCount == o.frameCount && gain == o.gain && locked == o.locked && fadeIn == o.fadeIn
        && fadeOut == o.fadeOut && muted == o.muted && reversed == o.reversed && color == o.color
        && fadeInCurve == o.fadeInCurve && fadeOutCurve == o.fadeOutCurve && groupId == o.groupId
        && processingHistory == o.processingHistory && tailFrames == o.tailFrames && tempoFollow == o.tempoFollow
        && absoluteStartSeconds == o.absoluteStartSeconds && timingLinkId == o.timingLinkId
        && sameAudioAsset(asset, o.asset);
}

} // namespace velmora
