#include "instruments/outside_plugin_policy.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

std::atomic<bool> allowedFlag{true};
std::mutex observerMutex;
std::function<void(const std::string&)> installedObserver;

} // namespace

void setOutsidePluginsAllowed(bool allowed) noexcept
{
    allowedFlag.exchange(allowed, std::memory_order_acq_rel);
}

bool outsidePluginsAllowed() noexcept
{
    return allowedFlag.load(std::memory_order_acquire);
}

void setPluginLoadObserver(std::function<void(const std::string&)> observer)
{
    std::function<void(const std::string&)> previous;
    {
        std::lock_guard lock(observerMutex);
        previous = std::exchange(installedObserver, std::move(observer));
    }
    // The replaced callable is destroyed outside the lock: its captures may
    // themselves install observers.
}

void notifyPluginLoad(const std::string& name)
{
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(observerMutex);
        observer = installedObserver;
    }
    if (!observer)
        return;
    try {
        observer(name);
    } catch (...) {
        // The launch marker is a safety net; failing to write it must not stop loading.
    }
}

PluginLoadNotice::PluginLoadNotice(const std::string& name)
{
    if (name.empty())
        return;
    notifyPluginLoad(name);
    notified = true;
}

PluginLoadNotice::~PluginLoadNotice()
{
    if (notified)
        notifyPluginLoad({});
}

} // namespace velmora
