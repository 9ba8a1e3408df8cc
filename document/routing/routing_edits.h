#pragma once

// The edits that change routing: buses and returns, channel outputs and sends. Each
// works on a copy of the song, checks the copy with validateRouting and moves it back
// only when everything passed; every refusal is a std::invalid_argument and leaves the
// song untouched. A locked track refuses any routing change that would alter it, and
// every change to a track raises its revision. Message thread (they edit a session's copy).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/routing/routing.h"

namespace velmora {

struct Song;

// prefix + steady-clock nanoseconds + "-" + a process-wide counter (first value 1)
// shared by buses and sends. Any thread.
std::string makeRoutingId(std::string_view prefix);

// A new bus (kind 0) or return (kind 1) feeding the master; an empty name becomes
// "Bus" or "Return". Returns its identity.
std::string addBusOrReturn(Song& song, std::int32_t kind, const std::string& name);

// A new enabled send from a track or routing node; returns its identity.
std::string addSend(Song& song, const std::string& sourceId, const std::string& destinationId, float gain,
                    bool preFader, bool sidechain);

void removeSend(Song& song, const std::string& sourceId, const std::string& sendId);

// Replaces a send as the control last read it (previous) with the edited one; refuses
// when the send changed in between. Equal sends change nothing.
void editTrackSend(Song& song, const std::string& sourceId, const Send& previous, const Send& edited);

// Routes a track's or routing node's main output (empty = the master).
void setChannelOutput(Song& song, const std::string& channelId, const std::string& outputId);

// Removes a bus or return with every output, send, sampler output and automation lane
// that refers to it; the channels that fed it now feed the master.
void removeBusOrReturn(Song& song, const std::string& nodeId);

// The sends of the first track with the identity, else of the first routing node.
std::vector<Send>& requireChannelSends(Song& song, const std::string& channelId);

// Checks the lock and raises the revision of the first track with the identity; nothing
// for a routing node or an unknown identity.
void markRoutingEdited(Song& song, const std::string& channelId);

} // namespace velmora
