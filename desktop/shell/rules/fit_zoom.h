#pragma once

// The width of the timeline's content: the song and eight empty bars after it.

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// Width in pixels: through the start of the ninth bar after the bar holding the
// song's last tick (capped at 115,200,000 ticks), plus 24, at least `width`.
// A width below 2 counts as 1; without a finite positive scale, the width itself.
int fitZoom(const Song& song, double pixelsPerTick, int width);

} // namespace velmora::desktop
