/*
 * Builds the headers of stereo WAV, RF64 and AIFF files in memory from the rate and the final
 * frame count. Each make function appends its fields in file order through HeaderBuilder, which
 * advances the size of the FileHeader it fills. Since the sizes go in up front, the caller must
 * know the length before it writes the header. RIFF and RF64 numbers are little-endian and AIFF
 * numbers big-endian, while the four-letter tags are plain bytes.
 */
#include "delivery/render_file_headers.h"

#include <bit>
#include <cstring>

namespace velmora::render_sink_detail {
namespace {

// Appends without a bounds check: the 80-byte RF64 header fills the array exactly, so a longer
// header needs a larger FileHeader. It keeps a reference to the header, which must outlive it.
class HeaderBuilder {
public:
    explicit HeaderBuilder(FileHeader& header) : out(header) {}

    // A four-letter literal has five chars with its terminator, which is not copied.
    void text(const char (&tag)[5]) { bytes(tag, 4); }

    void le(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void be(std::uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void bytes(const void* data, std::size_t size)
    {
        std::memcpy(out.bytes.data() + out.size, data, size);
        out.size += size;
    }

private:
    void byte(std::uint8_t value) { out.bytes[out.size++] = value; }

    FileHeader& out;
};

// The 24 bytes of the "fmt " chunk, shared by RIFF and RF64.
void addFormatChunk(HeaderBuilder& builder, std::uint32_t sampleRate, WavEncoding encoding)
{
    const std::uint32_t bytesPerSample = wavBytesPerSample(encoding);
    // For 24-bit audio at 48,000 Hz a frame is 6 bytes, giving 288,000 bytes per second below.
    const std::uint32_t bytesPerFrame = bytesPerSample * 2;

    builder.text("fmt ");
    builder.le(16, 4);
    // Format code 3 is IEEE float and 1 is integer PCM.
    builder.le(encoding == wavFloat32 ? 3 : 1, 2);
    builder.le(2, 2);
    builder.le(sampleRate, 4);
    builder.le(static_cast<std::uint32_t>(sampleRate * bytesPerFrame), 4);
    builder.le(bytesPerFrame, 2);
    builder.le(8 * bytesPerSample, 2);
}

} // namespace

std::uint32_t wavBytesPerSample(WavEncoding encoding)
{
    switch (encoding) {
    case wavPcm16:
        return 2;
    case wavPcm24:
        return 3;
    case wavFloat32:
        return 4;
    default:
        return 0;
    }
}

FileHeader makeWavHeader(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount)
{
    // 16-bit stereo takes 4 bytes a frame, so 1,073,741,814 frames still get RIFF and one more
    // gets RF64.
    const std::uint64_t dataBytes = frameCount * wavBytesPerSample(encoding) * 2;
    return dataBytes <= largestRiffDataBytes ? makeRiffHeader(sampleRate, encoding, frameCount)
                                             : makeRf64Header(sampleRate, encoding, frameCount);
}

FileHeader makeRiffHeader(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount)
{
    FileHeader header;
    HeaderBuilder builder(header);
    const std::uint64_t dataBytes = frameCount * wavBytesPerSample(encoding) * 2;

    builder.text("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. At largestRiffDataBytes the sum
    // is exactly 0xFFFFFFFF.
    builder.le(dataBytes + 36, 4);
    builder.text("WAVE");
    addFormatChunk(builder, sampleRate, encoding);
    builder.text("data");
    builder.le(dataBytes, 4);
    return header;
}

FileHeader makeRf64Header(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount)
{
    FileHeader header;
    HeaderBuilder builder(header);
    const std::uint64_t dataBytes = frameCount * wavBytesPerSample(encoding) * 2;

    builder.text("RF64");
    // All ones tells a reader to take the size from ds64.
    builder.le(0xFFFFFFFFu, 4);
    builder.text("WAVE");
    builder.text("ds64");
    builder.le(28, 4);
    builder.le(dataBytes + 72, 8);
    builder.le(dataBytes, 8);
    builder.le(frameCount, 8);
    builder.le(0, 4);
    addFormatChunk(builder, sampleRate, encoding);
    builder.text("data");
    builder.le(0xFFFFFFFFu, 4);
    return header;
}

FileHeader makeAiffHeader(std::uint32_t sampleRate, std::uint64_t frameCount)
{
    FileHeader header;
    HeaderBuilder builder(header);
    const std::uint64_t dataBytes = frameCount * 6;
    const auto rate = aiffExtendedRate(sampleRate);

    builder.text("FORM");
    // 54 header bytes less the first 8. The 6-byte frame keeps the data size even, so no pad byte
    // is needed.
    builder.be(dataBytes + 46, 4);
    builder.text("AIFF");
    builder.text("COMM");
    builder.be(18, 4);
    builder.be(2, 2);
    builder.be(frameCount, 4);
    builder.be(24, 2);
    builder.bytes(rate.data(), rate.size());
    builder.text("SSND");
    // The chunk size also counts the two zero words, offset and block size, that precede the
    // samples.
    builder.be(dataBytes + 8, 4);
    builder.be(0, 4);
    builder.be(0, 4);
    return header;
}

std::array<std::uint8_t, 10> aiffExtendedRate(std::uint32_t sampleRate)
{
    std::array<std::uint8_t, 10> out{};
    // Zero has no leading bit, and the shift below would be by 64, which is undefined.
    if (sampleRate == 0)
        return out;

    // rate = m * 2^e with 0.5 <= m < 1: e is the rate's bit width, and the
    // mantissa (with its explicit integer bit) is the rate shifted to the top.
    const int exponent = std::bit_width(sampleRate);
    // 44,100 has 16 bits, so the field is 16,398 (0x400E) and the mantissa begins with 0xAC44.
    const std::uint16_t field = static_cast<std::uint16_t>(exponent + 16382);
    const std::uint64_t mantissa = static_cast<std::uint64_t>(sampleRate) << (64 - exponent);

    out[0] = static_cast<std::uint8_t>(field >> 8);
    out[1] = static_cast<std::uint8_t>(field);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
    return out;
}

} // namespace velmora::render_sink_detail
