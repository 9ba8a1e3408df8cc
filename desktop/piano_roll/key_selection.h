#pragma once

// The selected note keys in the order they were chosen, with a hash index beside them:
// painting and drag steps ask for every note whether it is selected, and a pattern may
// hold tens of thousands of notes, all of them selected. A change count lets a view that
// shows the selection tell cheaply whether it changed since it last looked.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora::desktop {

class KeySelection {
public:
    KeySelection() = default;
    KeySelection(std::vector<std::string> keys) { assign(std::move(keys)); }
    KeySelection(std::initializer_list<std::string> keys) { assign(std::vector<std::string>(keys)); }
    KeySelection(const KeySelection&) = default;
    KeySelection(KeySelection&&) = default;
    // Assignments keep counting on: the count is this selection's, not the source's.
    KeySelection& operator=(const KeySelection& other)
    {
        if (this != &other) {
            order = other.order;
            index = other.index;
            ++changes;
        }
        return *this;
    }
    KeySelection& operator=(KeySelection&& other) noexcept
    {
        order = std::move(other.order);
        index = std::move(other.index);
        ++changes;
        return *this;
    }
    KeySelection& operator=(std::vector<std::string> keys)
    {
        assign(std::move(keys));
        return *this;
    }
    KeySelection& operator=(std::initializer_list<std::string> keys)
    {
        assign(std::vector<std::string>(keys));
        return *this;
    }

    const std::vector<std::string>& keys() const noexcept { return order; }
    operator const std::vector<std::string>&() const noexcept { return order; }
    bool empty() const noexcept { return order.empty(); }
    bool contains(const std::string& key) const { return index.count(key) != 0; }
    // Grows with every change; equal counts mean the same selection.
    std::uint64_t changeCount() const noexcept { return changes; }

    void clear()
    {
        order.clear();
        index.clear();
        ++changes;
    }
    // Appends a key not yet selected; a selected one keeps its place.
    void push_back(std::string key)
    {
        if (index.insert(key).second) {
            order.push_back(std::move(key));
            ++changes;
        }
    }
    void erase(const std::string& key)
    {
        if (index.erase(key) != 0) {
            std::erase(order, key);
            ++changes;
        }
    }
    template <typename Predicate>
    void eraseIf(Predicate drop)
    {
        std::erase_if(order, [&](const std::string& key) {
            if (!drop(key))
                return false;
            index.erase(key);
            ++changes;
            return true;
        });
    }
    void assign(std::vector<std::string> keys)
    {
        clear();
        for (auto& key : keys)
            push_back(std::move(key));
    }

private:
    std::vector<std::string> order;
    std::unordered_set<std::string> index;
    std::uint64_t changes = 0;
};

} // namespace velmora::desktop
