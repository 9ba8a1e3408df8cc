#include "platform/text/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace velmora {

namespace {

EVP_MD_CTX* asContext(void* context) noexcept
{
    return static_cast<EVP_MD_CTX*>(context);
}

// Without this the library frees its state in an exit handler, while a worker
// thread (a take's disk writer, which nobody joins) may still be checksumming or
// ending, and that thread then crashes the program as it ends. The system reclaims
// the state anyway. It must be the library's first start in the process.
bool startCryptoLibrary() noexcept
{
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return started;
}

} // namespace

Sha256Context::Sha256Context()
{
    if (!startCryptoLibrary())
        throw std::runtime_error("Cannot initialize project media checksum.");
    auto* created = EVP_MD_CTX_new();
    if (created == nullptr)
        throw std::runtime_error("Cannot initialize project media checksum.");
    if (EVP_DigestInit_ex(created, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(created);
        throw std::runtime_error("Cannot initialize project media checksum.");
    }
    context = created;
}

Sha256Context::~Sha256Context()
{
    EVP_MD_CTX_free(asContext(context));
}

Sha256Context::Sha256Context(Sha256Context&& other) noexcept : context(other.context)
{
    other.context = nullptr;
}

Sha256Context& Sha256Context::operator=(Sha256Context&& other) noexcept
{
    if (this != &other) {
        EVP_MD_CTX_free(asContext(context));
        context = other.context;
        other.context = nullptr;
    }
    return *this;
}

bool Sha256Context::update(const void* data, std::size_t length) noexcept
{
    if (context == nullptr)
        return false;
    if (length == 0)
        return true;
    return EVP_DigestUpdate(asContext(context), data, length) == 1;
}

bool Sha256Context::finish(Sha256Digest& digest) noexcept
{
    if (context == nullptr)
        return false;
    unsigned int size = 0;
    const bool done = EVP_DigestFinal_ex(asContext(context), digest.data(), &size) == 1 && size == digest.size();
    // A finished context holds no hash any more.
    EVP_MD_CTX_free(asContext(context));
    context = nullptr;
    return done;
}

void Sha256Context::add(const void* data, std::size_t length)
{
    if (!update(data, length))
        throw std::runtime_error("Cannot checksum project media.");
}

std::string Sha256Context::finishHex()
{
    Sha256Digest digest{};
    if (!finish(digest))
        throw std::runtime_error("Cannot finish project media checksum.");
    return toLowerHex(digest);
}

std::string toLowerHex(const Sha256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return text;
}

std::string sha256Hex(const void* data, std::size_t length)
{
    Sha256Context context;
    context.add(data, length);
    return context.finishHex();
}

std::string sha256Hex(std::string_view bytes)
{
    return sha256Hex(bytes.data(), bytes.size());
}

} // namespace velmora
