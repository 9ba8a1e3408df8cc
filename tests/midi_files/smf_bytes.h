/*
 * Events are appended to a SmfTrack through chained calls, and smfFile puts the tracks' bytes into
 * MTrk chunks behind an MThd header. Chunk lengths come from the bytes really appended, but event
 * bytes go in unchecked, so damage stays where a test put it. The end-of-track event is not added
 * by smfChunk; a test calls end() or leaves it out on purpose.
 */
#pragma once

// Builds Standard MIDI File bytes by hand, so a test can make exactly the damaged
// or unusual structure it needs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora::tests {

struct SmfTrack {
    std::string bytes;

    SmfTrack& raw(std::initializer_list<int> values)
    {
        for (int value : values)
            bytes.push_back(static_cast<char>(value));
        return *this;
    }
    SmfTrack& delta(std::uint32_t ticks)
    {
        // Seven bits a byte, lowest group last, with the high bit set on the bytes before it: 960
        // becomes 0x87 0x40. Zero skips the loop and still gives one byte.
        std::string encoded(1, static_cast<char>(ticks & 0x7F));
        while ((ticks >>= 7) != 0)
            encoded.insert(encoded.begin(), static_cast<char>((ticks & 0x7F) | 0x80));
        bytes += encoded;
        return *this;
    }
    SmfTrack& event(std::uint32_t ticks, std::initializer_list<int> values) { return delta(ticks).raw(values); }
    SmfTrack& meta(std::uint32_t ticks, int type, const std::string& data)
    {
        delta(ticks).raw({0xFF, type});
        // The length uses the same encoding as a delta, so data past 127 bytes still gets a
        // correct length.
        std::uint32_t length = static_cast<std::uint32_t>(data.size());
        std::string encoded(1, static_cast<char>(length & 0x7F));
        while ((length >>= 7) != 0)
            encoded.insert(encoded.begin(), static_cast<char>((length & 0x7F) | 0x80));
        bytes += encoded + data;
        return *this;
    }
    SmfTrack& end(std::uint32_t ticks = 0) { return event(ticks, {0xFF, 0x2F, 0x00}); }
};

inline std::string be32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string be16(std::uint32_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string smfHeader(int format, int tracks, int division)
{
    return "MThd" + be32(6) + be16(format) + be16(tracks) + be16(division);
}

inline std::string smfChunk(const SmfTrack& track)
{
    return "MTrk" + be32(static_cast<std::uint32_t>(track.bytes.size())) + track.bytes;
}

inline std::string smfFile(int format, int division, const std::vector<SmfTrack>& tracks)
{
    std::string file = smfHeader(format, static_cast<int>(tracks.size()), division);
    for (const SmfTrack& track : tracks)
        file += smfChunk(track);
    return file;
}

// One note on channel 1 at tick 0, so a file has a kept track.
inline SmfTrack noteTrack()
{
    SmfTrack track;
    track.event(0, {0x90, 60, 100}).event(480, {0x80, 60, 0}).end();
    return track;
}

} // namespace velmora::tests
