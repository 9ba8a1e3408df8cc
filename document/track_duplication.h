#pragma once

// Duplicating a track: a copy directly after its source that plays and looks the same
// but shares no identity with anything in the song. Every identity of the track, of the
// patterns its clips play, of its audio clips and of its automation lanes is replaced
// by a fresh "duplicate-<kind>-<clock>-<counter>" identity, and every reference inside
// the copy follows its replacement, so links within the copy survive while links to
// the source are cut.
//
// An edit, so it lives in document/ with the other edits; it sits above the project
// format because every duplication proves with checkProjectSerializable that the song
// can still be saved.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"

namespace velmora {

using IdentityTexts = std::set<std::string>;
using IdentityRemap = std::map<std::string, std::string>;

// Process-wide; incremented before each use, so the first identity ends in 1.
extern std::atomic<std::uint64_t> duplicateIdentityCounter;

// Refuses with std::invalid_argument when the track may not be duplicated; the
// workspace also asks it to decide whether the command is available.
void validateTrackDuplication(const Song& song, const std::string& trackId);

// Inserts the copy after the source and returns its identity. Changes the song only
// when it succeeds. Refusals are std::invalid_argument, and those of the
// serialisability check as it throws them.
std::string duplicateTrack(Song& song, const std::string& trackId);

// A fresh identity not in the set, added to it.
std::string makeDuplicateIdentity(IdentityTexts& used, std::string_view kind);
// Empty stays empty; an old identity seen before gets the same replacement.
std::string remapDuplicateIdentity(IdentityTexts& used, IdentityRemap& map, const std::string& oldId,
                                   std::string_view kind);

// "Bass copy", then "Bass copy 2", "Bass copy 3" ...; "Track copy" for an empty name.
std::string duplicateTrackName(const Song& song, const Track& source);

IdentityTexts collectSongIdentities(const Song& song);
void collectSendIdentities(const std::vector<Send>& sends, IdentityTexts& into);

// The context of the audio clip step of one duplication.
struct AudioIdentityRemap {
    IdentityTexts& used;
    IdentityRemap audio;
    IdentityRemap group;
    IdentityRemap timing;
    IdentityRemap warp;
};

void remapAudioClipIdentities(AudioIdentityRemap& remap, AudioClip& clip);
void remapAudioClipStateIdentities(AudioIdentityRemap& remap, AudioClipState& state);

} // namespace velmora
