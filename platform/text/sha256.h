#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of data given in pieces, through OpenSSL's EVP interface.
// Construction throws std::runtime_error "Cannot initialize project media checksum."
class Sha256Context {
public:
    Sha256Context();
    ~Sha256Context();
    Sha256Context(Sha256Context&& other) noexcept;
    Sha256Context& operator=(Sha256Context&& other) noexcept;
    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;

    // Adds bytes; false when the hash failed (callers choose the message).
    bool update(const void* data, std::size_t length) noexcept;
    // Ends the hash; false when it failed. The context cannot be used afterwards.
    bool finish(Sha256Digest& digest) noexcept;

    // Throwing forms with the media messages: add throws std::runtime_error
    // "Cannot checksum project media.", finishHex "Cannot finish project media checksum.".
    void add(const void* data, std::size_t length);
    std::string finishHex();

private:
    void* context = nullptr; // EVP_MD_CTX
};

// 64 lowercase hexadecimal digits, each byte zero-padded.
std::string toLowerHex(const Sha256Digest& digest);

// SHA-256 of one buffer as lowercase hexadecimal text.
std::string sha256Hex(const void* data, std::size_t length);
std::string sha256Hex(std::string_view bytes);

} // namespace velmora
