#pragma once

// A folder of a fixture group in the system's temporary folder, deleted with its
// contents when the group ends or unwinds.

#include <juce_core/juce_core.h>

namespace velmora::selfchecks {

class FixtureFolder {
public:
    // `name`, with a number added when it exists; with `unique`, `name` + a new UUID.
    FixtureFolder(const juce::String& name, bool unique)
    {
        const juce::File temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
        folder = unique ? temporary.getChildFile(name + juce::Uuid().toString())
                        : temporary.getNonexistentChildFile(name, {}, false);
        created = folder.createDirectory().wasOk() && folder.isDirectory();
    }
    ~FixtureFolder() { folder.deleteRecursively(); }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    juce::File folder;
    bool created = false;
};

} // namespace velmora::selfchecks
