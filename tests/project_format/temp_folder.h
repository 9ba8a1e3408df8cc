#pragma once

#include <filesystem>
#include <string>

namespace velmora::tests {
// A private folder under the system's temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

std::string readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Output of a shell command (stdout), for comparing against system tools.
std::string commandOutput(const std::string& command);
} // namespace velmora::tests
