#pragma once

namespace velmora {

// The JACK client library prints to standard error whenever a client looks for a
// server that is not running, which every device scan does on a machine without
// JACK. Routes those messages nowhere, once per process; does nothing when the
// library is not installed. Call before the first device scan.
void quietJackLibraryMessages() noexcept;

} // namespace velmora
