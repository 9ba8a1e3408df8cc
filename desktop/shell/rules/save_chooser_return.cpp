#include "desktop/shell/rules/save_chooser_return.h"

#include "desktop/shell/rules/chooser_start.h"
#include "desktop/shell/rules/component_search.h"
#include "platform/files/user_folder.h"
#include "theme/chooser_field.h"

namespace velmora::desktop {

namespace {

// On the file field while its Return opens the folder of a typed path: that path.
const juce::Identifier typedPathProperty{"velmoraTypedPath"};
// Set once the chooser has told that it could not go there.
const juce::Identifier typedPathToldProperty{"velmoraTypedPathTold"};

// Return takes a typed path when it names a file, not only a bare name: given a folder
// too, the chooser would only open that folder and wait for a second Return. A save
// saves the file; an open opens it when it exists.
void acceptOnReturn(juce::FileBrowserComponent& browser, juce::TextEditor& field)
{
    if (!field.onReturnKey)
        return;
    juce::Component::SafePointer<juce::FileBrowserComponent> safe(&browser);
    field.onReturnKey = [safe, editor = &field, folderOnly = field.onReturnKey] {
        if (safe == nullptr)
            return;
        juce::String typed = editor->getText();
        juce::File named = safe->getRoot().getChildFile(typed);
        // A project package is a folder on disk but one file to the user, and the chooser
        // would open it. Named without its extension it is saved as the file it is, and
        // the save asks before it replaces another project.
        if (safe->isSaveMode() && isProjectPackage(named)) {
            typed = typed.upToLastOccurrenceOf(".", false, false);
            named = named.withFileExtension({});
            editor->setText(typed, false);
        }
        // A name in a folder that does not exist only opens as far as the chooser can go.
        const bool namesFile = typed.containsChar(juce::File::getSeparatorChar()) && !named.isDirectory()
            && named.getParentDirectory().isDirectory();
        // A folder on the way that this user may not list is told with the path typed,
        // which then stays in the field as typed.
        const juce::String asTyped = editor->getText();
        editor->getProperties().set(typedPathProperty, named.getFullPathName());
        folderOnly(); // opens the folder the text names and leaves the file name in the field
        if (safe == nullptr)
            return;
        editor->getProperties().remove(typedPathProperty);
        if (editor->getProperties().contains(typedPathToldProperty)) {
            editor->getProperties().remove(typedPathToldProperty);
            editor->setText(asTyped, false);
            return;
        }
        if (namesFile && safe != nullptr && safe->currentFileIsValid())
            safe->fileDoubleClicked(safe->getSelectedFile(0)); // the chooser's own Save or Open
    };
}

bool namesProjectPackage(const juce::FileBrowserComponent& browser, const juce::TextEditor& field)
{
    return isProjectPackage(browser.getRoot().getChildFile(field.getText()));
}

// A project package is a folder on disk but one file to the user, and the chooser
// treats it as a folder. Kept in the chooser's properties, so it goes with the chooser:
// - Save stays enabled for a package's name: the chooser greys it on every change it
//   judges (typing, the list's selection, a new folder), so the button's own
//   enablement is watched rather than one of those paths, and it saves as Return does;
// - a double-clicked package in the list is taken as the name, as if typed, instead
//   of opened as a folder where a save would land inside the project.
class PackageNames final : public juce::ReferenceCountedObject,
                           private juce::FileBrowserListener,
                           private juce::ComponentListener {
public:
    PackageNames(juce::FileBrowserComponent& chooser, juce::TextEditor& nameField, juce::Button* saveButton)
        : browser(&chooser), field(&nameField), save(saveButton)
    {
        chooser.addListener(this);
        if (saveButton == nullptr)
            return;
        saveButton->addComponentListener(this);
        juce::Component::SafePointer<juce::FileBrowserComponent> safeBrowser(&chooser);
        juce::Component::SafePointer<juce::TextEditor> safeField(&nameField);
        saveButton->onClick = [safeBrowser, safeField, pressed = saveButton->onClick] {
            if (safeBrowser != nullptr && safeField != nullptr && namesProjectPackage(*safeBrowser, *safeField)
                && safeField->onReturnKey) {
                safeField->onReturnKey();
                return;
            }
            if (pressed)
                pressed();
        };
    }
    ~PackageNames() override
    {
        if (browser != nullptr)
            browser->removeListener(this);
        if (save != nullptr)
            save->removeComponentListener(this);
    }

private:
    bool namesPackage() const
    {
        return browser != nullptr && field != nullptr && namesProjectPackage(*browser, *field);
    }

    // Runs before the chooser judges the change: enabled here, the chooser's greying is
    // a change of enablement, which the button then reports.
    void selectionChanged() override
    {
        if (save != nullptr && namesPackage())
            save->setEnabled(true);
    }
    void componentEnablementChanged(juce::Component& button) override
    {
        if (!button.isEnabled() && namesPackage())
            button.setEnabled(true);
    }
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File& newRoot) override
    {
        const juce::File package = newRoot; // a copy: `newRoot` is the browser's own root, changed below
        if (browser == nullptr || field == nullptr || !isProjectPackage(package))
            return;
        browser->setRoot(package.getParentDirectory());
        field->setText(package.getFileName(), false);
        if (field->onTextChange)
            field->onTextChange();
    }

    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> field;
    juce::Component::SafePointer<juce::Button> save;
};

// A folder this user may not list shows in the chooser as its name over an empty list,
// with Open greyed and no word of why. Entered (a double click, a typed path), the
// chooser goes back where it was, the typed path stays in the field, and the sentence
// says why. Kept in the chooser's properties, so it goes with the chooser.
class UnreachableFolders final : public juce::ReferenceCountedObject, private juce::FileBrowserListener {
public:
    UnreachableFolders(juce::FileBrowserComponent& chooser, juce::TextEditor* nameField, UnreachableFolderWords said)
        : browser(&chooser), field(nameField), words(std::move(said)), previous(chooser.getRoot())
    {
        chooser.addListener(this);
    }
    ~UnreachableFolders() override
    {
        if (browser != nullptr)
            browser->removeListener(this);
    }

private:
    void browserRootChanged(const juce::File& newRoot) override
    {
        const juce::File folder = newRoot; // a copy: `newRoot` is the browser's own root, changed below
        if (browser == nullptr || !words.tell)
            return;
        const std::string why = unreadableReason(folder.getFullPathName().toStdString());
        if (why.empty()) {
            previous = folder;
            return;
        }
        // Typed with its folder, the path is what the user asked for; a folder entered from
        // the list is told as the folder.
        const juce::String typed =
            field != nullptr ? field->getProperties()[typedPathProperty].toString() : juce::String();
        const juce::File named = typed.isEmpty() || juce::File(typed) == folder ? juce::File() : juce::File(typed);
        juce::String sentence = named != juce::File() && words.refusal ? words.refusal(named) : juce::String();
        if (sentence.isEmpty())
            sentence = "Velmora cannot open the folder " + juce::String::fromUTF8("\xE2\x80\x9C")
                + folder.getFullPathName() + juce::String::fromUTF8("\xE2\x80\x9D: ")
                + juce::String::fromUTF8(why.c_str()) + ".";
        browser->setRoot(previous != folder ? previous : folder.getParentDirectory());
        if (field != nullptr && typed.isNotEmpty())
            field->getProperties().set(typedPathToldProperty, true);
        words.tell(sentence);
    }
    void selectionChanged() override {}
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}

    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> field;
    UnreachableFolderWords words;
    juce::File previous;
};

} // namespace

