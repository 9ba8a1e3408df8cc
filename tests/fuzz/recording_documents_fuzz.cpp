// libFuzzer target for the strict recording JSON and the documents built on it.
// Any input must end in a value or a RecordingStateError; whatever is accepted
// must write back to bytes that read to the same value and write identically.

#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
using namespace velmora;

// Aborting, not throwing, keeps a failed comparison from being caught as a RecordingStateError.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "Round trip broken: %s\n", what);
    std::abort();
}

// Parses, writes, parses again and writes again, with the same byte limit at each step.
void checkJsonTree(std::string_view text)
{
    RecordingJsonValue tree;
    try {
        tree = parseRecordingJsonDocument(text, recordingStateDocumentByteLimit);
    } catch (const RecordingStateError&) {
        return;
    }
    // From here on nothing is caught: once the text was accepted, a refusal by the writer or by
    // the second read escapes and ends the run as a failure.
    const std::string written = writeRecordingJsonDocument(tree, recordingStateDocumentByteLimit);
    const RecordingJsonValue again = parseRecordingJsonDocument(written, recordingStateDocumentByteLimit);
    if (!(again == tree))
        broken("JSON tree");
    // Equal values are not enough; the second text must match the first byte for byte, so output
    // that varies between writes is caught here.
    if (writeRecordingJsonDocument(again, recordingStateDocumentByteLimit) != written)
        broken("JSON text");
}

void checkStateDocument(std::string_view text)
{
    RecordingState state;
    try {
        state = readRecordingStateDocument(text);
    } catch (const RecordingStateError&) {
        return;
    }
    // Compared with the writer's own text and not with the input, which may spell the same state
    // differently.
    const std::string written = writeRecordingStateDocument(state);
    const RecordingState again = readRecordingStateDocument(written);
    if (!(again == state))
        broken("recording state");
    if (writeRecordingStateDocument(again) != written)
        broken("recording state text");
}

void checkIndexDocument(std::string_view text)
{
    RecordingIndex index;
    try {
        index = readRecordingIndexDocument(text);
    } catch (const RecordingStateError&) {
        return;
    }
    const std::string written = writeRecordingIndexDocument(index);
    if (!(readRecordingIndexDocument(written) == index))
        broken("recording index");
}
} // namespace

// The same bytes go to all three checks. Each returns quietly on its own refusal, so text that one
// reader rejects still reaches the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkJsonTree(text);
    checkStateDocument(text);
    checkIndexDocument(text);
    return 0;
}
