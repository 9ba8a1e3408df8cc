/*
 * Gives JUCE a null application factory before its GUI initialiser runs, as the member order
 * ensures.
 */
#include "tests/support/gui_session.h"

namespace velmora::tests {
namespace {
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

GuiSession::StandaloneMark::StandaloneMark()
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
}

GuiSession::GuiSession() = default;
} // namespace velmora::tests
