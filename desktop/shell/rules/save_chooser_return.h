#pragma once

// A chooser's file field. It takes the typing as the chooser opens, and a save's Return in
// it saves when it names a file: typed with its folder ("/home/me/songs/demo.vlmp") the
// chooser would otherwise only open that folder and wait for a second Return, and an
// existing project package (a folder on disk) it would open as a folder. An open's
// Return opens a typed path the same way.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// `dialog` is the chooser's window (JUCE's own chooser, not the system's); does nothing
// when it holds no save browser. Puts `name` in the file field and gives the field the
// keyboard focus with the name selected, so what the user types replaces it and Return
// alone keeps it; Return saves a typed path, and Escape in the field cancels. The Save
// button stays enabled for an existing project package and saves it as Return does, and
// a double-clicked package is taken as a name instead of opened as a folder.
void prepareSaveField(juce::Component& dialog, const juce::String& name);

// What an open's chooser says of a folder this user may not list (another user's, mode
// 700), which would otherwise show as its name over an empty list with Open greyed.
struct UnreachableFolderWords {
    // Tells the sentence (the status line and a box over the chooser); without it the
    // chooser is left as the framework has it.
    std::function<void(const juce::String&)> tell;
    // The sentence for a typed path `file` inside such a folder ("Velmora cannot open the
    // project “…”: this user may not reach it."); when empty or giving nothing, the
    // folder's own sentence is said.
    std::function<juce::String(const juce::File&)> refusal;
};

// The same for a chooser that opens a file ("Load sample"): the field has the focus,
// Return opens a typed path ("/home/me/samples/kick.wav") that names an existing file,
// as the chooser's Open does, and Escape in the field cancels. A folder this user may not
// list, entered or typed, sends the chooser back where it was and is told through
// `words`. Does nothing when it holds no open browser.
void prepareOpenField(juce::Component& dialog, UnreachableFolderWords words = {});

} // namespace velmora::desktop
