/*
 * Formats a parameter's value as text and reads typed text back into a value, taking the first
 * test that matches the parameter's id, name or range. The order of the tests therefore matters in
 * both directions. Both convert numbers without the user's locale, so the decimal separator stays
 * a point. Reading takes one leading number and then searches the whole text for the letters that
 * change its meaning.
 */
#include "instruments/editor/parameter_value_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace velmora {
namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

// Fixed notation with the given decimals, or the stream's general notation
// (six significant digits) when decimals is negative; never the user's locale.
std::string number(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (decimals >= 0) {
        out << std::fixed;
        out.precision(decimals);
    }
    out << value;
    return out.str();
}

bool isUnitRange(const ParameterTextInfo& parameter)
{
    return parameter.start == 0.0 && parameter.end == 1.0;
}

// The decimal number at the start of the text after blanks: sign, digits and an
// optional fraction; 0 when there is none.
double leadingNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    const auto begin = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
    }
    double value = 0.0;
    const auto digits = text.substr(begin, at - begin);
    if (digits.empty() || digits == ".")
        return 0.0;
    // The sign was consumed above because from_chars rejects a leading plus. If the number is out
    // of range, value keeps its 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    return negative ? -value : value;
}

} // namespace

std::string parameterValueText(const ParameterTextInfo& parameter, double x)
{
    const auto& name = parameter.name;
    const auto& id = parameter.id;
    // Stands before the (Hz) test, which would otherwise print a frequency for a filter that is
    // off.
    if (id == "sidechainHP" && x < 1.0)
        return "Off";
    if (contains(name, "(Hz)"))
        return x >= 1000.0 ? number(x / 1000.0, 2) + " kHz" : number(x, 1) + " Hz";
    if (contains(name, "(s)"))
        return x < 1.0 ? number(x * 1000.0, 1) + " ms" : number(x, 2) + " s";
    if (contains(name, "(ms)"))
        return number(x, 1) + " ms";
    if (contains(name, "(dB)"))
        return number(x, 1) + " dB";
    if (endsWith(id, "pan")) {
        if (std::abs(x) < 0.005)
            return "Center";
        // General notation drops trailing zeros, so -0.25 reads "25 L" and not "25.0 L".
        return number(std::abs(x) * 100.0, -1) + (x < 0.0 ? " L" : " R");
    }
    // The value is a linear factor: 0.5 reads "-6.0 dB". Zero and below have no logarithm.
    if (endsWith(id, "gain"))
        return x <= 0.0 ? "-inf dB" : number(20.0 * std::log10(x), 1) + " dB";
    if (id == "pulseWidth")
        return number(x * 100.0, 1) + " %";
    if (id == "detune")
        return number(x, 1) + " ct";
    if (endsWith(id, ".tune"))
        return (x > 0.0 ? "+" : "") + number(x, 1) + " st";
    if (id == "ratio")
        return number(x, 2) + " : 1";
    if (isUnitRange(parameter))
        return number(x * 100.0, 1) + " %";
    return parameter.interval >= 1.0 ? number(x, -1) : number(x, 2);
}

double parameterValueFromText(const ParameterTextInfo& parameter, std::string_view t)
{
    const double v = leadingNumber(t);
    const auto& id = parameter.id;
    // "-inf dB" holds no digits, so v is 0 and the power alone would return 1.0, which is full
    // level. "-6" gives about 0.501.
    if (endsWith(id, "gain"))
        return containsIgnoringCase(t, "inf") ? 0.0 : std::pow(10.0, v / 20.0);
    if (id == "pulseWidth")
        return v / 100.0;
    if (contains(parameter.name, "(Hz)") && containsIgnoringCase(t, "k"))
        return v * 1000.0;
    // "250 ms" gives 0.25, while a bare "250" is taken as 250 seconds.
    if (contains(parameter.name, "(s)") && containsIgnoringCase(t, "ms"))
        return v / 1000.0;
    if (endsWith(id, "pan")) {
        if (containsIgnoringCase(t, "center"))
            return 0.0;
        // The absolute value lets "25 L" and "-25 L" both mean -0.25. Without an L the typed sign
        // decides, so "-25" is left as well.
        return (containsIgnoringCase(t, "l") ? -std::abs(v) : v) / 100.0;
    }
    if (isUnitRange(parameter))
        return v / 100.0;
    return v;
}

} // namespace velmora
