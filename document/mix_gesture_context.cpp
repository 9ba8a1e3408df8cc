/*
 * Lets a mixer gesture go on after its edit context went stale, provided the identity is unchanged
 * and the channel still equals `base`; the context is replaced only then, and stays untouched
 * whenever the result is false.
 */
#include "document/document_session.h"

#include <stdexcept>

#include "document/routing/mixer_values.h"
#include "model/song.h"

namespace velmora {

bool DocumentSession::renewMixGestureContext(EditContext& context, const std::string& owner,
                                             const MixerChannelState& base) const
{
    if (isCurrent(context))
        return true;
    if (context.identity != identity())
        return false;
    const Song& song = document();
    if (!song.hasChannel(owner))
        return false;
    try {
        if (mixerChannelState(song, owner) != base)
            return false;
    } catch (const std::invalid_argument&) {
        return false; // a channel the mixer cannot read any more is a changed one
    }
    context = beginEdit();
    return true;
}

} // namespace velmora
