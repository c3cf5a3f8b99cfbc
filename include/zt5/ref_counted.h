#pragma once
// Intrusive reference counting for objects handed to the host by pointer (property handles).
// Layouts are shared with the host: a vtable pointer, then the 32-bit count.

#include <atomic>
#include <cstdint>
#include <utility>

namespace zt5::impl {

class RefCountedBase
{
public:
    RefCountedBase(const RefCountedBase&) = delete;
    RefCountedBase& operator=(const RefCountedBase&) = delete;

    void add_ref() noexcept { ref_count_.fetch_add(1, std::memory_order_relaxed); }

    // The release that brings the count to zero deletes the object.
    void release() noexcept
    {
        if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    [[nodiscard]] int32_t ref_count() const noexcept { return ref_count_.load(std::memory_order_relaxed); }

protected:
    RefCountedBase() noexcept = default;
    // Only release() deletes: the host never deletes a counted object itself.
    virtual ~RefCountedBase() = default;

private:
    std::atomic<int32_t> ref_count_{1};
};

class RefCounted : public RefCountedBase
{
protected:
    RefCounted() noexcept = default;
    ~RefCounted() override = default;
};

// An owning pointer that holds one count of an object with add_ref() and release().
// One pointer wide, so it can sit in records whose layout the host relies on.
template <class T>
class RefPtr
{
public:
    RefPtr() noexcept = default;

    // Takes over one count the caller already holds.
    static RefPtr adopt(T* object) noexcept { return RefPtr{object}; }

    // Takes a count of its own.
    static RefPtr share(T* object) noexcept
    {
        if (object != nullptr) {
            object->add_ref();
        }
        return RefPtr{object};
    }

    RefPtr(const RefPtr& other) noexcept : RefPtr(share(other.object_)) {}
    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    ~RefPtr() { reset(); }

    void reset() noexcept
    {
        if (T* object = std::exchange(object_, nullptr)) {
            object->release();
        }
    }

    [[nodiscard]] T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit RefPtr(T* object) noexcept : object_(object) {}

    T* object_ = nullptr;
};

} // namespace zt5::impl
