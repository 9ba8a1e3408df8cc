/*
 * Gathers the text a component shows into one string, searches it for a fixed list of terms and
 * repeats this down the component tree. A parent is tested before its children, and the first hit
 * ends the walk by throwing.
 */
#include "selfchecks/workspace/product_name_rule.h"

#include <array>
#include <stdexcept>

namespace velmora::selfchecks {

namespace {
constexpr std::array<const char*, 9> foreignTerms{
    "FL Studio", "Image-Line", "Channel rack", "Playlist", "Ableton", "Logic Pro", "Cubase", "Pro Tools", "Bitwig",
};

juce::String shownTextOf(const juce::Component& component)
{
    juce::String text = component.getTitle();
    // Casting away const only to read: JUCE's getters of these texts are not const.
    auto& mutableComponent = const_cast<juce::Component&>(component);
    // Tooltips come from a separate interface that a component may or may not also implement,
    // hence the cast across types.
    if (auto* client = dynamic_cast<juce::TooltipClient*>(&mutableComponent))
        text << " " << client->getTooltip();
    // False asks for the label's committed text, not what an open editor holds.
    if (const auto* label = dynamic_cast<const juce::Label*>(&component))
        text << " " << label->getText(false);
    if (const auto* button = dynamic_cast<const juce::Button*>(&component))
        text << " " << button->getButtonText();
    return text;
}
} // namespace

bool containsForeignProductName(const juce::String& text)
{
    for (const char* term : foreignTerms)
        if (text.containsIgnoreCase(term))
            return true;
    return false;
}

void checkNoForeignProductName(const juce::Component& root, const char* screen)
{
    const juce::String text = shownTextOf(root);
    if (containsForeignProductName(text))
        throw std::runtime_error(juce::String(screen).toStdString() + " names another product: " + text.toStdString());
    for (const juce::Component* child : root.getChildren())
        checkNoForeignProductName(*child, screen);
}

} // namespace velmora::selfchecks
