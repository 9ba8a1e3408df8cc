/*
 * Checks how recording identities are made, recognised and handed out. Free functions generate a
 * UUID and test the form of UUID and digest texts, while RecordingIdentities draws from a
 * generator passed to it and refuses a text it has already seen. Identities of an existing state
 * have to be collected before the first fresh one is drawn, or a clash with them goes unnoticed.
 */
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

const std::string collision = "A fresh recording UUID is invalid or already used. The captured takes are retained.";

TEST(RecordingIdentities, GeneratedUuidsAreVersionFourLowercaseAndDistinctAcrossThreads)
{
    // One list per thread, so the two loops never touch the same vector and need no lock.
    std::vector<std::string> drawn[2];
    std::thread other([&] {
        for (int i = 0; i < 500; ++i)
            drawn[1].push_back(makeRecordingUuid());
    });
    for (int i = 0; i < 500; ++i)
        drawn[0].push_back(makeRecordingUuid());
    // The join must come before the lists are read, as the other thread may still be appending
    // until then.
    other.join();
    std::set<std::string> all;
    for (const auto& list : drawn)
        for (const std::string& uuid : list) {
            // Stops the test on a malformed text, which keeps the fixed indexes below within the
            // string. In the 8-4-4-4-12 layout, index 14 opens the third group and index 19 the
            // fourth.
            ASSERT_TRUE(isRecordingUuidText(uuid)) << uuid;
            EXPECT_EQ(uuid[14], '4') << uuid; // version nibble
            EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid; // variant bits 10
            all.insert(uuid);
        }
    EXPECT_EQ(all.size(), 1000u); // per-thread generators are seeded apart
}

TEST(RecordingIdentities, UuidAndDigestFormsAreCheckedExactly)
{
    struct Case {
        std::string text;
        bool uuid;
    };
    // The misplaced-dash row still has 36 characters, so a length check alone would pass it.
    const Case cases[] = {
        {"0f1e2d3c-4b5a-4968-8776-655443322110", true},
        {"00000000-0000-0000-0000-000000000000", false}, // no non-zero digit
        {"00000000-0000-0000-0000-000000000001", true},
        {"0F1E2D3C-4B5A-4968-8776-655443322110", false}, // uppercase
        {"0f1e2d3c4b5a-4968-8776-6554433221100", false}, // dash misplaced
        {"0f1e2d3c-4b5a-4968-8776-65544332211", false}, // 35 characters
        {"0f1e2d3c-4b5a-4968-8776-65544332211g", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRecordingUuidText(c.text), c.uuid) << c.text;
    EXPECT_TRUE(isSha256Text(std::string(64, 'a')));
    EXPECT_FALSE(isSha256Text(std::string(63, 'a')));
    EXPECT_FALSE(isSha256Text(std::string(64, 'A')));
    EXPECT_FALSE(isSha256Text(std::string(63, 'a') + "g"));
}

TEST(RecordingIdentities, ACollidingOrMalformedFreshIdentityIsRefusedNotRetried)
{
    const std::string taken = "11111111-2222-4333-8444-555555555555";
    RecordingState state;
    state.documentId = "aaaaaaaa-2222-4333-8444-555555555555";
    RecordingComp comp;
    comp.id = "bbbbbbbb-2222-4333-8444-555555555555";
    // The taken identity sits on a segment inside a comp, so the test passes only if collect goes
    // down to nested items.
    comp.segments.push_back({taken, 0, 10, std::nullopt, 0});
    state.comps.push_back(comp);

    int calls = 0;
    RecordingIdentities identities([&] {
        ++calls;
        return taken;
    });
    identities.collect(state);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { identities.fresh(); }), collision);
    // One call shows that the refusal came at once, without drawing again.
    EXPECT_EQ(calls, 1);

    // The same text twice within one publication is refused the second time.
    RecordingIdentities repeating([] { return std::string("cccccccc-2222-4333-8444-555555555555"); });
    EXPECT_EQ(repeating.fresh(), "cccccccc-2222-4333-8444-555555555555");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { repeating.fresh(); }), collision);

    // A malformed text gets the same message as a repeated one, so callers cannot tell the two
    // apart by it.
    RecordingIdentities malformed([] { return std::string("not-a-uuid"); });
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { malformed.fresh(); }), collision);
}

} // namespace
} // namespace velmora
