#pragma once
// The error value exchanged between the module and the host.
//
// A move-only owner of one heap record, released through the deleter stored beside it, so a
// value made on one side of the module boundary can be destroyed on the other. Code 0 is
// success; the shared success record is static and never freed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zt5::impl {

class InternalError
{
public:
    // Pointer first, then length: the host reads the record by this layout, whatever the
    // standard library's own string_view looks like.
    struct StaticText
    {
        const char* data = nullptr;
        uint64_t size = 0;
    };

    struct Impl
    {
        int32_t code = 0;
        StaticText function;  // signature of the raising function
        std::string message;
        int32_t level = 6;    // spdlog numbering
    };
    using deleter_type = void (*)(Impl*);

    InternalError() noexcept : InternalError(success()) {}

    InternalError(int32_t code, std::string_view function, std::string message, int32_t level)
        : deleter_(&delete_record),
          record_(new Impl{code, {function.data(), function.size()}, std::move(message), level})
    {
    }

    InternalError(InternalError&& other) noexcept : deleter_(other.deleter_), record_(other.record_)
    {
        other.reset_to_success();
    }

    InternalError& operator=(InternalError&& other) noexcept
    {
        if (this != &other) {
            release();
            deleter_ = other.deleter_;
            record_ = other.record_;
            other.reset_to_success();
        }
        return *this;
    }

    InternalError(const InternalError&) = delete;
    InternalError& operator=(const InternalError&) = delete;

    ~InternalError() { release(); }

    static InternalError success() noexcept
    {
        InternalError e{nullptr, nullptr};
        e.reset_to_success();
        return e;
    }

    // Independent copy; logs nothing.
    [[nodiscard]] InternalError clone() const
    {
        return InternalError{record_->code, function(), record_->message, record_->level};
    }

    [[nodiscard]] int32_t code() const noexcept { return record_->code; }
    [[nodiscard]] bool is_success() const noexcept { return record_->code == 0; }
    [[nodiscard]] std::string_view function() const noexcept
    {
        return {record_->function.data, static_cast<std::size_t>(record_->function.size)};
    }
    [[nodiscard]] const std::string& message() const noexcept { return record_->message; }
    [[nodiscard]] int32_t level() const noexcept { return record_->level; }

private:
    InternalError(deleter_type d, Impl* r) noexcept : deleter_(d), record_(r) {}

    static void delete_record(Impl* r) { delete r; }
    static void keep_record(Impl*) {}

    static Impl* success_record() noexcept
    {
        static Impl record{0, {}, {}, 6};
        return &record;
    }

    // A moved-from value stays safe to query: it holds the success record.
    void reset_to_success() noexcept
    {
        deleter_ = &keep_record;
        record_ = success_record();
    }

    void release() noexcept
    {
        if (record_ != nullptr) {
            deleter_(record_);
        }
        record_ = nullptr;
    }

    deleter_type deleter_;
    Impl* record_;
};

static_assert(offsetof(InternalError::Impl, function) == 8 && offsetof(InternalError::Impl, message) == 24);

} // namespace zt5::impl
