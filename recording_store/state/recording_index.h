#pragma once

// The index of a project's published recording generations, one entry per
// musical base document ("manifest.json" of the Recording State folder).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
struct RecordingIndexEntry {
    std::string baseSha256;
    std::string generationId;
    std::uint64_t serial = 0;
    std::string stateSha256;

    friend bool operator==(const RecordingIndexEntry&, const RecordingIndexEntry&) = default;
};

struct RecordingIndex {
    std::string documentId;
    std::vector<RecordingIndexEntry> states;

    friend bool operator==(const RecordingIndex&, const RecordingIndex&) = default;
};

// Throws RecordingStateError for the first broken rule of the index alone.
void checkRecordingIndex(const RecordingIndex& index);

// A checked index with its entries in ascending order of baseSha256.
RecordingIndex readRecordingIndexDocument(std::string_view text);

// The compact document, entries in ascending order of baseSha256 whatever their order in memory.
std::string writeRecordingIndexDocument(const RecordingIndex& index);
} // namespace velmora
