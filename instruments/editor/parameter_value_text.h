#pragma once

// The texts a parameter control shows for a value ("1.50 kHz", "25 L",
// "-inf dB", "2.00 : 1") and the values it reads back from typed text. Pure
// functions of the parameter's name, id and range; any thread.

#include <string>
#include <string_view>

namespace velmora {

struct ParameterTextInfo {
    std::string name; // the parameter's name; a unit in brackets picks the format
    std::string id;
    double start = 0.0;
    double end = 1.0;
    double interval = 0.0;
};

std::string parameterValueText(const ParameterTextInfo& parameter, double value);
// The number at the start of the text (0 when there is none) in the parameter's
// units; the caller limits it to the range.
double parameterValueFromText(const ParameterTextInfo& parameter, std::string_view text);

} // namespace velmora
