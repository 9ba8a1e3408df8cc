// The envelope curves all instruments share: one table per curve, handed to
// another curve only once idle, and never to two threads at once.

#include "instruments/voices/shared_envelope_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace velmora {
namespace {

TEST(SharedEnvelopeCurves, OneTablePerCurveAndOnlyIdleTablesChangeCurve)
{
    SharedEnvelopeCurves set;
    std::set<EnvelopeCurve*> tables;
    for (int length = 1; length <= SharedEnvelopeCurves::tables; ++length) {
        EnvelopeCurve* table = set.find(-6.9, 1000.0 * length);
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->keeps(-6.9, 1000.0 * length));
        EXPECT_EQ(set.find(-6.9, 1000.0 * length), table) << "the same curve finds the same table";
        tables.insert(table);
    }
    EXPECT_EQ(tables.size(), static_cast<std::size_t>(SharedEnvelopeCurves::tables));
    // Every table was asked for just now: a ninth curve gets none.
    EXPECT_EQ(set.find(-11.5, 500.0), nullptr);
    // A table keeps its values for the readers that share it.
    EnvelopeCurve* first = set.find(-6.9, 1000.0);
    EXPECT_EQ(first->at(-6.9, 1000.0, 3), std::exp(-6.9 * 3.0 / 1000.0));
    // Once the others have gone unasked long enough, the ninth curve takes one of theirs.
    for (std::uint64_t k = 0; k < SharedEnvelopeCurves::idleLookups; ++k)
        ASSERT_EQ(set.find(-6.9, 1000.0), first);
    EnvelopeCurve* taken = set.find(-11.5, 500.0);
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, first) << "the table in use stays with its curve";
    EXPECT_TRUE(taken->keeps(-11.5, 500.0));
    EXPECT_EQ(taken->at(-11.5, 500.0, 7), std::exp(-11.5 * 7.0 / 500.0));
}

TEST(SharedEnvelopeCurves, WhileOneRendererHoldsTheSetOthersReadTheirOwn)
{
    EnvelopeCurve own;
    EnvelopeCurve* held = nullptr;
    {
        SharedEnvelopeCurvesHold first;
        // Other renders of this program may have asked for every table lately: ask until one idles.
        held = &own;
        for (std::uint64_t k = 0; k <= SharedEnvelopeCurves::idleLookups && held == &own; ++k)
            held = first.find(-6.9, 777.0, &own);
        EXPECT_NE(held, &own);
        EnvelopeCurve* other = &own;
        std::thread([&] {
            SharedEnvelopeCurvesHold second;
            other = second.find(-6.9, 777.0, &own);
        }).join();
        EXPECT_EQ(other, &own) << "another thread does not wait; it reads its own curve";
        EXPECT_EQ(first.find(-6.9, 777.0, nullptr), nullptr) << "without curves of its own a renderer has none";
    }
    SharedEnvelopeCurvesHold again;
    EXPECT_EQ(again.find(-6.9, 777.0, &own), held) << "released after use, and the table kept its curve";
}

} // namespace
} // namespace velmora
