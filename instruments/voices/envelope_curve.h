#pragma once

// The falling exponential of a studio envelope stage, kept by the instrument:
// every note's decay (or release) takes the same values exp(c n / length) for
// n = 0, 1, 2, ..., so the first of them are worked out once and read after.
// The table grows only by the next value a voice asks for (no burst of work
// when the length changes: it starts again empty). Its memory is allocated at
// construction; lookups on the audio thread do not allocate.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora {

class EnvelopeCurve {
public:
    static constexpr std::uint64_t capacity = 16384;

    EnvelopeCurve() : values(capacity) {}

    // std::exp(constant * n / length), the same bits as computing it here.
    [[gnu::always_inline]] double at(double constant, double length, std::uint64_t n) noexcept
    {
        if (!(length == keptLength && constant == keptConstant)) {
            keptLength = length;
            keptConstant = constant;
            filled = 0;
        }
        if (n < filled)
            return values[static_cast<std::size_t>(n)];
        const double value = std::exp(constant * static_cast<double>(n) / length);
        if (n == filled && n < capacity) {
            values[static_cast<std::size_t>(n)] = value;
            ++filled;
        }
        return value;
    }

    // Whether the kept values are those of this constant and length.
    bool keeps(double constant, double length) const noexcept
    {
        return length == keptLength && constant == keptConstant;
    }

    // Starts again empty for this constant and length, unless it keeps them already.
    void keep(double constant, double length) noexcept
    {
        if (!keeps(constant, length)) {
            keptLength = length;
            keptConstant = constant;
            filled = 0;
        }
    }

    // use(i, at(constant, length, from + i)) for i = 0 .. count - 1: the same
    // values and the same growth of the table, without the per-value checks.
    template <class Use>
    [[gnu::always_inline]] void read(double constant, double length, std::uint64_t from, std::uint64_t count,
                                     Use&& use) noexcept
    {
        if (!(length == keptLength && constant == keptConstant)) {
            keptLength = length;
            keptConstant = constant;
            filled = 0;
        }
        const std::uint64_t kept = from < filled ? std::min(filled - from, count) : 0;
        const double* const table = values.data() + from;
        for (std::uint64_t i = 0; i < kept; ++i)
            use(i, table[i]);
        for (std::uint64_t i = kept; i < count; ++i) {
            const std::uint64_t n = from + i;
            const double value = std::exp(constant * static_cast<double>(n) / length);
            if (n == filled && n < capacity) {
                values[static_cast<std::size_t>(n)] = value;
                ++filled;
            }
            use(i, value);
        }
    }

private:
    std::vector<double> values;
    double keptLength = -1.0;
    double keptConstant = 0.0;
    std::uint64_t filled = 0;
};

// The curves of one instrument's envelopes: the amplitude decay, the second
// envelope's decay, and the release both share.
struct EnvelopeCurves {
    EnvelopeCurve ampDecay;
    EnvelopeCurve modDecay;
    EnvelopeCurve release;
};

} // namespace velmora
