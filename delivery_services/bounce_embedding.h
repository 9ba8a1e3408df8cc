#pragma once

// A bounce brought back into the project: whether the project can take the stems at
// all (checked before anything renders), room after the song for the bounced tail,
// and each rendered stem checked and added as a new audio track with one clip at the
// place the bounce came from. Works on values; any thread.

#include <cstdint>

namespace velmora {

struct Song;
struct MidiBouncePlan;
struct MidiBounceResult;

// stemCount: the number of stems about to be added (all of the plan's by default).
void checkBounceEmbedding(const Song& song, const MidiBouncePlan& plan, std::uint64_t stemCount);
void checkBounceEmbedding(const Song& song, const MidiBouncePlan& plan);

// Lengthens the song when the bounced audio, tail included, runs past its end.
void makeBounceTailRoom(Song& song, const MidiBouncePlan& plan);

// Adds the stem to the song as a new audio track and returns its index; on a
// refusal the song is unchanged.
std::int32_t verifyBounceResult(Song& song, const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                const MidiBounceResult& result);

} // namespace velmora
