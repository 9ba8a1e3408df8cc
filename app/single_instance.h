#pragma once

// One desktop Velmora per user. The first start holds a per-user lock file and
// listens on a Unix-domain socket beside it; a later start finds the lock taken,
// sends its command line over the socket and ends. The folder is $XDG_RUNTIME_DIR,
// or a private 0700 folder of the user under the temporary folder; the socket is
// 0600 and each peer is checked (SO_PEERCRED) to be the same user.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

class SingleInstance {
public:
    enum class Role { first, handedOff };

    // `received` runs on the listening thread with each later start's command line.
    // Throws std::runtime_error when neither role can be taken.
    SingleInstance(const std::string& commandLine, std::function<void(std::string)> received,
                   std::filesystem::path folder = defaultFolder());
    // Stops listening and removes the socket.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const noexcept;

    // $XDG_RUNTIME_DIR when it is set and a folder, else "velmora-<uid>" in the
    // temporary folder, created 0700 and checked to be the user's own.
    static std::filesystem::path defaultFolder();

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
