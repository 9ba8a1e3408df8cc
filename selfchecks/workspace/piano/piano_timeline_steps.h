#pragma once

// What the two halves of the piano and timeline workflow check share: the fixture's
// identities, the workspace and its small actions.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

struct PianoTimelineCheck {
    desktop::Workspace& w;
    Song fixture;
    int keys = -1, lead = -1, bass = -1, vocal = -1;
    // Empty until the check finds them.
    std::string keysId{}, leadId{}, bassId{}, vocalId{};
    std::string keysPattern{}, leadPattern{}, bassPattern{};
    std::string keysClip{}, leadClip{}, bassClipA{}, bassClipB{}, vocalClip{};

    const Song& song() const;
    std::size_t undoCount() const;
    void wait();
    void undo();
    void seekTick(std::int64_t tick);
    std::string status() const;
    const MidiPattern* pattern(const std::string& id) const;
    const MidiClip* clip(const std::string& trackId, const std::string& clipId) const;
    std::int64_t patternLength(const std::string& id) const;
    std::int64_t clipLength(const std::string& trackId, const std::string& clipId) const;
};

// The fixture song: a drum kit, Keys, Lead, Bass with a looping linked copy and a
// Vocal audio clip, 16 bars long.
Song makePianoTimelineFixture(PianoTimelineCheck& ids);

void runTimelineSteps(PianoTimelineCheck& check);

} // namespace velmora::selfchecks
