/*
 * Builds the linked compressor that boosts a stock limiter's input, places it in a channel's
 * effect list, and renews the links after a list is copied. The preset builder writes the
 * description text, the insert builder adds the link attribute to it, and the add function checks
 * the list before inserting the result. The link is a slot id inside XML, so copied slots with new
 * ids need the relinking pass.
 */
#include "plugins/limiter_input_gain.h"

#include "plugins/plugin_identity.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace velmora {

namespace {

// Spelled-out ASCII ranges keep the result independent of the locale, and the accepted characters
// can go into an XML attribute unescaped.
bool isParameterId(const std::string& id)
{
    if (id.empty())
        return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
            return false;
    return true;
}

// The description with "limiterInputGainFor" set, in the framework's default
// XML text form; empty when the description is not XML.
std::string withLink(const std::string& description, const std::string& limiterId)
{
    auto root = juce::parseXML(juce::String::fromUTF8(description.c_str()));
    if (root == nullptr)
        return {};
    // Replaces an earlier link if there is one, which relinking relies on; the XML writer also
    // escapes the id.
    root->setAttribute("limiterInputGainFor", juce::String::fromUTF8(limiterId.c_str()));
    return root->toString().toStdString();
}

bool carriesAnyLink(const PluginState& slot)
{
    if (slot.format != "Velmora" || slot.identifier != "velmora.stock.compressor")
        return false;
    const auto root = juce::parseXML(juce::String::fromUTF8(slot.descriptionXml.c_str()));
    // The link's target is not looked at, so a compressor linked to some other limiter counts too.
    return root != nullptr && root->hasAttribute("limiterInputGainFor");
}

// Must run before relinking: slot ids may differ between a track and its copy, but the link text
// inside descriptionXml still has to match.
bool sameApartFromId(const PluginState& a, const PluginState& b)
{
    return a.name == b.name && a.format == b.format && a.identifier == b.identifier
        && a.descriptionXml == b.descriptionXml && a.state == b.state && a.bypassed == b.bypassed
        && a.instrument == b.instrument;
}

} // namespace

PluginState stockEffectPresetText(const std::string& kind, const std::map<std::string, double>& initialValues)
{
    auto slot = makeStockEffectSlot(kind); // refuses a kind it does not know first
    for (const auto& [id, value] : initialValues)
        if (!isParameterId(id) || !std::isfinite(value))
            throw std::invalid_argument("Invalid stock effect initial parameter.");
    // Ids and kinds need no escaping: both are plain ASCII names checked above.
    std::string text = "<VELMORA soundVersion=\"2\" effect=\"" + kind + "\">";
    for (const auto& [id, value] : initialValues) {
        // Six decimals after a "." whatever the process locale says, as "%f" in the C locale.
        char digits[400];
        // The largest finite double has 309 digits before the point, so sign, point and decimals
        // make 317 characters: the buffer suffices and the error code goes unread. A value of 1.0
        // becomes 1.000000.
        const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
        text += "<PARAM id=\"" + id + "\" value=\"" + std::string(digits, written.ptr) + "\"/>";
    }
    text += "</VELMORA>";
    slot.descriptionXml = std::move(text);
    return slot;
}

PluginState makeLimiterInputGainInsert(const PluginState& limiter, float gainDb)
{
    if (!limiter.isStockLimiter() || limiter.id.empty() || !std::isfinite(gainDb) || gainDb < 0.0f
        || gainDb > limiterInputGainMaxDb)
        throw std::invalid_argument("Choose a stock limiter and input gain from 0 to 24 dB.");
    auto insert = stockEffectPresetText("compressor", {{"ratio", 1.0}, {"makeup", gainDb}, {"mix", 1.0}});
    insert.name = "Limiter input gain";
    insert.descriptionXml = withLink(insert.descriptionXml, limiter.id);
    return insert;
}

std::string addLimiterInputGain(std::vector<PluginState>& effects, const std::string& limiterId)
{
    std::size_t at = 0;
    while (at < effects.size() && effects[at].id != limiterId)
        ++at;
    // The end test comes first because the later ones index the list.
    if (at == effects.size() || !effects[at].isStockLimiter() || effects[at].bypassed)
        throw std::runtime_error("The limiter changed or is bypassed. Open an active stock limiter first.");
    for (const auto& slot : effects)
        if (slot.isLinkedInputGainFor(limiterId))
            throw std::runtime_error("This limiter already has an input gain insert. Place it directly before the "
                                     "limiter and keep its Ratio at 1:1.");
    if (at > 0 && carriesAnyLink(effects[at - 1]))
        throw std::runtime_error("An input gain insert is already directly before this limiter. Adjust that insert "
                                 "in the mixer; a second boost was not added.");
    // Seven inserts still pass and become eight.
    if (effects.size() >= limiterInputGainInsertLimit)
        throw std::runtime_error("This channel already has eight inserts. Remove an unused insert before adding "
                                 "limiter input gain.");
    auto insert = makeLimiterInputGainInsert(effects[at], 0.0f);
    auto id = insert.id;
    // With the limiter at index 2, the insert takes index 2 and the limiter moves to 3.
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(insert));
    return id;
}

void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy)
{
    if (source.size() != copy.size())
        return;
    // All pairs are compared before the first write, so a mismatch in the last slot still leaves
    // the copy untouched.
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!sameApartFromId(source[i], copy[i]))
            return;
    // Links are read from source, whose ids they name, and position carries them over: if source
    // slot 0 names the limiter in source slot 1, copy slot 0 is made to name the id of copy slot
    // 1.
    for (std::size_t j = 0; j < source.size(); ++j)
        for (std::size_t k = 0; k < source.size(); ++k)
            if (source[k].isStockLimiter() && !copy[k].id.empty() && source[j].isLinkedInputGainFor(source[k].id)) {
                if (auto relinked = withLink(copy[j].descriptionXml, copy[k].id); !relinked.empty())
                    copy[j].descriptionXml = std::move(relinked);
                break;
            }
}

} // namespace velmora
