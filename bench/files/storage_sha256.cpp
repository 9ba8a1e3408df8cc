// SHA-256 throughput of the media checksum, in pieces as the media writer feeds it.
#include "platform/text/sha256.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Hashes the same 64 MiB total per iteration for each piece size, so the results differ only in
// how the input is divided.
void sha256Throughput(benchmark::State& state)
{
    const auto pieceBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t totalBytes = 64 * 1048576;
    std::vector<unsigned char> piece(pieceBytes);
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<unsigned char>(i * 131 + 7);
    for (auto _ : state) {
        velmora::Sha256Context context;
        // The total must be a multiple of the piece size, or the last add would pass it and the
        // reported bytes would be too low. Here 4096 gives 16,384 adds and 1,048,576 gives 64.
        for (std::size_t done = 0; done < totalBytes; done += pieceBytes)
            context.add(piece.data(), piece.size());
        benchmark::DoNotOptimize(context.finishHex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(totalBytes));
}

BENCHMARK(sha256Throughput)->Arg(4096)->Arg(524288)->Arg(1048576)->Unit(benchmark::kMillisecond);

} // namespace
