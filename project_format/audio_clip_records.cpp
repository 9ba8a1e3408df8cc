/*
 * Writes, reads and checks clip bodies as a fixed sequence of fields, where position and not a
 * name identifies most values. The writer emits the newest layout without a version switch, while
 * the reader skips the blocks that an older version lacks. Assets are stored by id and resolved
 * against the table of declared assets on reading. Reading and checking both add to running totals
 * passed in by the caller, so the song-wide limits hold only if the same totals object goes
 * through all the clips of a song.
 */
#include "project_format/audio_clip_records.h"

#include "model/audio/audio_clip.h"
#include "model/audio/tempo_follow_timing.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_asset.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace velmora {
namespace {
// The clip and its saved states share one layout; these templates serve both.

void writeWarpMarkers(std::ostream& out, const std::vector<WarpMarker>& markers)
{
    // The count comes first so that the reader can bound it and size its list before the markers
    // arrive.
    writeCountRecord(out, "warpMarkers", markers.size());
    for (const WarpMarker& marker : markers) {
        writeRecordStart(out, "warpMarker");
        writeTextField(out, marker.id);
        writeUnsignedField(out, marker.sourceFrame);
        writeIntegerField(out, marker.tick);
        writeBooleanField(out, marker.pinned);
    }
}

void writeTempoFollow(std::ostream& out, const std::optional<TempoFollowState>& tempoFollow)
{
    // The flag tells the reader whether a state follows; a clip without one ends this block here.
    writeRecordStart(out, "tempoFollow");
    writeBooleanField(out, tempoFollow.has_value());
    if (!tempoFollow)
        return;
    const TempoFollowState& state = *tempoFollow;
    // A missing asset is written as an empty id to keep the field in its place. checkClipTiming
    // refuses a tempo-follow state without an asset.
    writeTextField(out, state.asset ? state.asset->id : std::string());
    writeUnsignedField(out, state.sourceStartFrame);
    writeUnsignedField(out, state.sourceFrameCount);
    writeIntegerField(out, state.sourceLengthTicks);
    writeIntegerField(out, state.offsetTicks);
    writeIntegerField(out, state.lengthTicks);
    writeIntegerField(out, state.renderedOffsetTicks);
    writeIntegerField(out, state.renderedLengthTicks);
    writeBooleanField(out, state.renderedReversed);
    writeCountRecord(out, "tempoAnchors", state.tempoAnchors.size());
    for (const TempoAnchor& anchor : state.tempoAnchors) {
        writeRecordStart(out, "tempoAnchor");
        writeIntegerField(out, anchor.tick);
        writeUnsignedField(out, anchor.frame);
    }
    // The reader expects everything from here to the end of this block only from version 13 on.
    writeRecordStart(out, "warpDownbeat");
    writeIntegerField(out, state.warpDownbeat);
    writeWarpMarkers(out, state.warpMarkers);
    writeWarpMarkers(out, state.renderedWarpMarkers);
    writeRecordStart(out, "renderedContext");
    writeUnsignedField(out, state.renderedContext);
}

// The order of these calls is the format. readClipBody must take the fields in the same order, so
// a new field needs a matching read behind a version test.
template <typename Clip>
void writeClipBody(std::ostream& out, const Clip& clip)
{
    writeTextField(out, clip.id);
    writeTextField(out, clip.name);
    writeIntegerField(out, clip.startTick);
    writeUnsignedField(out, clip.sourceStartFrame);
    writeUnsignedField(out, clip.frameCount);
    writeFloatField(out, clip.gain);
    writeBooleanField(out, clip.locked);
    writeTextField(out, clip.asset ? clip.asset->id : std::string());
    writeDoubleField(out, clip.fadeIn);
    writeDoubleField(out, clip.fadeOut);
    writeBooleanField(out, clip.muted);
    writeBooleanField(out, clip.reversed);
    writeUnsignedField(out, clip.color);
    writeIntegerField(out, clip.fadeInCurve);
    writeIntegerField(out, clip.fadeOutCurve);
    writeTextField(out, clip.groupId);
    writeTempoFollow(out, clip.tempoFollow);
    writeRecordStart(out, "audioTiming");
    // The seconds are written only after a true flag, so an absent position stays distinct from a
    // position of 0.
    writeBooleanField(out, clip.absoluteStartSeconds.has_value());
    if (clip.absoluteStartSeconds)
        writeDoubleField(out, *clip.absoluteStartSeconds);
    writeTextField(out, clip.timingLinkId);
}

// Turns a stored id into the shared asset and notes that it is in use. An undeclared id throws the
// caller's sentence, and the id is noted only after the lookup succeeds.
SharedAudioAsset declaredAsset(const DeclaredAssetTable& assets, UsedAssetIdentities& used, const std::string& id,
                               const char* absentMessage)
{
    const auto found = assets.find(id);
    if (found == assets.end())
        throw std::runtime_error(absentMessage);
    used.insert(id);
    return found->second;
}

// Reads a list length bounded by both the list's own limit and what the song has left. With
// 4194300 tempo anchors already read and a song limit of 4194304, the bound passed on is 4,
// although one clip may otherwise hold 262146.
std::int64_t readRunningCount(std::istream& in, const char* keyword, std::uint64_t listLimit, std::uint64_t songLimit,
                              std::uint64_t& total)
{
    // The min keeps the unsigned subtraction from wrapping to a huge allowance if the total is
    // already above the limit.
    const std::uint64_t left = songLimit - std::min(total, songLimit);
    const std::int64_t count = readBoundedCount(in, keyword, static_cast<std::int64_t>(std::min(listLimit, left)));
    total += static_cast<std::uint64_t>(count);
    return count;
}

void readWarpMarkers(std::istream& in, std::vector<WarpMarker>& markers, ClipTimingTotals& totals)
{
    // The count is bounded before the resize, so a bad number in the text cannot ask for an
    // arbitrary amount of memory.
    markers.resize(static_cast<std::size_t>(
        readRunningCount(in, "warpMarkers", warpMarkerListLimit, songWarpMarkerLimit, totals.warpMarkers)));
    for (WarpMarker& marker : markers) {
        expectKeyword(in, "warpMarker");
        readQuotedText(in, marker.id, projectTextFieldLimit, true);
        readUnsignedNumber(in, marker.sourceFrame);
        readInt64(in, marker.tick);
        readBoolean(in, marker.pinned);
    }
}

void readTempoFollow(std::istream& in, std::optional<TempoFollowState>& tempoFollow, int version,
                     const DeclaredAssetTable& assets, UsedAssetIdentities& used, ClipTimingTotals& totals)
{
    expectKeyword(in, "tempoFollow");
    bool follows = false;
    readBoolean(in, follows);
    // Cleared before the early return, so a clip object that is reused does not keep an earlier
    // state.
    tempoFollow.reset();
    if (!follows)
        return;
    // Filled as a local and moved into the clip at the end: a throw halfway leaves the clip
    // without a tempo-follow state, not with half of one.
    TempoFollowState state;
    std::string originalId;
    readQuotedText(in, originalId, projectTextFieldLimit, true);
    state.asset =
        declaredAsset(assets, used, originalId, "A tempo-follow clip/history references absent original media.");
    readUnsignedNumber(in, state.sourceStartFrame);
    readUnsignedNumber(in, state.sourceFrameCount);
    readInt64(in, state.sourceLengthTicks);
    readInt64(in, state.offsetTicks);
    readInt64(in, state.lengthTicks);
    readInt64(in, state.renderedOffsetTicks);
    readInt64(in, state.renderedLengthTicks);
    readBoolean(in, state.renderedReversed);
    state.tempoAnchors.resize(static_cast<std::size_t>(
        readRunningCount(in, "tempoAnchors", clipTempoAnchorLimit, songTempoAnchorLimit, totals.tempoAnchors)));
    for (TempoAnchor& anchor : state.tempoAnchors) {
        expectKeyword(in, "tempoAnchor");
        readInt64(in, anchor.tick);
        readUnsignedNumber(in, anchor.frame);
    }
    // Texts of versions 10 to 12 end the block after the anchors, and these fields keep their
    // initial values.
    if (version >= 13) {
        expectKeyword(in, "warpDownbeat");
        readInt64(in, state.warpDownbeat);
        readWarpMarkers(in, state.warpMarkers, totals);
        readWarpMarkers(in, state.renderedWarpMarkers, totals);
        expectKeyword(in, "renderedContext");
        readUnsignedNumber(in, state.renderedContext);
    }
    tempoFollow = std::move(state);
}

// Each version test adds a block to those before it. A version 7 text, for example, has the fades
// and the block from muted to groupId, but no tempo-follow or audio timing. Fields of a skipped
// block stay as the caller passed them, so the clip should arrive freshly constructed.
template <typename Clip>
void readClipBody(std::istream& in, Clip& clip, int version, const DeclaredAssetTable& assets,
                  UsedAssetIdentities& used, ClipTimingTotals& totals)
{
    readQuotedText(in, clip.id, projectTextFieldLimit, true);
    readQuotedText(in, clip.name, projectTextFieldLimit, true);
    readInt64(in, clip.startTick);
    readUnsignedNumber(in, clip.sourceStartFrame);
    readUnsignedNumber(in, clip.frameCount);
    readFloat(in, clip.gain);
    readBoolean(in, clip.locked);
    std::string assetId;
    readQuotedText(in, assetId, projectTextFieldLimit, true);
    // A clip read from text must name a declared asset; the lookup throws otherwise.
    clip.asset = declaredAsset(assets, used, assetId, "An audio clip/history references absent project media.");
    if (version >= 4) {
        readDouble(in, clip.fadeIn);
        readDouble(in, clip.fadeOut);
    }
    if (version >= 5) {
        readBoolean(in, clip.muted);
        readBoolean(in, clip.reversed);
        readUInt32(in, clip.color);
        readInt32(in, clip.fadeInCurve);
        readInt32(in, clip.fadeOutCurve);
        readQuotedText(in, clip.groupId, projectTextFieldLimit, true);
    }
    if (version >= 10)
        readTempoFollow(in, clip.tempoFollow, version, assets, used, totals);
    if (version >= 13) {
        expectKeyword(in, "audioTiming");
        bool anchored = false;
        readBoolean(in, anchored);
        // Cleared first, so a false flag removes any position the clip object held before.
        clip.absoluteStartSeconds.reset();
        if (anchored) {
            double seconds = 0;
            readDouble(in, seconds);
            clip.absoluteStartSeconds = seconds;
        }
        readQuotedText(in, clip.timingLinkId, projectTextFieldLimit, true);
    }
}

// Uses the same length limit as the reads above, so a text that passes here also fits the reader's
// bound.
void checkText(const std::string& text)
{
    checkProjectTextField(text, projectTextFieldLimit);
}

void checkWarpList(const std::vector<WarpMarker>& markers, ClipTimingTotals& totals)
{
    // The list size is tested first, so the sum on the right adds at most 131072 to the total.
    // With 2097000 markers counted, a list of 200 would reach 2097200 and is refused, since the
    // song limit is 2097152.
    if (markers.size() > warpMarkerListLimit || totals.warpMarkers + markers.size() > songWarpMarkerLimit)
        throw std::runtime_error("Audio warp maps exceed the metadata limit.");
    totals.warpMarkers += markers.size();
    for (const WarpMarker& marker : markers)
        checkText(marker.id);
}

// Checks one clip and adds its anchors and markers to the totals. A clip without tempo-follow adds
// nothing. The totals are raised as the check proceeds, so after a throw they no longer describe a
// complete count.
template <typename Clip>
void checkClipTiming(const Clip& clip, ClipTimingTotals& totals)
{
    checkText(clip.id);
    checkText(clip.name);
    checkText(clip.groupId);
    checkText(clip.timingLinkId);
    if (clip.absoluteStartSeconds) {
        const double seconds = *clip.absoluteStartSeconds;
        // NaN compares false with both bounds and would pass them, hence the finite test. Exactly
        // 0 and exactly 7200 seconds are accepted.
        if (!std::isfinite(seconds) || seconds < 0.0 || seconds > longestAbsoluteAudioPosition)
            throw std::runtime_error("Invalid absolute audio position.");
    }
    // A clip without an asset passes this check, unlike a tempo-follow state without one below.
    if (clip.asset) {
        checkText(clip.asset->id);
        checkText(clip.asset->name);
    }
    if (!clip.tempoFollow)
        return;
    const TempoFollowState& state = *clip.tempoFollow;
    if (!state.asset)
        throw std::runtime_error("Tempo-follow original media is missing.");
    checkText(state.asset->id);
    checkText(state.asset->name);
    if (state.tempoAnchors.size() > clipTempoAnchorLimit
        || totals.tempoAnchors + state.tempoAnchors.size() > songTempoAnchorLimit)
        throw std::runtime_error("Tempo-follow maps exceed the project metadata limit.");
    totals.tempoAnchors += state.tempoAnchors.size();
    // Runs after the count limits, so the validation does not have to deal with an oversized
    // anchor list.
    validateAudioClipTiming(state);
    // Both lists draw on the one warp marker total: 100000 markers in each add 200000.
    checkWarpList(state.warpMarkers, totals);
    checkWarpList(state.renderedWarpMarkers, totals);
}
} // namespace

// These public functions instantiate the templates for the two clip types, so the templates stay
// private to this file and the header needs only forward declarations.
void writeAudioClipBody(std::ostream& out, const AudioClip& clip)
{
    writeClipBody(out, clip);
}

void writeClipStateBody(std::ostream& out, const AudioClipState& state)
{
    writeClipBody(out, state);
}

void readAudioClipBody(std::istream& in, AudioClip& clip, int version, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used, ClipTimingTotals& totals)
{
    readClipBody(in, clip, version, assets, used, totals);
}

void readClipStateBody(std::istream& in, AudioClipState& state, int version, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used, ClipTimingTotals& totals)
{
    readClipBody(in, state, version, assets, used, totals);
}

void checkAudioClipTiming(const AudioClip& clip, ClipTimingTotals& totals)
{
    checkClipTiming(clip, totals);
}

// Saved states count towards the same limits as clips when the caller passes the same totals.
void checkSourceClipTiming(const AudioClipState& state, ClipTimingTotals& totals)
{
    checkClipTiming(state, totals);
}
} // namespace velmora
