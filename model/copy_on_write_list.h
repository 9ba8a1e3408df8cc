#pragma once

// A list of plain values that copies of a song share until one of them changes
// it. Every edit starts from a copy of the whole song; with its long lists (the
// notes and controllers of tracks and patterns) shared, that copy costs the same
// whatever the song's size, and only the list an edit touches is copied.
//
// It reads like a std::vector. Any non-const access (a mutable element,
// iterator or reference to the items) first makes the items this list's own,
// and from then on copies of the list copy its items instead of sharing them,
// because a reference handed out may still change them. `settle()` says that
// no such reference remains (a committed document version), so copies share
// again.
//
// Readers on several threads may copy and read one list at once; a change needs
// the list to itself, as a std::vector does.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

template <class T>
class CopyOnWriteList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    // Values a reader derives from the items, kept with them while they are shared
    // and forgotten when they change: slots 0 to 2 hold the sizes of a project
    // text (project_format/list_sizes.cpp), slot 3 the memory estimate
    // (model/memory_estimate.cpp), slots 4 and 5 passed project checks
    // (project_format/project_limits.cpp), slot 6 whether the items equal themselves
    // (operator== below).
    static constexpr std::size_t derivedSlots = 7;

    CopyOnWriteList() noexcept = default;
    CopyOnWriteList(std::vector<T> items) { adopt(std::move(items)); }
    CopyOnWriteList(std::initializer_list<T> items) { adopt(std::vector<T>(items)); }
    explicit CopyOnWriteList(size_type count) { adopt(std::vector<T>(count)); }
    CopyOnWriteList(size_type count, const T& value) { adopt(std::vector<T>(count, value)); }
    template <class Input, class = typename std::iterator_traits<Input>::iterator_category>
    CopyOnWriteList(Input first, Input last)
    {
        adopt(std::vector<T>(first, last));
    }

    CopyOnWriteList(const CopyOnWriteList& other) : block(other.exclusive ? copyOf(other) : other.block) {}
    CopyOnWriteList(CopyOnWriteList&& other) noexcept
        : block(std::move(other.block)), exclusive(std::exchange(other.exclusive, false))
    {}
    // A list whose items were handed out keeps them in place, so the references stay valid.
    CopyOnWriteList& operator=(const CopyOnWriteList& other)
    {
        if (this == &other)
            return *this;
        if (exclusive)
            block->items = other.items();
        else
            block = other.exclusive ? copyOf(other) : other.block;
        return *this;
    }
    CopyOnWriteList& operator=(CopyOnWriteList&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (exclusive) {
            if (other.block && other.block.use_count() == 1)
                block->items = std::move(other.block->items);
            else
                block->items = other.items();
            other.block.reset();
            other.exclusive = false;
        } else {
            block = std::move(other.block);
            exclusive = std::exchange(other.exclusive, false);
        }
        return *this;
    }
    CopyOnWriteList& operator=(std::vector<T> items)
    {
        adopt(std::move(items));
        return *this;
    }
    CopyOnWriteList& operator=(std::initializer_list<T> items)
    {
        adopt(std::vector<T>(items));
        return *this;
    }

    // Reading.
    const std::vector<T>& items() const noexcept { return block ? block->items : noItems; }
    operator const std::vector<T>&() const noexcept { return items(); }
    size_type size() const noexcept { return items().size(); }
    bool empty() const noexcept { return items().empty(); }
    size_type capacity() const noexcept { return items().capacity(); }
    size_type max_size() const noexcept { return items().max_size(); }
    const T& operator[](size_type index) const noexcept { return items()[index]; }
    const T& at(size_type index) const { return items().at(index); }
    const T& front() const noexcept { return items().front(); }
    const T& back() const noexcept { return items().back(); }
    const T* data() const noexcept { return items().data(); }
    const_iterator begin() const noexcept { return items().begin(); }
    const_iterator end() const noexcept { return items().end(); }
    const_iterator cbegin() const noexcept { return items().cbegin(); }
    const_iterator cend() const noexcept { return items().cend(); }
    const_reverse_iterator rbegin() const noexcept { return items().rbegin(); }
    const_reverse_iterator rend() const noexcept { return items().rend(); }
    const_reverse_iterator crbegin() const noexcept { return items().crbegin(); }
    const_reverse_iterator crend() const noexcept { return items().crend(); }

    // Changing: the items become this list's own first.
    std::vector<T>& edit()
    {
        if (!block)
            block = std::make_shared<Block>();
        else if (block.use_count() != 1) {
            block = std::make_shared<Block>(block->items);
        } else {
            // The last other owner let go; its reads happen before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!exclusive)
                block->forget();
        }
        exclusive = true;
        return block->items;
    }
    operator std::vector<T>&() { return edit(); }
    T& operator[](size_type index) { return edit()[index]; }
    T& at(size_type index) { return edit().at(index); }
    T& front() { return edit().front(); }
    T& back() { return edit().back(); }
    T* data() { return edit().data(); }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    reverse_iterator rbegin() { return edit().rbegin(); }
    reverse_iterator rend() { return edit().rend(); }

    void push_back(const T& value) { edit().push_back(value); }
    void push_back(T&& value) { edit().push_back(std::move(value)); }
    template <class... Arguments>
    T& emplace_back(Arguments&&... arguments)
    {
        return edit().emplace_back(std::forward<Arguments>(arguments)...);
    }
    void pop_back() { edit().pop_back(); }
    void clear() noexcept
    {
        if (exclusive)
            block->items.clear();
        else
            block.reset();
    }
    void reserve(size_type count) { edit().reserve(count); }
    void resize(size_type count) { edit().resize(count); }
    void resize(size_type count, const T& value) { edit().resize(count, value); }
    void shrink_to_fit() { edit().shrink_to_fit(); }
    template <class... Arguments>
    void assign(Arguments&&... arguments)
    {
        edit().assign(std::forward<Arguments>(arguments)...);
    }
    void assign(std::initializer_list<T> items) { edit().assign(items); }

    // Positions given before the items became this list's own may point into the
    // shared items; they are carried over by their offset.
    template <class... Arguments>
    iterator insert(const_iterator position, Arguments&&... arguments)
    {
        const auto offset = position - cbegin();
        auto& own = edit();
        return own.insert(own.cbegin() + offset, std::forward<Arguments>(arguments)...);
    }
    iterator insert(const_iterator position, std::initializer_list<T> items)
    {
        const auto offset = position - cbegin();
        auto& own = edit();
        return own.insert(own.cbegin() + offset, items);
    }
    template <class... Arguments>
    iterator emplace(const_iterator position, Arguments&&... arguments)
    {
        const auto offset = position - cbegin();
        auto& own = edit();
        return own.emplace(own.cbegin() + offset, std::forward<Arguments>(arguments)...);
    }
    iterator erase(const_iterator position)
    {
        const auto offset = position - cbegin();
        auto& own = edit();
        return own.erase(own.cbegin() + offset);
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const auto from = first - cbegin();
        const auto to = last - cbegin();
        auto& own = edit();
        return own.erase(own.cbegin() + from, own.cbegin() + to);
    }
    void swap(CopyOnWriteList& other) noexcept
    {
        block.swap(other.block);
        std::swap(exclusive, other.exclusive);
    }
    friend void swap(CopyOnWriteList& a, CopyOnWriteList& b) noexcept { a.swap(b); }

    // No reference handed out by a change remains: copies share the items again.
    void settle() noexcept
    {
        if (exclusive && block)
            block->forget();
        exclusive = false;
    }

    // Whether two lists share their items (then they are equal without comparing).
    bool sharesWith(const CopyOnWriteList& other) const noexcept { return block == other.block; }
    // The same for every list sharing these items, so that what they hold is counted
    // once; null while the list holds nothing.
    const void* itemsIdentity() const noexcept { return block.get(); }

    // A derived value kept with shared items, or false; items that may still change
    // through a handed-out reference keep nothing.
    bool recallDerived(std::size_t slot, std::uint64_t& value) const noexcept
    {
        if (!block || exclusive)
            return false;
        const auto kept = block->derived[slot].load(std::memory_order_relaxed);
        if (kept == unknown)
            return false;
        value = kept;
        return true;
    }
    void keepDerived(std::size_t slot, std::uint64_t value) const noexcept
    {
        if (block && !exclusive && value != unknown)
            block->derived[slot].store(value, std::memory_order_relaxed);
    }

    // Shared items are one value, but not always equal to themselves: a NaN in
    // them compares unequal, as it does in a plain vector. Whether they do is
    // kept with them, so a shared list is walked once, not on every comparison.
    friend bool operator==(const CopyOnWriteList& a, const CopyOnWriteList& b)
    {
        if (a.block != b.block)
            return a.items() == b.items();
        if (!a.block)
            return true;
        std::uint64_t known = 0;
        if (a.recallDerived(selfEqualSlot, known))
            return known == 1;
        const bool equal = a.block->items == a.block->items;
        a.keepDerived(selfEqualSlot, equal ? 1 : 0);
        return equal;
    }
    friend bool operator==(const CopyOnWriteList& a, const std::vector<T>& b) { return a.items() == b; }

private:
    static constexpr std::uint64_t unknown = ~std::uint64_t{0};
    static constexpr std::size_t selfEqualSlot = 6;

    struct Block {
        Block() noexcept { forget(); }
        explicit Block(const std::vector<T>& from) : items(from) { forget(); }
        explicit Block(std::vector<T>&& from) noexcept : items(std::move(from)) { forget(); }
        void forget() noexcept
        {
            for (auto& value : derived)
                value.store(unknown, std::memory_order_relaxed);
        }

        std::vector<T> items;
        std::array<std::atomic<std::uint64_t>, derivedSlots> derived;
    };

    // Made before main, so a read of an empty list never meets a guarded initialisation.
    static inline const std::vector<T> noItems{};
    static std::shared_ptr<Block> copyOf(const CopyOnWriteList& other)
    {
        return other.block ? std::make_shared<Block>(other.block->items) : nullptr;
    }
    void adopt(std::vector<T>&& items)
    {
        if (exclusive)
            block->items = std::move(items);
        else
            block = std::make_shared<Block>(std::move(items));
    }

    std::shared_ptr<Block> block;
    bool exclusive = false;
};

} // namespace velmora
