#pragma once

// Which recent performances the workspace has kept in the project, so that one is not
// kept twice while the clips of its Keep remain. Not saved; each workspace starts empty.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {
struct Song;
struct RetrospectiveMidiRecovery;
} // namespace velmora

namespace velmora::desktop {

// A kept performance: its document identity, its identity and the two capture clocks
// of its first take, compared in that order.
using RecentMidiKey = std::array<std::uint64_t, 4>;

RecentMidiKey recentMidiKeyOf(const RetrospectiveMidiRecovery& performance);

// The workspace remembers at most this many kept performances.
inline constexpr std::size_t keptRecentMidiLimit = 256;

struct KeptRecentMidi {
    std::set<RecentMidiKey> keys;
    std::map<RecentMidiKey, std::vector<std::string>> clips; // the MIDI clips each Keep made

    // Adds the key with the clips its Keep made; beyond the limit the smallest keys go.
    void remember(const RecentMidiKey& key, const std::vector<std::string>& clipIds);
    // Whether the key was kept and a clip of that Keep is still on a track of `song`
    // (also when its clips were never noted); a key whose clips are all gone is forgotten.
    bool stillInProject(const RecentMidiKey& key, const Song& song);
};

} // namespace velmora::desktop
