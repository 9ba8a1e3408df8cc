/*
 * Picks a chooser's starting folder as the first candidate that exists on disk, and builds a
 * save's proposed file from a cleaned name and the open project's folder.
 */
#include "desktop/shell/rules/chooser_start.h"

#include "desktop/shell/rules/file_paths.h"

namespace velmora::desktop {

bool isProjectPackage(const juce::File& file)
{
    return file.isDirectory() && file.hasFileExtension("vlmp");
}

ChooserStart chooserStart(const juce::File& initial)
{
    // A package falls through, so /a/Song.vlmp yields the folder /a and the name Song.vlmp.
    if (initial != juce::File() && initial.isDirectory() && !isProjectPackage(initial))
        return {initial, {}};
    ChooserStart start;
    if (initial != juce::File())
        start.fileName = initial.getFileName();
    // The file name set above survives even when the initial's own folder is missing and a later
    // candidate is used.
    for (const juce::File& candidate :
         {initial == juce::File() ? juce::File() : initial.getParentDirectory(),
          juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
          juce::File::getSpecialLocation(juce::File::userHomeDirectory), juce::File::getCurrentWorkingDirectory()})
        if (candidate != juce::File() && candidate.isDirectory()) {
            start.folder = candidate;
            break;
        }
    return start;
}

juce::File suggestedSaveFile(const std::optional<std::filesystem::path>& projectPath, const juce::String& name,
                             const juce::String& extension)
{
    juce::String legal = juce::File::createLegalFileName(name.trim());
    // Tested after the cleaning, which can itself leave nothing.
    if (legal.isEmpty())
        legal = "Untitled project";
    // The extension is appended, not replaced: Song.v2 becomes Song.v2.vlmp.
    const juce::String fileName = legal + "." + extension;
    if (projectPath.has_value())
        return juce::File(fromFilesystemPath(*projectPath)).getParentDirectory().getChildFile(fileName);
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile(fileName);
}

} // namespace velmora::desktop
