#pragma once

// A prepared bounce into the project committed to the open document as one undo
// step: the song with the new audio tracks, the bounced originals muted when the plan
// asks for it. Message thread.

#include <string>

namespace velmora {

class DocumentSession;
class PreparedDelivery;
struct EditContext;

// Refuses a delivery without a bounced song (std::invalid_argument); the session's
// own refusals (a document that changed meanwhile) pass through. An empty label
// lets the session name the step from the difference.
bool commitBounceIntoProject(DocumentSession& session, const PreparedDelivery& delivery, const EditContext& context,
                             std::string label = {});

} // namespace velmora
