/*
 * Supplies tests with a uniquely named temporary folder that is removed along with its object,
 * whole-file binary reads and writes, and the captured standard output of shell commands.
 */
#include "tests/project_format/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace velmora::tests {
TempFolder::TempFolder()
{
    // mkdtemp overwrites the six trailing X characters in place, so the path must end in them and
    // be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-format-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("Cannot create a test folder.");
    folder = std::filesystem::canonical(pattern);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that is empty or cannot be opened gives an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, count);
    ::pclose(pipe);
    return output;
}
} // namespace velmora::tests
