#pragma once

#include <stdexcept>
#include <string>

namespace velmora::recovery_storage {

// A publication that is visible but whose durability could not be confirmed;
// its private folder and journal are kept for reconciliation.
class PublicationDurabilityError : public std::runtime_error {
public:
    explicit PublicationDurabilityError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace velmora::recovery_storage
