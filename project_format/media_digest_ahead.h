#pragma once

// The digests of a save's disk-backed media, computed ahead on a few worker
// threads while the save copies and flushes the files before them: one file's
// SHA-256 runs on one core, so a save of many files hashed them one after another
// and waited on the hashing longer than on the copies.

#include "model/audio/shared_audio.h"
#include "platform/files/file_status.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// A disk source's digest, with its file's status taken before the hash began (a
// copy made later proves the hashed bytes only while that status still holds).
struct AheadDigest {
    bool diskSource = false; // false: not a disk source whose status could be taken; hash it as written
    FileStatus before;
    std::string digest; // lower-case hex
};

class MediaDigestAhead {
public:
    // Starts hashing `assets` in order, at most a few files ahead of the one taken.
    explicit MediaDigestAhead(std::vector<SharedAudioAsset> assets);
    // Stops the workers between two chunks and waits for them.
    ~MediaDigestAhead();
    MediaDigestAhead(const MediaDigestAhead&) = delete;
    MediaDigestAhead& operator=(const MediaDigestAhead&) = delete;

    // The digest of assets[index] (taken once, in increasing order); rethrows what
    // its hash threw.
    AheadDigest take(std::size_t index);

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace velmora
