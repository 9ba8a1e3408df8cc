#pragma once

// Time inside an audio clip on the timeline and the squares of its fade handles.

#include <cstdint>
#include <string>

#include "clip_editing/fade_edits.h" // fadeCurveName

namespace velmora {
struct Song;
struct AudioClip;
} // namespace velmora

namespace velmora::desktop {

// x, y and size of the fade-in handle, then of the fade-out handle; size 0: no handles.
struct FadeHandles {
    double inX = 0.0, inY = 0.0, inSize = 0.0;
    double outX = 0.0, outY = 0.0, outSize = 0.0;

    struct Hit {
        bool fadeIn = false;
        bool hit = false;
    };
    // Within 2 pixels of a square; of two, the nearer centre (fade in on a tie).
    Hit hitTest(double x, double y) const;
};

// Handles for the clip's rectangle of the given top and height; callers pass the
// row's top + 2 and the row-height setting − 5.
FadeHandles audioClipFadeHandles(const Song& song, const AudioClip& clip, double pixelsPerTick, double top,
                                 double height);

double secondsAtFractionalTick(const Song& song, double tick);
double fractionalTickAtSeconds(const Song& song, double seconds);
// Seconds of the clip's source at a song tick, within [0, duration].
double clipSourceSecondsAt(const Song& song, const AudioClip& clip, double tick);
// As clipSourceSecondsAt inside the clip, continued linearly before and after it.
double audioClipSourceSeconds(const Song& song, const AudioClip& clip, double tick);

} // namespace velmora::desktop
