/*
 * Copies the delivery's bounced song, mutes the originals in that copy and moves it into the
 * session's commit, so neither the prepared delivery nor the document has changed if the muting
 * step throws.
 */
#include "delivery_services/bounce_commit.h"

#include <stdexcept>

#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/bounce_plan.h"
#include "document/document_session.h"
#include "model/song.h"

namespace velmora {

bool commitBounceIntoProject(DocumentSession& session, const PreparedDelivery& delivery, const EditContext& context,
                             std::string label)
{
    if (!delivery.bouncedSong() || !delivery.plan())
        throw std::invalid_argument("Choose a prepared bounce into the project.");
    Song song = *delivery.bouncedSong();
    muteBouncedOriginals(song, *delivery.plan());
    return session.commit(std::move(song), context, std::move(label));
}

} // namespace velmora
