#pragma once

// The engine-only form of a song with shared drum kits: each owner plays the notes of
// all its parts through its one instrument, each pad's audio arrives at its part track
// (now an audio channel), and the owner's mixer settings move to a new kit mix bus.
// The result is never committed or saved.

#include <map>
#include <string>

#include "model/song.h"

namespace velmora {

// Returns an already expanded song unchanged; otherwise validates the kits
// (their std::runtime_error passes through) and expands every owner in track order.
Song expandSharedKitMixes(const Song& song);

// Points the track's output and sends that name an owner at its kit mix.
void redirectToKitMix(const std::map<std::string, std::string>& kitMixBuses, Track& track);

} // namespace velmora
