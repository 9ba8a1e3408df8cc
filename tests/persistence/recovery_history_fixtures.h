#pragma once

// Small real projects and history folders for the recovery history tests.

#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/managed_history.h"
#include "persistence/recovery/recovery_stage.h"
#include "tests/persistence/persistence_fixtures.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace velmora::tests {

inline void writeTextFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readTextFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package written by the project writer; the title tells songs apart.
inline void writeSongPackage(const std::filesystem::path& package, const std::string& title)
{
    writeProjectPackage(*persistenceSong(1, title), package);
}

// A single project file without companions (its Windows-state document removed).
inline void writeSongFile(const std::filesystem::path& file, const std::string& title)
{
    writeProjectPackage(*persistenceSong(1, title), file);
    std::filesystem::remove_all(recovery_storage::windowsStatePath(file));
}

// The first section's name, which persistenceSong sets to the title.
inline std::string songTitle(const std::filesystem::path& project)
{
    return openProjectPackage(project).sections.at(0).name;
}

// File names of the managed checkpoints, in listing order.
inline std::vector<std::string> managedNames(const std::filesystem::path& history)
{
    std::vector<std::string> names;
    for (const auto& entry : recovery_storage::listManagedHistory(history))
        names.push_back(entry.checkpoint.filename().string());
    return names;
}

// Names in a folder that start with the given prefix.
inline std::set<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::set<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.insert(entry.path().filename().string());
    return names;
}

// Makes owner releases on this thread synchronous, as on the persistence
// worker, and lets a test observe (or interrupt at) recovery stages.
class StageObserver {
public:
    StageObserver() : scope(&observer) {}
    recovery_storage::RecoveryStageObserver observer = [](int) {};

private:
    recovery_storage::ScopedRecoveryStageHook scope;
};

} // namespace velmora::tests
