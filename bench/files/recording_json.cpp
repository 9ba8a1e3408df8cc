// Reading and writing a recording state document at its 16 MiB limit: the
// strict parser and compact writer alone, and the whole document with its
// field reading, validation and canonical order.

#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state_document.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {
using namespace velmora;

// A state at the entity limits whose lane names pad its document to just under 16 MiB.
const RecordingState& largestState()
{
    // The state is first written without padding to learn its bare size, then the room left is
    // shared among the lanes. The division rounds down, which keeps the document within the limit:
    // with a bare size of 6,000,000 bytes, 10,777,216 remain, giving 657 per lane and 12,928
    // unused. The bare size must stay below the limit, or the unsigned subtraction wraps.
    static const RecordingState state = [] {
        const std::size_t bare = writeRecordingStateDocument(fixtures::makeLargeRecordingState(0)).size();
        const std::size_t lanes = 16'384;
        return fixtures::makeLargeRecordingState((recordingStateDocumentByteLimit - bare) / lanes);
    }();
    return state;
}

const std::string& largestDocument()
{
    // Built from the cached state on the first call; callers fetch it before their loop so that
    // this work is not timed.
    static const std::string text = writeRecordingStateDocument(largestState());
    return text;
}

void BM_ParseRecordingJson(benchmark::State& run)
{
    const std::string& text = largestDocument();
    for (auto _ : run)
        benchmark::DoNotOptimize(parseRecordingJsonDocument(text, recordingStateDocumentByteLimit));
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * text.size()));
    run.counters["documentBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseRecordingJson)->Unit(benchmark::kMillisecond);

void BM_WriteRecordingJson(benchmark::State& run)
{
    // Parsing once up front leaves only the writer in the loop.
    const RecordingJsonValue tree = parseRecordingJsonDocument(largestDocument(), recordingStateDocumentByteLimit);
    for (auto _ : run)
        benchmark::DoNotOptimize(writeRecordingJsonDocument(tree, recordingStateDocumentByteLimit));
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * largestDocument().size()));
}
BENCHMARK(BM_WriteRecordingJson)->Unit(benchmark::kMillisecond);

void BM_ReadRecordingStateDocument(benchmark::State& run)
{
    const std::string& text = largestDocument();
    for (auto _ : run)
        benchmark::DoNotOptimize(readRecordingStateDocument(text));
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordingStateDocument)->Unit(benchmark::kMillisecond);

void BM_WriteRecordingStateDocument(benchmark::State& run)
{
    const RecordingState& state = largestState();
    for (auto _ : run)
        benchmark::DoNotOptimize(writeRecordingStateDocument(state));
    // When this benchmark runs alone, this call is what first builds the cached document, but the
    // loop has ended by then and the timing is unaffected.
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * largestDocument().size()));
}
BENCHMARK(BM_WriteRecordingStateDocument)->Unit(benchmark::kMillisecond);
} // namespace
