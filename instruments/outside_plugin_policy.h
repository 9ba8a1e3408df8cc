#pragma once

// Process-wide protection against a plug-in that crashed an earlier run: the
// policy says whether plug-ins other than the program's own may load, and the
// load observer hears the name of each outside plug-in while it is created (and
// an empty name when creation has ended), so that the launch marker can name
// it after a crash. Any thread.

#include <functional>
#include <string>

namespace velmora {

// The policy; true until the application shell says otherwise (a safe start
// without outside plug-ins turns it off). Lock-free atomic.
void setOutsidePluginsAllowed(bool allowed) noexcept;
bool outsidePluginsAllowed() noexcept;

// Installs the observer, replacing the previous one; an empty function removes it.
void setPluginLoadObserver(std::function<void(const std::string&)> observer);

// Tells the current observer the name (empty: loading has ended). The observer
// runs outside the lock; an exception it throws is swallowed so loading goes on.
void notifyPluginLoad(const std::string& name);

// Scope of one outside plug-in's creation: tells the observer the name (when not
// empty) and, at the end of the scope, an empty name (only when it told one).
class PluginLoadNotice {
public:
    explicit PluginLoadNotice(const std::string& name);
    ~PluginLoadNotice();
    PluginLoadNotice(const PluginLoadNotice&) = delete;
    PluginLoadNotice& operator=(const PluginLoadNotice&) = delete;

private:
    bool notified = false;
};

} // namespace velmora
