// The program's boxes under a window manager (an openbox of the test's own), answered
// with clicks through the X server as a mouse sends them: one box at a time, each on top
// of the main window (transient for it), also when a quit waited for an export.

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "app/velmora_application.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/window_focus.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

juce::TextButton* buttonOf(juce::Component& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// The window the X server holds as the box's WM_TRANSIENT_FOR; 0 when it has none.
unsigned long transientFor(const tests::X11PropertyReader& x11, juce::Component& box)
{
    if (box.getPeer() == nullptr)
        return 0;
    const auto owner = x11.numbers(box.getPeer()->getNativeHandle(), "WM_TRANSIENT_FOR");
    return owner.empty() ? 0 : static_cast<unsigned long>(owner.front());
}

unsigned long windowOf(juce::Component& window)
{
    return window.getPeer() != nullptr
        ? static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window.getPeer()->getNativeHandle()))
        : 0;
}

int openModals()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Long enough that its export is still running when the quit comes.
Song unsavedLongSong()
{
    Song song = createProjectFromTemplate("house", true, "");
    song.title = "Unsaved long song";
    song.arrangementBars = 200;
    return song;
}

// SIGTERM or the window's close during the export of an unsaved song: "Velmora is still
// working" waits for the export; when it ends, "Export finished" comes alone, then
// "Save this project?", each on top of the main window and answered by a click on it,
// also after a click on the main window.
TEST(UnderAWindowManager, AQuitThatWaitedForAnExportAsksOneBoxAtATimeOnTopAndAClickAnswersIt)
{
    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    ASSERT_TRUE(x11.ready() && input.ready()) << "the display has no XTEST extension";
    Application application;
    application.initialise("");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& main = *application.mainWindow();
    auto& ws = main.workspace();
    ASSERT_TRUE(tests::pumpUntil([&] { return tests::PrivateWindowManager::frames(main); }));
    ws.showStartPage(false);
    ws.session().open(unsavedLongSong(), std::nullopt, false, nullptr, nullptr);
    ws.refresh();

    ws.exportSongAudio(false);
    auto* options = tests::modalAlert();
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->getName(), "Export audio");
    tests::pressKey(*options, juce::KeyPress(juce::KeyPress::returnKey)); // "Choose where to save..."
    ASSERT_TRUE(tests::pumpUntil([] { return tests::ChooserParts().field != nullptr; }));
    const tests::ChooserParts chooser;
    chooser.browser->setRoot(juce::File(juce::String(user.home.string())));
    chooser.field->setText("Mix");
    // The field takes the key once the window manager has given the chooser's window the
    // focus, which a loaded machine does late; until then Return would go elsewhere.
    ASSERT_TRUE(tests::holdWindowFocus(*chooser.field)) << "the chooser never got the window system's focus";
    tests::pressKey(*chooser.field, juce::KeyPress(juce::KeyPress::returnKey));
    // Asked while the export runs: its completion comes through the message loop.
    ASSERT_TRUE(tests::pumpUntil([&] { return ws.isJobRunning(); }));
    application.systemRequestedQuit();
    ASSERT_NE(tests::modalAlert(), nullptr);
    EXPECT_EQ(tests::modalAlert()->getName(), "Velmora is still working");

    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }, 4 * tests::eventDeadline));
    ASSERT_TRUE(tests::pumpUntil([] {
        auto* box = tests::modalAlert();
        return box != nullptr && box->getName() != "Velmora is still working";
    }));
    tests::pumpFor(300); // time for a second box to come
    auto* finished = tests::modalAlert();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->getName(), "Export finished");
    EXPECT_EQ(openModals(), 1) << "one box at a time";

    // Each box is answered by a click, also after a click on the main window, which a
    // window manager raises: the box stays above it.
    const auto answerByClick = [&](const juce::String& title, const juce::String& button) {
        auto* box = tests::modalAlert();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->getName(), title);
        ASSERT_TRUE(tests::pumpUntil([&] { return tests::PrivateWindowManager::frames(*box) || box->isShowing(); }));
        EXPECT_EQ(transientFor(x11, *box), windowOf(main)) << title;
        juce::Component::SafePointer<juce::Component> asked(box);
        input.clickAt(main.getScreenBounds().getTopLeft() + juce::Point<int>(30, 60));
        tests::pumpFor(300);
        ASSERT_NE(asked.getComponent(), nullptr) << "\"" << title << "\" went away at a click on the main window";
        auto* target = buttonOf(*box, button);
        ASSERT_NE(target, nullptr);
        // The click goes where the box is on the screen, once the program knows that place.
        EXPECT_TRUE(tests::pumpUntil([&] { return input.screenPlace(*box) == box->getScreenPosition(); }));
        input.click(*target);
        EXPECT_TRUE(tests::pumpUntil([&] { return asked == nullptr || !asked->isCurrentlyModal(); }))
            << "the click did not reach \"" << title << "\"";
    };
    answerByClick("Export finished", "OK");
    ASSERT_TRUE(tests::pumpUntil([] {
        auto* box = tests::modalAlert();
        return box != nullptr && box->getName() == "Save this project?";
    })) << "the quit went on after the export's box";
    EXPECT_EQ(openModals(), 1);
    answerByClick("Save this project?", "Cancel");
    tests::pumpFor(100);
    EXPECT_EQ(openModals(), 0);
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "Cancel keeps the program";
    EXPECT_EQ(ws.currentSong().title, "Unsaved long song");
    application.shutdown();
}

} // namespace
} // namespace velmora
