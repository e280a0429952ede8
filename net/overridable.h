#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>

namespace overridable_detail {

// Values that fit a lock-free atomic are read without a lock; larger ones (a pace of three
// numbers) behind a mutex, so that no platform needs libatomic for them.
template <typename T, bool = std::atomic<T>::is_always_lock_free> class Store {
public:
    constexpr explicit Store(T value) : value_(value) { }
    T load() const { return value_.load(); }
    T exchange(T value) { return value_.exchange(value); }

private:
    std::atomic<T> value_;
};

template <typename T> class Store<T, false> {
public:
    constexpr explicit Store(T value) : value_(value) { }
    T load() const
    {
        const std::lock_guard lock(mutex_);
        return value_;
    }
    T exchange(T value)
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(value_, value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

} // namespace overridable_detail

template <typename T> class ScopedOverride;

// A value that the program fixes and reads where it needs it (a time-out, a pace, a memory
// budget), which a test replaces for a scope with a ScopedOverride: a shorter time-out, so that it
// sees the bound at work without waiting it out, or a smaller budget, so that it fills it without
// allocating hundreds of megabytes. Code only: no setting reaches it. Any thread may read it.
template <typename T> class Overridable {
    static_assert(std::is_trivially_copyable_v<T>, "held by value and swapped whole");

public:
    constexpr explicit Overridable(T value) : value_(value) { }
    Overridable(const Overridable&) = delete;
    Overridable& operator=(const Overridable&) = delete;

    // The value in force: the program's own, or the innermost scope's that replaced it.
    T get() const { return value_.load(); }

private:
    friend class ScopedOverride<T>;
    overridable_detail::Store<T> value_;
};

// Replaces an Overridable's value for as long as it lives, and puts the previous one back when it
// ends. Scopes nest when they end in the reverse order of their start, as scopes on a stack do.
template <typename T> class [[nodiscard]] ScopedOverride {
public:
    ScopedOverride(Overridable<T>& slot, T value) : slot_(slot), previous_(slot.value_.exchange(value)) { }
    ~ScopedOverride() { slot_.value_.exchange(previous_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Overridable<T>& slot_;
    T previous_;
};

// The value's type is the slot's: ScopedOverride budget(kBudget, 1024) on a 64-bit slot.
template <typename T, typename U> ScopedOverride(Overridable<T>&, U) -> ScopedOverride<T>;
