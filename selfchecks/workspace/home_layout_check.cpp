// The Home check's geometry: the controls of Home at four workspace sizes, and the
// review pictures of Home in both themes, two widths and two scroll positions.

#include <stdexcept>
#include <vector>

#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/home_check.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

namespace {

// Joins the component's name and its accessibility title, so a control that has only one of them
// can still be recognised in the message.
juce::String describe(const juce::Component& component, const char* between)
{
    return component.getName() + between + component.getTitle();
}

juce::Image snapshot(desktop::Workspace& workspace)
{
    // The scale of 1.0 makes one picture pixel of each workspace pixel, so the image has exactly
    // the size set before it.
    return workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f);
}

void writePicture(desktop::Workspace& workspace, const juce::File& file, const char* failure)
{
    if (!writePngReplacing(file, [&] { return snapshot(workspace); }))
        throw std::runtime_error(failure);
}

// Puts the theme back however the pictures end.
struct ThemeRestorer {
    desktop::Workspace& workspace;
    // Read when the struct is created, so it must be created before the first setTheme call or it
    // would remember the wrong mode.
    ThemeMode mode = themeMode();
    ~ThemeRestorer()
    {
        // The mode is set first, since refreshColours then applies the colours of the mode in
        // force.
        setThemeMode(mode);
        workspace.refreshColours();
    }
};

void setTheme(desktop::Workspace& workspace, ThemeMode mode)
{
    setThemeMode(mode);
    workspace.refreshColours();
}

} // namespace

void checkHomeLayout(desktop::Workspace& workspace, const std::vector<juce::Rectangle<int>>& sizes)
{
    for (const auto& size : sizes) {
        const int w = size.getWidth(), h = size.getHeight();
        workspace.setSize(w, h);
        waitForWorkspaceIdle(workspace, waits::home);
        // Fetched after the resize and the wait, so that the positions read are those of the
        // finished layout at this size.
        desktop::StartPage::Content& content = workspace.startPage->content();
        std::vector<juce::Component*> shown;
        // Hidden and zero-sized children take up no room and would only give false overlaps.
        for (juce::Component* child : content.getChildren())
            if (child->isVisible() && child->getWidth() > 0 && child->getHeight() > 0)
                shown.push_back(child);
        const juce::String at = juce::String(w) + ", " + juce::String(h) + ": ";
        const juce::Rectangle<int> inside = content.getLocalBounds();
        for (juce::Component* a : shown) {
            const auto bounds = a->getBounds();
            // Bounds are relative to the content, so they are held against 0 and its width and
            // height. Touching the edge is allowed: at a width of 700, a right edge of 700 passes
            // and 701 throws.
            if (bounds.getX() < 0 || bounds.getY() < 0 || bounds.getRight() > inside.getWidth()
                || bounds.getBottom() > inside.getHeight())
                throw std::runtime_error(("A Home control is outside Home at " + at + describe(*a, " ")).toStdString());
            for (juce::Component* b : shown)
                if (b != a && bounds.intersects(b->getBounds()))
                    throw std::runtime_error(
                        ("Home controls overlap at " + at + describe(*a, "/") + " and " + describe(*b, "/"))
                            .toStdString());
        }
    }
}

void writeHomeReviewPictures(desktop::Workspace& workspace, const juce::File& folder)
{
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        throw std::runtime_error("Cannot create the Home review folder.");
    // Only the theme is put back. The size, the scroll position and the emptied recent list stay
    // as the last picture leaves them.
    const ThemeRestorer restorer{workspace};
    desktop::StartPage& page = *workspace.startPage;
    const auto waitHere = [&] { waitForWorkspaceIdle(workspace, waits::home); };

    struct Theme {
        ThemeMode mode;
        const char* name;
    } const themes[] = {{ThemeMode::dark, "dark"}, {ThemeMode::light, "light"}};
    const juce::Rectangle<int> sizes[] = {{0, 0, 1280, 800}, {0, 0, 900, 600}};
    for (const Theme& theme : themes) {
        setTheme(workspace, theme.mode);
        for (const auto& size : sizes) {
            workspace.setSize(size.getWidth(), size.getHeight());
            waitHere();
            for (const bool end : {false, true}) {
                // The viewport holds the end position at its last possible place.
                page.viewport().setViewPosition(0, end ? 100000 : 0);
                waitHere();
                // Two themes, two widths and two positions give eight distinct names, such as
                // home-dark-1280.png and home-dark-1280-end.png.
                const juce::String name = juce::String("home-") + theme.name + "-" + juce::String(size.getWidth())
                    + (end ? "-end" : "") + ".png";
                writePicture(workspace, folder.getChildFile(name), "Cannot write a Home review picture.");
            }
        }
    }

    // The guide: Home as a first-time user sees it, in the dark theme.
    desktop::clearRecentProjectsFile(workspace.recentProjectsFile());
    page.refresh();
    workspace.statusLine().setText("Cleared the recent projects list. Your project files stay where they are.",
                                   juce::dontSendNotification);
    setTheme(workspace, ThemeMode::dark);
    // The loops end in the light theme, at 900 by 600 and scrolled down, so the theme, size and
    // position are all set again.
    workspace.setSize(1280, 800);
    page.viewport().setViewPosition(0, 0);
    waitHere();
    writePicture(workspace, folder.getChildFile("home-guide.png"), "Cannot write the Home guide picture.");
}

} // namespace velmora::selfchecks
