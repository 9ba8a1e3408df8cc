// The project text fuzzer starts from the seeds in tests/fuzz/corpus/project_text.
// Seeds the reader refuses start it below the coverage the test songs reach, so
// every seed must open. VELMORA_WRITE_FUZZ_SEEDS=1 writes them afresh from the
// current test songs first (then commit the corpus):
//
//   VELMORA_WRITE_FUZZ_SEEDS=1 build/velmora_tests_project_format --gtest_filter='FuzzSeeds.*'

#include "project_format/project_text.h"

#include "tests/project_format/project_text_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora {
namespace {
namespace fs = std::filesystem;

const fs::path corpus = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "project_text";

void writeSeed(const std::string& name, const std::string& text)
{
    std::ofstream(corpus / name, std::ios::binary | std::ios::trunc) << text;
}

void writeSeeds()
{
    // The rich song with the smallest audio (96 frames), in both text versions.
    writeSeed("rich_v14.vlm", tests::projectText(tests::richSong(96), 14));
    writeSeed("rich_v13.vlm", tests::projectText(tests::richSong(96), 13));
    writeSeed("minimal.vlm", tests::projectText(tests::minimalSong(), 14));
    for (int seed = 1; seed <= 4; ++seed)
        writeSeed("random_" + std::to_string(seed) + ".vlm", tests::projectText(tests::randomSong(seed), 14));
}

TEST(FuzzSeeds, EveryProjectTextSeedOpens)
{
    if (const char* write = std::getenv("VELMORA_WRITE_FUZZ_SEEDS"); write != nullptr && std::string(write) == "1")
        writeSeeds();
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(tests::failureOf([&] { readProjectText(text, {}); }), "") << entry.path().filename();
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}
} // namespace
} // namespace velmora
