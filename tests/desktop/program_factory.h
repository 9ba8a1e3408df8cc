#pragma once

// The program installs its processor factory as every engine's default at start-up;
// exports and offline renders build their slots through that default, so a test that
// renders as the program does installs it for its own lifetime.

#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "engine/graph/plugin_slot.h"

namespace velmora::tests {

struct ProgramProcessorFactory {
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    ProgramProcessorFactory() { installArrangementProcessorFactory(); }
    ~ProgramProcessorFactory() { arrangement_detail::setDefaultProcessorFactory(previous); }
    ProgramProcessorFactory(const ProgramProcessorFactory&) = delete;
    ProgramProcessorFactory& operator=(const ProgramProcessorFactory&) = delete;
};

} // namespace velmora::tests
