/*
 * Checks SHA-256 digests against fixed values, against the same data fed in pieces, and against
 * the system's sha256sum on a file. A context takes pieces of varying size, gives its digest once
 * and refuses further use. The last test computes a checksum from an exit handler in a child
 * process.
 */
#include "platform/text/sha256.h"
#include "tests/platform/platform_test_support.h"

#include <cstdlib>
#include <random>
#include <unistd.h>

namespace velmora {
namespace {

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    // The fixed seed gives the same data and piece sizes on every run.
    std::mt19937 random(7);
    std::string data(300000, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    Sha256Context context;
    for (std::size_t offset = 0; offset < data.size();) {
        // A piece has 1 to 70000 bytes, cut to what is left: never zero, so the loop always
        // advances.
        const std::size_t piece = std::min<std::size_t>(1 + random() % 70000, data.size() - offset);
        context.add(data.data() + offset, piece);
        offset += piece;
    }
    // An empty piece, even with a null pointer, must be accepted and leave the digest unchanged.
    context.add(nullptr, 0);
    const auto whole = sha256Hex(data);
    EXPECT_EQ(context.finishHex(), whole);
    EXPECT_EQ(whole.size(), 64u);
    EXPECT_EQ(whole.find_first_not_of("0123456789abcdef"), std::string::npos);

    // A finished context holds no hash any more.
    Sha256Digest digest{};
    // After the finish, update and finish return false, while add and finishHex throw.
    EXPECT_FALSE(context.update("x", 1));
    EXPECT_FALSE(context.finish(digest));
    EXPECT_THROW(context.add("x", 1), std::runtime_error);
    try {
        context.finishHex();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot finish project media checksum.");
    }
}

TEST(Sha256, EqualsTheSystemToolOnAFile)
{
    tests::ScratchFolder folder;
    // The 17 bytes past 5 MiB leave the last 64-byte block partly filled.
    std::string data(5 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    tests::writeWholeFile(folder / "data", data);
    EXPECT_EQ(sha256Hex(data), tests::systemSha256(folder / "data"));
}

// Run by exit after everything registered later, as a worker thread still finishing
// a recorded take's checksum is while the program ends.
void checksumWhileTheProgramEnds()
{
    // The child's status becomes 0 for the right digest, 3 for a wrong one and 4 for an exception,
    // replacing the 1 passed to exit.
    try {
        ::_exit(sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" ? 0 : 3);
    } catch (...) {
        ::_exit(4);
    }
}

TEST(Sha256, ChecksumsStillWorkWhileTheProgramEnds)
{
    // This style runs the test program afresh for the child, so checksums from earlier tests have
    // not already started the library there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(checksumWhileTheProgramEnds);
            sha256Hex("first use"); // the library starts after the handler above is registered
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace velmora
