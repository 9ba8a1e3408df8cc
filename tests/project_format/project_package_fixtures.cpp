/*
 * Builds distinctly titled songs and reads folder trees into plain comparable values, so that a
 * test can take one snapshot before an operation and one after it and compare them with ==.
 */
#include "tests/project_format/project_package_fixtures.h"

#include "tests/project_format/project_text_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <algorithm>

namespace velmora::tests {
Song packageSong(const std::string& title, std::uint64_t frames)
{
    Song song = richSong(frames);
    song.title = title;
    return song;
}

TreeSnapshot snapshotTree(const std::filesystem::path& root)
{
    TreeSnapshot snapshot;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string relative = std::filesystem::relative(it->path(), root).string();
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be recorded as "<folder>" and its target lost.
        if (it->is_symlink())
            snapshot[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_directory())
            snapshot[relative] = "<folder>";
        else
            snapshot[relative] = readFileBytes(it->path());
    }
    return snapshot;
}

std::vector<std::string> folderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator visits entries in an unspecified order.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace velmora::tests
