#pragma once

// An immutable list shared by shared pointer: what a schedule rebuild hands on
// unchanged from the schedule it replaces, so an edit of one track neither copies
// nor rebuilds the others. Reads look like a const std::vector and never allocate;
// a new list is made by assigning a whole vector.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

template <class T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> values)
        : items(std::make_shared<const std::vector<T>>(std::move(values))), view(items.get())
    {}
    SharedList& operator=(std::vector<T> values)
    {
        items = std::make_shared<const std::vector<T>>(std::move(values));
        view = items.get();
        return *this;
    }
    SharedList(const SharedList&) = default;
    SharedList& operator=(const SharedList&) = default;
    SharedList(SharedList&& other) noexcept : items(std::move(other.items)), view(std::exchange(other.view, &none)) {}
    SharedList& operator=(SharedList&& other) noexcept
    {
        items = std::move(other.items);
        view = std::exchange(other.view, &none);
        return *this;
    }
    ~SharedList() = default;

    const std::vector<T>& get() const noexcept { return *view; }
    operator const std::vector<T>&() const noexcept { return get(); }
    std::vector<T> copy() const { return get(); }

    std::size_t size() const noexcept { return get().size(); }
    bool empty() const noexcept { return get().empty(); }
    const T& operator[](std::size_t index) const noexcept { return get()[index]; }
    const T& front() const noexcept { return get().front(); }
    const T& back() const noexcept { return get().back(); }
    const T* data() const noexcept { return get().data(); }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }

    // The same list, not merely an equal one.
    bool shares(const SharedList& other) const noexcept { return items == other.items; }

    friend bool operator==(const SharedList& a, const SharedList& b) { return a.shares(b) || a.get() == b.get(); }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.get() == b; }

private:
    // Made before main, so a read of an empty list never meets a guarded initialisation.
    static inline const std::vector<T> none{};

    std::shared_ptr<const std::vector<T>> items;
    const std::vector<T>* view = &none; // what items holds, so a read needs no test
};

} // namespace velmora
