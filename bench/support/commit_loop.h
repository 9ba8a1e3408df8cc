#pragma once

// Times only DocumentSession::commit: each iteration's copy of the document is
// made and edited (by `edit(copy, step)`) outside the timing, as a caller
// prepares its edit off to the side.

#include <benchmark/benchmark.h>

#include <utility>

#include "document/document_session.h"
#include "model/song.h"

namespace velmora::bench {

template <typename Edit>
void timeCommitsOnly(benchmark::State& state, DocumentSession& session, Edit&& edit)
{
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Song copy = session.document();
        edit(copy, step++);
        const auto context = session.beginEdit();
        state.ResumeTiming();
        benchmark::DoNotOptimize(session.commit(std::move(copy), context, ""));
    }
}

} // namespace velmora::bench
