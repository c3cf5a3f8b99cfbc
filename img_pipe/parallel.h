#pragma once
// The split of a conversion into row bands on a worker pool.

#include <img_pipe/work_pool.h>

#include <img/image.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace img_pipe::parallel {

// A counted reference to a pool (or none) and the band counts of a transform state.
struct pool_handle
{
    worker_thread_pool* pool = nullptr;
    std::size_t configured_threads = 1;
    std::size_t active_threads = 1;

    bool is_parallel() const noexcept { return pool != nullptr && active_threads > 1; }
};

// What a banded call runs once per band.
class func_caller
{
public:
    virtual void invoke(img::img_descriptor& destination, img::img_descriptor& source) = 0;

protected:
    ~func_caller() = default;
};

template <class F>
class func_instance final : public func_caller
{
public:
    explicit func_instance(F f) : f_(std::move(f)) {}
    void invoke(img::img_descriptor& destination, img::img_descriptor& source) override { f_(destination, source); }

private:
    F f_;
};

struct line_split
{
    uint64_t bands = 0;
    uint64_t rows_per_band = 0;  // {0, 0}: do not split

    friend bool operator==(const line_split&, const line_split&) = default;
};

// Bands of at least 64 rows, all but the last a multiple of 4 rows; under 128 lines or with one
// thread the image is not split.
line_split split_line_range(uint64_t lines, uint64_t threads) noexcept;

// Band `index` of an image cut into bands of `rows_per_band` rows (the last band takes the rest),
// with the band flags set.
img::img_descriptor make_line_band_descriptor(const img::img_descriptor& image, uint64_t index,
                                              uint64_t rows_per_band, bool last) noexcept;

uint8_t* row_pointer(const img::img_descriptor& image, int32_t row, int plane = 0) noexcept;

// Runs `caller` over row bands of the pair, on the calling thread and the handle's pool, and
// returns when every band is done and no pool thread touches the call any more; runs it once on
// the whole pair when there is no pool, the heights differ or the image is too small to split.
// When the pool takes no tasks (it is stopping, or out of memory) the caller runs every band.
void parallel_for_lines(const pool_handle& handle, func_caller& caller, img::img_descriptor& destination,
                        img::img_descriptor& source);

} // namespace img_pipe::parallel
