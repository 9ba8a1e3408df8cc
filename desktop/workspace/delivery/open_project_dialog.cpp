// "Open project...": the question which form of project to open, then the chooser for
// that form. Every step first checks that the workspace exists, may edit, and still
// holds the project the question was asked for; otherwise it ends silently.

#include "desktop/delivery/open_project_question.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::openProjectDialog()
{
    if (!canEdit())
        return;
    const std::uint64_t identity = documentSession.identity();
    juce::Component::SafePointer<Workspace> self(this);
    const auto stillOurs = [self, identity] {
        return self != nullptr && self->canEdit() && self->documentSession.identity() == identity;
    };
    auto* question = makeOpenProjectQuestion().release();
    question->enterModalState(true, juce::ModalCallbackFunction::create([self, stillOurs](int answer) {
                                  const auto chooser = projectChooserFor(answer);
                                  if (!chooser.has_value() || !stillOurs())
                                      return;
                                  self->runGuarded([&] {
                                      self->chooseFile(chooser->title, chooser->patterns, chooser->flags,
                                                       [self, stillOurs](juce::File chosen) {
                                                           if (stillOurs())
                                                               self->openProject(chosen);
                                                       },
                                                       {});
                                  });
                              }),
                              true);
}

} // namespace velmora::desktop
