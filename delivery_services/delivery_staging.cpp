/*
 * Recognizes what a killed delivery left behind by its name alone, without looking at the disk. A
 * name is tested as a plain staging first. If that fails, it is split at its last ".partial." into
 * a staging and an encoder suffix, and both halves must match completely.
 */
#include "delivery_services/delivery_staging.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view partial = ".partial";
constexpr std::size_t idLength = 32;

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isLowerHex(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool isNameCharacter(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "." + a name + "." + 32 lowercase hexadecimal digits + ".partial".
bool isStagingName(std::string_view name) noexcept
{
    // The shortest match has 43 characters: a dot, one name character, a dot, 32 digits and the 8
    // of the ending. Checking this first keeps the subtractions below from wrapping around.
    if (name.size() < 2 + 1 + idLength + partial.size() || name.front() != '.'
        || name.substr(name.size() - partial.size()) != partial)
        return false;
    const std::size_t idStart = name.size() - partial.size() - idLength;
    const std::string_view id = name.substr(idStart, idLength);
    return name[idStart - 1] == '.' && idStart - 1 > 1 && std::all_of(id.begin(), id.end(), isLowerHex);
}

// "<kind>-<process id>-XXXXXX": the rest of an encoder's hidden file after its target.
bool isEncoderSuffix(std::string_view rest) noexcept
{
    const std::size_t kindEnd = rest.find('-');
    if (kindEnd == std::string_view::npos || kindEnd == 0
        || !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(kindEnd),
                        [](char c) { return (c >= 'a' && c <= 'z') || isDigit(c); }))
        return false;
    const std::string_view writer = rest.substr(kindEnd + 1);
    const std::size_t pidEnd = writer.find('-');
    // A process id is written without leading zeros, so "12" passes and "012" does not.
    if (pidEnd == std::string_view::npos || pidEnd == 0 || writer.front() == '0'
        || !std::all_of(writer.begin(), writer.begin() + static_cast<std::ptrdiff_t>(pidEnd), isDigit))
        return false;
    const std::string_view random = writer.substr(pidEnd + 1);
    return random.size() == 6 && std::all_of(random.begin(), random.end(), isNameCharacter);
}

} // namespace

bool isAudioDeliveryLeftover(std::string_view name) noexcept
{
    if (isStagingName(name))
        return true;
    // "." + staging + "." + the encoder's suffix.
    const std::size_t end = name.rfind(".partial.");
    if (name.empty() || name.front() != '.' || end == std::string_view::npos)
        return false;
    // Index of the dot after the staging. The staging's own leading dot sits at index 1, behind
    // the one the encoder added.
    const std::size_t stagingEnd = end + partial.size();
    return isStagingName(name.substr(1, stagingEnd - 1)) && isEncoderSuffix(name.substr(stagingEnd + 1));
}

} // namespace velmora
