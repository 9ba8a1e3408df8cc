#pragma once

// Finding VST3 modules in scan folders, and telling whether a module path that
// a scan or a cached description reports belongs to the module that was asked
// for (the module itself, or the module file inside its bundle).

#include "plugins/plugin_catalog_entry.h"

#include <functional>
#include <string>
#include <vector>

namespace juce {
class String;
}

namespace velmora {

// The VST3 folders of this system, in order: "~/.vst3", "/usr/lib/vst3",
// "/usr/local/lib/vst3". Nothing is created or tested.
std::vector<std::string> defaultVst3Folders();

// The folders inside a bundle's "Contents" that hold its module file, in the
// order they are tried.
const std::vector<std::string>& vst3ArchitectureFolders();

// One candidate per module (file or bundle folder whose extension is ".vst3",
// in any case) placed directly in a scan folder, in folder order and listing
// order; a module reached twice (same canonical path) is listed once. Missing
// or unreadable folders add nothing. The cancel predicate is asked before each
// entry; when it answers true the candidates so far are returned.
std::vector<PluginCandidate> findVst3Modules(const std::vector<std::string>& folders,
                                             const std::function<bool()>& cancelled = {});

// Whether `reported` names the module `requested`: the same text; or, for the
// "VST3" format, the same file; or the existing module file inside the existing
// bundle folder `requested` ("<bundle>/Contents/<architecture>/<name>.so").
bool isSameVst3Module(const std::string& format, const juce::String& reported, const juce::String& requested);

} // namespace velmora
