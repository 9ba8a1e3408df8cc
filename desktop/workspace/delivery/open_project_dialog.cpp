// "Open project...": the question which form of project to open, then the chooser for
// that form. Every step first checks that the workspace exists, may edit, and still
// holds the project the question was asked for; otherwise it ends silently.

#include "desktop/delivery/open_project_question.h"
#include "desktop/workspace/workspace.h"
#include "project_format/project_open_check.h"

namespace velmora::desktop {

namespace {

// What the command line and the recent list say of `file`, typed into the chooser inside a
// folder this user may not list; empty when it would open.
juce::String projectRefusal(const juce::File& file)
{
    try {
        requireOpenableProject(file.getFullPathName().toStdString());
    } catch (const std::exception& refusal) {
        return juce::String::fromUTF8(refusal.what());
    }
    return {};
}

} // namespace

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
                                      self->chooseFile(
                                          chooser->title, chooser->patterns, chooser->flags,
                                          [self, stillOurs](juce::File chosen) {
                                              if (stillOurs())
                                                  self->openProject(chosen);
                                          },
                                          {}, projectRefusal);
                                  });
                              }),
                              true);
}

} // namespace velmora::desktop
