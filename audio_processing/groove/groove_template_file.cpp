/*
 * Converts a groove to text and back. Reading goes through one Tokens cursor that each call moves
 * forward, so the order of the calls is the file format, and writeGrooveTemplate has to emit the
 * same order. Syntax is checked while reading; the musical rules are left to
 * GrooveTemplate::validate, which runs after parsing and before writing.
 */
#include "audio_processing/groove/groove_template_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace velmora {

namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

bool isSpace(char c)
{
    // A fixed set, independent of the locale. The bytes of multi-byte UTF-8 characters never
    // match, so they cannot split a word.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whitespace-separated tokens; line breaks carry no meaning.
class Tokens {
public:
    // Holds only a view, as do the words it returns, so the text must outlive both.
    explicit Tokens(std::string_view text) : text(text) {}

    std::optional<std::string_view> word()
    {
        skipSpace();
        const std::size_t first = at;
        while (at < text.size() && !isSpace(text[at]))
            ++at;
        if (at == first)
            return std::nullopt;
        return text.substr(first, at - first);
    }

    // A quoted string (a backslash takes the next character literally) or a
    // plain word.
    std::optional<std::string> name()
    {
        skipSpace();
        if (at >= text.size() || text[at] != '"') {
            const auto plain = word();
            return plain ? std::optional<std::string>(std::string(*plain)) : std::nullopt;
        }
        std::string value;
        for (++at; at < text.size(); ++at) {
            if (text[at] == '"') {
                ++at;
                return value;
            }
            // Steps over the backslash so that an escaped quote does not end the name. Text that
            // stops here or before the closing quote yields no name.
            if (text[at] == '\\' && ++at >= text.size())
                break;
            value.push_back(text[at]);
        }
        return std::nullopt;
    }

    template <class Number>
    std::optional<Number> number()
    {
        const auto token = word();
        if (!token)
            return std::nullopt;
        Number value{};
        const char* first = token->data();
        const char* end = first + token->size();
        // A plus sign reads as a stream would read it.
        if (end - first > 1 && *first == '+' && first[1] != '-')
            ++first;
        const auto [stop, error] = std::from_chars(first, end, value);
        // The whole token must be used up: "12x" is refused, and so is "12.0" for an integer.
        // Values out of range for the type set an error.
        if (error != std::errc() || stop != end)
            return std::nullopt;
        // A C-locale stream reads no infinity or NaN, so neither is a number here.
        if constexpr (std::is_floating_point_v<Number>)
            if (!std::isfinite(value))
                return std::nullopt;
        return value;
    }

    bool atEnd()
    {
        skipSpace();
        return at == text.size();
    }

private:
    void skipSpace()
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    std::string_view text;
    std::size_t at = 0;
};

void appendNumber(std::string& out, double value)
{
    // Locale-free, the same form as printf's %.17g.
    char buffer[64];
    // The longest result, with sign, point, 17 digits and exponent, is far below 64 characters, so
    // the error code needs no test.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, result.ptr);
}

} // namespace

GrooveTemplate readGrooveTemplate(std::string_view text)
{
    if (text.size() > grooveTemplateTextLimit || text.find('\0') != std::string_view::npos)
        refuse("The groove template is oversized or contains NUL bytes.");
    Tokens tokens(text);
    const auto magic = tokens.word();
    const auto version = tokens.number<std::int32_t>();
    if (!magic || *magic != "VELMORA_GROOVE" || !version || *version != 1)
        refuse("This is not a supported Velmora groove template.");

    GrooveTemplate groove;
    const auto name = tokens.name();
    // Each value is read only if the one before it succeeded, so a present count proves that name,
    // cycle and grid are present too.
    const auto cycle = name ? tokens.number<std::int64_t>() : std::nullopt;
    const auto grid = cycle ? tokens.number<std::int64_t>() : std::nullopt;
    const auto count = grid ? tokens.number<std::uint64_t>() : std::nullopt;
    // Bounding the count before the assign keeps a short text from asking for a huge allocation.
    if (!count || *count < 1 || *count > 1024)
        refuse("The groove template has an invalid header.");
    groove.name = *name;
    groove.cycle = *cycle;
    groove.grid = *grid;
    groove.steps.assign(static_cast<std::size_t>(*count), GrooveStep{});
    for (GrooveStep& step : groove.steps) {
        const auto offset = tokens.number<double>();
        const auto velocity = offset ? tokens.number<double>() : std::nullopt;
        const auto timing = velocity ? tokens.number<std::int32_t>() : std::nullopt;
        const auto accent = timing ? tokens.number<std::int32_t>() : std::nullopt;
        if (!accent || (*timing != 0 && *timing != 1) || (*accent != 0 && *accent != 1))
            refuse("The groove template contains an invalid step.");
        step = GrooveStep{*offset, *velocity, *timing == 1, *accent == 1};
    }
    // Also catches a file with more steps than its count announces.
    if (!tokens.atEnd())
        refuse("The groove template contains unexpected trailing data.");
    // Compares the count with cycle / grid: a header of 3840 240 8 parses with eight steps but is
    // refused here, as 16 are needed.
    groove.validate();
    return groove;
}

std::string writeGrooveTemplate(const GrooveTemplate& groove)
{
    // Must come first: it rules out line breaks in the name and non-finite numbers, which
    // readGrooveTemplate would refuse.
    groove.validate();
    std::string out = "VELMORA_GROOVE 1\n\"";
    for (const char c : groove.name) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out += "\"\n" + std::to_string(groove.cycle) + ' ' + std::to_string(groove.grid) + ' '
        + std::to_string(groove.steps.size()) + '\n';
    for (const GrooveStep& step : groove.steps) {
        appendNumber(out, step.offset);
        out.push_back(' ');
        appendNumber(out, step.velocity);
        out += step.hasTiming ? " 1 " : " 0 ";
        out += step.hasVelocity ? "1\n" : "0\n";
    }
    // The reader applies the same limit, so no text is returned that it would reject for its size.
    if (out.size() > grooveTemplateTextLimit)
        refuse("The groove template exceeds 64 KiB.");
    return out;
}

} // namespace velmora
