#pragma once

// One desktop Velmora per user. A start looks for a running copy of the same user in two
// ways and takes every one it can:
// - a Linux abstract-namespace Unix socket whose name carries the user's number and the
//   folder below. It is no file, so nothing left in a folder blocks it; it goes with the
//   process that holds it, so it is never stale; and each peer is checked (SO_PEERCRED)
//   to be the same user, so another user's process holding the name only makes it unusable;
// - a lock file and a Unix-domain socket beside it (mode 0600, peer checked the same way)
//   in $XDG_RUNTIME_DIR, or a private folder of the user under the temporary folder: the
//   means older copies use, and the one left when the name above is another user's.
// A start that finds a copy of this user sends it its command line and ends once that copy
// says it took it (a copy that is ending takes nothing, and the start then fails). Where the
// lock file cannot be used (another user's, a folder, a link), the first copy runs on the
// socket alone and says what it found. When neither way can be used the check fails
// closed: a second copy would share the first one's settings and crash recovery.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

class SingleInstance {
public:
    enum class Role { first, handedOff };

    // Tells the later start whose command line came with it that this copy took it, from
    // any thread; that start then ends. Until then the later start waits; once every copy
    // of it is gone uncalled, the later start learns that nothing was taken and says so,
    // so a start never ends as if its song opened when nobody keeps it.
    using Confirm = std::function<void()>;

    // `received` runs on the listening thread with each later start's command line.
    // Throws std::runtime_error, its message the user's whole sentence, when no way of
    // finding a running copy can be used, and when the running copy did not take this
    // start's command line.
    SingleInstance(const std::string& commandLine, std::function<void(std::string, Confirm)> received,
                   std::filesystem::path folder = defaultFolder());
    // Stops listening and removes the socket file.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const noexcept;

    // For the first copy: the sentence saying which of its files in the folder it could not
    // use, whose it is, that a later start still finds this copy, and the command that
    // removes the file. Empty when everything could be used.
    const std::string& notice() const noexcept;

    // $XDG_RUNTIME_DIR when it is set and a folder, else "velmora-<uid>" in the temporary
    // folder, made 0700 when missing. Whether it can be used is checked by the constructor.
    static std::filesystem::path defaultFolder();

    // The abstract socket's name (without its leading zero byte) for `folder` and this user.
    static std::string abstractSocketName(const std::filesystem::path& folder);

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
