#pragma once

// The part of libFuzzer's FuzzedDataProvider that our fuzz targets use, for
// replay builds whose compiler ships no libFuzzer headers (g++). It reads the
// bytes the same way (integers from the end, strings from the front), so a
// seed steers a target alike in both builds. Clang builds use clang's own.

#include <array>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>

class FuzzedDataProvider {
public:
    FuzzedDataProvider(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}

    template <typename T>
    T ConsumeIntegral()
    {
        return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    template <typename T>
    T ConsumeIntegralInRange(T min, T max)
    {
        static_assert(std::is_integral_v<T>, "An integral type is required.");
        if (min > max)
            std::abort();
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        std::uint64_t result = 0;
        std::size_t offset = 0;
        while (offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && remaining_ != 0) {
            --remaining_;
            result = (result << CHAR_BIT) | data_[remaining_];
            offset += CHAR_BIT;
        }
        if (range != std::numeric_limits<std::uint64_t>::max())
            result = result % (range + 1);
        return static_cast<T>(static_cast<std::uint64_t>(min) + result);
    }

    bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) == 1; }

    template <typename T, std::size_t size>
    T PickValueInArray(const T (&array)[size])
    {
        return array[ConsumeIntegralInRange<std::size_t>(0, size - 1)];
    }

    template <typename T, std::size_t size>
    T PickValueInArray(const std::array<T, size>& array)
    {
        return array[ConsumeIntegralInRange<std::size_t>(0, size - 1)];
    }

    template <typename T>
    T PickValueInArray(std::initializer_list<const T> list)
    {
        return *(list.begin() + ConsumeIntegralInRange<std::size_t>(0, list.size() - 1));
    }

    // Up to maxLength characters; a single backslash ends the string, two
    // stand for one.
    std::string ConsumeRandomLengthString(std::size_t maxLength)
    {
        std::string result;
        for (std::size_t i = 0; i < maxLength && remaining_ != 0; ++i) {
            char next = static_cast<char>(data_[0]);
            advance(1);
            if (next == '\\' && remaining_ != 0) {
                next = static_cast<char>(data_[0]);
                advance(1);
                if (next != '\\')
                    break;
            }
            result += next;
        }
        result.shrink_to_fit();
        return result;
    }

    std::size_t remaining_bytes() const { return remaining_; }

private:
    void advance(std::size_t count)
    {
        data_ += count;
        remaining_ -= count;
    }

    const std::uint8_t* data_;
    std::size_t remaining_;
};
