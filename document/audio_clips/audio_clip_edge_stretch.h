#pragma once

// Dragging one edge of an audio clip to a new tick and time-stretching the
// clip to fill its new length without changing its pitch. A tempo-following
// clip changes its musical length and is rendered again; any other clip gets
// a new rendered source along a straight line from its old duration to the
// new one (a reversed clip's audio is baked in playing order). The earlier
// clip stays in its processing history. Works on a copy: on any refusal
// (std::invalid_argument with the user's sentence, or the refusals of the
// operations it uses) the song is unchanged; an edge dragged to where it
// already is changes nothing.

#include <string>

#include "model/song.h"

namespace velmora {

void stretchAudioClipEdge(Song& song, int trackIndex, const std::string& clipIdentity, long long tick, bool startEdge);

} // namespace velmora
