/*
 * Hands out the strip's width from left to right, each button taking its share before the next and
 * the label getting the rest: 250 visible pixels leave 242, split into 105, 105 and 32, with no
 * label.
 */
#include "desktop/timeline/takes/take_strip.h"

#include <algorithm>

namespace velmora::desktop {

TakeStripLayout takeStripLayout(int visibleWidth, int x0, int y)
{
    const int available = std::min(std::max(visibleWidth - 8, 0), 600);
    const int a1 = std::min(available, 105);
    const int a2 = std::min(available - a1, 105);
    const int a3 = std::min(available - a1 - a2, 72);
    const auto button = [&](int x, int slot) { return juce::Rectangle<int>(x, y, std::max(slot - 2, 0), 24); };
    TakeStripLayout layout;
    layout.audition = button(x0 + 5, a1);
    layout.use = button(x0 + 5 + a1, a2);
    layout.exact = button(x0 + 5 + a1 + a2, a3);
    layout.label = {x0 + 9 + a1 + a2 + a3, y, std::max(available - a1 - a2 - a3 - 10, 0), 24};
    return layout;
}

} // namespace velmora::desktop