void prepareSaveField(juce::Component& dialog, const juce::String& name)
{
    auto* browser = chooserBrowser(dialog);
    if (browser == nullptr || !browser->isSaveMode())
        return;
    auto* field = chooserFileField(*browser);
    if (field == nullptr)
        return;
    acceptOnReturn(*browser, *field);
    // The chooser's own Save button is the one named by the browser's action verb.
    auto* save = findTextButton(dialog, browser->getActionVerb());
    dialog.getProperties().set("velmoraPackageNames", juce::var(new PackageNames(*browser, *field, save)));
    // Set quietly, then told to the browser at once: a notified set leaves a queued copy
    // of the text that would overwrite what the user types before it arrives. The
    // browser's own handler judges the name, so the chooser's Save button is enabled
    // for a name it can save.
    field->setText(name, false);
    if (field->onTextChange)
        field->onTextChange();
    takeTypingInFileField(dialog, *field);
}

void prepareOpenField(juce::Component& dialog, UnreachableFolderWords words)
{
    auto* browser = chooserBrowser(dialog);
    if (browser == nullptr || browser->isSaveMode())
        return;
    auto* field = chooserFileField(*browser);
    dialog.getProperties().set("velmoraUnreachableFolders",
                               juce::var(new UnreachableFolders(*browser, field, std::move(words))));
    if (field != nullptr) {
        acceptOnReturn(*browser, *field);
        takeTypingInFileField(dialog, *field); // a typed path goes there without a click
    }
}

} // namespace velmora::desktop
