/*
 * Turns a saved slot into a processor in layers, each able to override the one before: constructor
 * defaults, preset values, the first-generation character rule, the slot's own parameters and
 * finally the wet flag. Every layer but the last goes through applyFactoryParameters, which checks
 * ids and ranges. Any refusal is thrown as an exception, and the unique_ptr holding the processor
 * frees it on the way out. Sound Lab slots leave early and take their sound from a patch instead.
 */
#include "instruments/builtin_processor_factory.h"

#include "instruments/sound_lab/sound_lab_processor.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sound_lab/sound_lab_state_text.h"
#include "instruments/stock_processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Being noreturn, it ends the caller's path, so the code after a failed check may rely on that
// check without an else.
[[noreturn]] void refuse(const std::string& message)
{
    throw std::invalid_argument(message);
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string lastSegment(const std::string& identity)
{
    return identity.substr(identity.rfind('.') + 1);
}

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// A decimal number (optional sign, digits with an optional fraction, optional
// exponent, surrounding blanks allowed); anything else reads as not-a-number so
// that a mistyped value is refused instead of silently becoming 0.
double readDecimal(const juce::String& text)
{
    const juce::String trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (isDigit(*p))
        ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (isDigit(*p))
            ++p, ++digits;
    }
    // An exponent needs at least one digit of its own: "2e3" reads as 2000, while "2e" is refused.
    if (digits > 0 && (*p == 'e' || *p == 'E')) {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!isDigit(*p))
            return std::numeric_limits<double>::quiet_NaN();
        while (isDigit(*p))
            ++p;
    }
    // Both "." and an empty text end with no digits, and "12abc" leaves characters unread, so all
    // three become not-a-number. "5." and ".5" pass.
    if (digits == 0 || !p.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    return trimmed.getDoubleValue();
}

