#pragma once

// A processor's studio editor shown in a real window, and its parameters set in
// their own units, as the editor tests drive them.

#include <memory>
#include <stdexcept>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instruments/editor/studio_editor.h"

namespace velmora::tests {

inline void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

inline juce::AudioParameterFloat& parameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* candidate : processor.getParameters())
        if (auto* floating = dynamic_cast<juce::AudioParameterFloat*>(candidate))
            if (floating->getParameterID() == id)
                return *floating;
    throw std::runtime_error("no parameter " + id.toStdString());
}

inline void setPlain(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto& target = parameter(processor, id);
    target.setValueNotifyingHost(target.convertTo0to1(value));
}

// The processor's own editor, shown in a real window.
inline std::unique_ptr<StudioEditor> openStudioEditor(juce::AudioProcessor& processor)
{
    std::unique_ptr<StudioEditor> editor(dynamic_cast<StudioEditor*>(processor.createEditor()));
    if (editor == nullptr)
        throw std::runtime_error("not a studio editor");
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);
    return editor;
}

} // namespace velmora::tests
