// Throughput of the project text's lexical layer on payload-sized fields: quoted
// texts, canonical Base64 checks and encoding, and counting a text's size.

#include "project_format/canonical_base64.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text_encoding.h"

#include <benchmark/benchmark.h>

#include <locale>
#include <ostream>
#include <sstream>
#include <string>

namespace {
using namespace velmora;

// Each benchmark builds its input before its loop and reports a byte rate, except the field count,
// which times a fixed batch of 100,000 records. The inputs are synthetic and the same in each run,
// so only the size argument changes the work.
std::string quotedPayload(std::size_t bytes)
{
    std::string text = "\"" + std::string(bytes, 'A') + "\"\n";
    text[bytes / 2] = '\\'; // one escape in the middle
    return text;
}

void readQuotedPayload(benchmark::State& state)
{
    const std::string text = quotedPayload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Reading uses the stream up, so each round needs a new one; copying the text into it is
        // part of the measured time.
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        std::string value;
        readQuotedText(in, value, text.size(), false);
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(readQuotedPayload)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void checkTextField(benchmark::State& state)
{
    std::string text;
    while (text.size() < 65536)
        text += "Verse \xC3\xA9\xE2\x82\xAC ";
    // One repetition is 12 bytes, so the loop stops at 65,544 and the cut to 65,520 leaves exactly
    // 5,460 whole repetitions. A cut inside a two- or three-byte character would leave invalid
    // UTF-8.
    text.resize(65536 - 16);
    for (auto _ : state)
        checkProjectTextField(text, projectTextFieldLimit);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(checkTextField);

void base64Check(benchmark::State& state)
{
    const std::string text = encodeBase64(std::string(static_cast<std::size_t>(state.range(0)), '\x5a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(canonicalBase64Size(text, static_cast<std::uint64_t>(state.range(0))));
    // The rate counts encoded characters, about 4/3 of the 16 MiB payload, while base64Encode
    // counts the raw bytes, so the two rates are not directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(base64Check)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void base64Encode(benchmark::State& state)
{
    const std::string bytes(static_cast<std::size_t>(state.range(0)), '\x5a');
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeBase64(bytes).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(base64Encode)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// What a commit's size proof costs per formatted field.
void countFields(benchmark::State& state)
{
    for (auto _ : state) {
        ProjectSizeBuffer buffer;
        std::ostream out(&buffer);
        // Without exceptions a failed stream would quietly skip the remaining writes, and the loop
        // would time almost nothing.
        out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        for (int note = 0; note < 100000; ++note) {
            writeRecordStart(out, "note");
            // Values run from 0 to 95,999,040, so the formatted number grows from one digit to
            // eight.
            writeIntegerField(out, note * 960);
            writeIntegerField(out, 960);
            writeFloatField(out, 0.75f);
            writeTextField(out, "note-identity");
        }
        benchmark::DoNotOptimize(buffer.byteCount());
    }
}
BENCHMARK(countFields)->Unit(benchmark::kMillisecond);
} // namespace