bool readsTrue(const juce::String& text)
{
    // Only the first character decides, so "true", "Yes" and "1" count as true. An empty text
    // yields the terminating zero here and reads as false.
    const auto first = text[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

const char* defaultInstrumentPreset(const std::string& kind)
{
    if (kind == "polysynth")
        return "polysynth-2";
    if (kind == "fmkeys")
        return "fmkeys-1";
    return "drumsynth-1";
}

} // namespace

std::unique_ptr<juce::AudioPluginInstance> createStockProcessor(const std::string& kind)
{
    return std::make_unique<StockProcessor>(kind);
}

std::unique_ptr<juce::AudioPluginInstance> createSoundLabProcessor(const PluginState& state)
{
    auto processor = std::make_unique<AISynthProcessor>();
    processor->applyPatch(readSoundLabState(state));
    return processor;
}

void applyFactoryParameters(juce::AudioProcessor& processor, const ParameterValueMap& values)
{
    // Everything is looked up and converted into this list before the first setter runs, so a bad
    // entry late in the map cannot leave the processor half changed.
    std::vector<std::pair<juce::AudioParameterFloat*, float>> resolved;
    resolved.reserve(values.size());
    for (const auto& [id, value] : values) {
        juce::AudioParameterFloat* target = nullptr;
        for (auto* parameter : processor.getParameters()) {
            auto* candidate = dynamic_cast<juce::AudioParameterFloat*>(parameter);
            if (candidate != nullptr && candidate->getParameterID().toStdString() == id) {
                target = candidate;
                break;
            }
        }
        if (target == nullptr)
            refuse("Unresolved factory parameter: " + id);
        const auto& range = target->getNormalisableRange();
        // Both ends of the range are allowed. The finite test is needed because comparisons with
        // not-a-number are false and would let it through.
        if (!std::isfinite(value) || value < range.start || value > range.end)
            refuse("Invalid factory parameter: " + id);
        // The notifying setter expects 0 to 1, not the real value: on a linear range from -24 to
        // 24, 12 becomes 0.75.
        resolved.emplace_back(target, target->convertTo0to1(value));
    }
    for (const auto& [parameter, normalised] : resolved)
        parameter->setValueNotifyingHost(normalised);
}

std::unique_ptr<juce::AudioPluginInstance> parseBuiltinIdentity(const PluginState& state)
{
    if (state.format != builtinFormatName)
        refuse("Invalid Velmora built-in identity.");
    // Must come before the general instrument branch, which would pass "aisynth" to
    // BuiltinInstrumentProcessor. The description text is not parsed for these slots.
    if (state.instrument && state.identifier == "velmora.instrument.aisynth")
        return createSoundLabProcessor(state);

    std::unique_ptr<juce::AudioPluginInstance> processor;
    if (state.instrument) {
        if (!startsWith(state.identifier, builtinInstrumentPrefix))
            refuse("Invalid Velmora instrument/effect identity.");
        processor = std::make_unique<BuiltinInstrumentProcessor>(
            state.identifier.substr(std::char_traits<char>::length(builtinInstrumentPrefix)));
    } else {
        if (!startsWith(state.identifier, builtinEffectPrefix))
            refuse("Invalid Velmora instrument/effect identity.");
        processor = createStockProcessor(state.identifier.substr(std::char_traits<char>::length(builtinEffectPrefix)));
    }

    const std::unique_ptr<juce::XmlElement> root = juce::XmlDocument::parse(
        juce::String::fromUTF8(state.descriptionXml.data(), static_cast<int>(state.descriptionXml.size())));
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("VELMORA"))
        refuse("Invalid Velmora built-in description.");

    const std::string segment = lastSegment(state.identifier);
    const char* kindAttribute = state.instrument ? "instrument" : "effect";
    // The description has to name the same kind as the identifier: "velmora.stock.delay" needs
    // effect="delay". This catches a description paired with the wrong slot.
    if (root->getStringAttribute(kindAttribute).toStdString() != segment)
        refuse("Mismatched Velmora built-in description.");

    // A description without the attribute counts as first generation, which selects the legacy
    // preset values below and sets "character" to 0.
    const int soundVersion = root->getIntAttribute("soundVersion", 1);
    const std::string preset = root->getStringAttribute("preset").toStdString();
    if (!preset.empty()) {
        const FactoryPreset& entry = findFactoryPreset(preset);
        if (entry.kind != segment)
            refuse("Mismatched factory preset identity.");
        applyFactoryParameters(*processor,
                               soundVersion < 2 ? legacyFactoryPresetValues(preset) : factoryPresetValues(preset));
    } else if (state.instrument && soundVersion >= 2) {
        applyFactoryParameters(*processor, factoryPresetValues(defaultInstrumentPreset(segment)));
    }
    // Runs after the preset so that it replaces any "character" the preset set, and before the
    // slot's own parameters so that they can still change it.
    if (soundVersion < 2)
        applyFactoryParameters(*processor, {{"character", 0.0f}});

    ParameterValueMap initial;
    for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
        if (child->isTextElement() || !child->getTagName().equalsIgnoreCase("PARAM"))
            refuse("Unknown Velmora initial parameter entry.");
        const std::string id = child->getStringAttribute("id").toStdString();
        // A missing or unreadable value is carried as not-a-number, and the range check in
        // applyFactoryParameters then refuses it by id.
        const double value = child->hasAttribute("value") ? readDecimal(child->getStringAttribute("value"))
                                                          : std::numeric_limits<double>::quiet_NaN();
        // emplace keeps the first entry and reports the clash, so a repeated id is refused rather
        // than one value silently winning.
        if (!initial.emplace(id, static_cast<float>(value)).second)
            refuse("Duplicate Velmora initial parameter.");
    }
    applyFactoryParameters(*processor, initial);

    if (!state.instrument && readsTrue(root->getStringAttribute("wet"))
        && (segment == "delay" || segment == "reverb")) {
        // Sets the third parameter to the top of its range, even over a value from the slot's own
        // list. The array returns null for an index past its end, hence the test.
        if (auto* mix = processor->getParameters()[2])
            mix->setValueNotifyingHost(1.0f);
    }
    return processor;
}

} // namespace velmora
