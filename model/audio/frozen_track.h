/*
 * Plain records that tie a frozen instrument track to the audio track playing its render; they
 * name tracks, sends and lanes by ID and so keep nothing they refer to alive.
 */
#pragma once

// Frozen instrument tracks and their rendered audio tracks.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct FrozenSendTarget {
    std::string ownerId; // track or routing node that owns the send
    std::string sendId;
    std::string originalTargetId;

    bool operator==(const FrozenSendTarget&) const = default;
};

struct FrozenLink {
    std::string sourceId;
    std::string copyId;

    bool operator==(const FrozenLink&) const = default;
};

struct FrozenTrackPair {
    std::string id;
    std::string sourceTrackId;
    std::string audioTrackId;
    bool sourceMuted = false;
    bool sourceLocked = false;
    bool sourceSoloed = false;
    std::vector<std::string> clonedAutomation;
    std::vector<FrozenSendTarget> frozenSendTargets;
    std::vector<FrozenLink> frozenSendLinks;
    std::vector<FrozenLink> frozenAutomationLinks;
    // Frames of the render beyond the clip's own length, which validateFrozenTracks requires to
    // match exactly.
    std::uint64_t releaseTailFrames = 0;

    bool operator==(const FrozenTrackPair&) const = default;
};

} // namespace velmora
