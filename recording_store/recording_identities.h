#pragma once

// Fresh identities for new records of a take document: random version-4 UUIDs in
// lowercase dashed form, each checked against every identity already in use. A
// collision is refused, never retried, so a broken generator cannot hide.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "recording_store/state/recording_state.h"

namespace velmora {

// A new random version-4 UUID: 36 characters, lowercase. Each thread draws from its
// own 64-bit Mersenne Twister, seeded once from the system's random device.
std::string makeRecordingUuid();

// 36 characters, "-" at 8, 13, 18 and 23, lowercase hexadecimal elsewhere, and at
// least one digit other than "0".
bool isRecordingUuidText(std::string_view text);

// Exactly 64 characters of 0-9 and a-f.
bool isSha256Text(std::string_view text);

// The identities one publication or edit may no longer hand out.
class RecordingIdentities {
public:
    // `source` stands in for makeRecordingUuid when given.
    explicit RecordingIdentities(std::function<std::string()> source = {});

    // Every identity of the state: document, generation, sources, groups with their
    // passes and capture identities, takes, lanes, comps with segments and transitions.
    void collect(const RecordingState& state);
    // The next identity, entered as used; RecordingStateError "A fresh recording UUID
    // is invalid or already used. The captured takes are retained." when it breaks the
    // form or was already in use.
    std::string fresh();
    bool contains(std::string_view identity) const { return used.find(identity) != used.end(); }

private:
    std::function<std::string()> source;
    std::set<std::string, std::less<>> used;
};

} // namespace velmora
