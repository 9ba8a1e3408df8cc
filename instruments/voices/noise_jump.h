#pragma once

// The built-in voices' noise generator (advanceNoise) moved many steps at
// once. Each xorshift step is linear over the state's bits, so any number of
// steps is one bit matrix; the matrices of 1, 2, 4, ... 256 steps are kept as
// tables of their images of each 4-bit group of the state, and a jump applies
// one table per set bit of the step count. Exactly the state `steps` calls of
// advanceNoise would leave. Realtime-safe: constant tables, no allocation.

#include "instruments/voices/instrument_voice.h"

#include <array>
#include <cstdint>

namespace velmora {
namespace noise_jump_detail {

inline constexpr int powers = 9; // 1 to 256 steps

using Table = std::array<std::array<std::uint32_t, 16>, 8>; // [nibble][value]

constexpr std::array<Table, powers> makeTables()
{
    std::array<Table, powers> tables{};
    for (int k = 0; k < powers; ++k) {
        std::array<std::uint32_t, 32> columns{};
        for (int bit = 0; bit < 32; ++bit) {
            std::uint32_t state = 1u << bit;
            for (int step = 0; step < (1 << k); ++step)
                advanceNoise(state);
            columns[static_cast<std::size_t>(bit)] = state;
        }
        for (int nibble = 0; nibble < 8; ++nibble)
            for (std::uint32_t value = 0; value < 16; ++value) {
                std::uint32_t image = 0;
                for (int b = 0; b < 4; ++b)
                    if ((value >> b) & 1u)
                        image ^= columns[static_cast<std::size_t>(nibble * 4 + b)];
                tables[static_cast<std::size_t>(k)][static_cast<std::size_t>(nibble)][value] = image;
            }
    }
    return tables;
}

inline constexpr std::array<Table, powers> tables = makeTables();

} // namespace noise_jump_detail

// advanceNoise `steps` times (0-511).
inline void advanceNoiseBy(std::uint32_t& state, int steps) noexcept
{
    using namespace noise_jump_detail;
    for (int k = 0; k < powers; ++k) {
        if (((steps >> k) & 1) == 0)
            continue;
        const Table& table = tables[static_cast<std::size_t>(k)];
        std::uint32_t image = 0;
        for (int nibble = 0; nibble < 8; ++nibble)
            image ^= table[static_cast<std::size_t>(nibble)][(state >> (4 * nibble)) & 15u];
        state = image;
    }
}

} // namespace velmora
