#pragma once

// The tables the project text reader keeps while it reads one text: the audio
// assets declared by its "audioAsset" records, and the identities that clips and
// samplers actually used (an embedded asset nobody uses is damage).

#include "model/audio/shared_audio.h"

#include <map>
#include <set>
#include <string>

namespace velmora {
using DeclaredAssetTable = std::map<std::string, SharedAudioAsset>;
using UsedAssetIdentities = std::set<std::string>;
} // namespace velmora
