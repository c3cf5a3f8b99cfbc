#pragma once
// The two constant tables that choose the routine for a pair of formats (conversion table) or
// for one format processed in place (in-place table).

#include "transform_record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace img_pipe {

// A factory fills the record's routine and scratch size for the pair's sizes; the capability
// bytes are the row's.
using conversion_factory = transform_record (*)(const img::img_type& dst, const img::img_type& src);
using inplace_factory = transform_record (*)(const img::img_type& image);

namespace row_flags {
inline constexpr uint64_t hidden = 1;  // left out of the supported-format lists
} // namespace row_flags

struct conversion_row
{
    uint32_t src_fourccs[7] = {};  // ends at the first 0
    uint32_t dst_fourccs[3] = {};
    conversion_factory factory = nullptr;
    uint64_t flags = 0;
    capability_bytes capabilities = {};
};

struct inplace_row
{
    uint32_t fourccs[8] = {};  // ends at the first 0; at most 7 are read
    inplace_factory factory = nullptr;
    capability_bytes capabilities = {};
};

std::span<const conversion_row> conversion_rows() noexcept;
std::span<const inplace_row> inplace_rows() noexcept;

bool row_lists_source(const conversion_row& row, uint32_t fourcc) noexcept;
bool row_lists_destination(const conversion_row& row, uint32_t fourcc) noexcept;
bool row_lists_pair(const conversion_row& row, uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
bool row_lists(const inplace_row& row, uint32_t fourcc) noexcept;

// The first row listing both FOURCCs whose routine exists; sizes only reach the factory.
transform_lookup find_conversion_row(const img::img_type& dst, const img::img_type& src);
transform_lookup find_inplace_row(const img::img_type& image);

// Index of the first row listing the pair (or the FOURCC).
std::optional<std::size_t> conversion_row_index(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
std::optional<std::size_t> inplace_row_index(uint32_t fourcc) noexcept;

// Destinations of a source (0: any; seeded with "BGR4", "RGB6", "Y800", "Y16 "), sources of a
// destination (0: any), and the in-place formats; hidden rows are left out.
std::vector<uint32_t> supported_destinations(uint32_t src_fourcc);
std::vector<uint32_t> supported_sources(uint32_t dst_fourcc);
std::vector<uint32_t> inplace_formats();

// The capability bytes of the row that serves the pair (or the format in place).
std::optional<capability_bytes> pair_capabilities(uint32_t dst_fourcc, uint32_t src_fourcc) noexcept;
std::optional<capability_bytes> inplace_capabilities(uint32_t fourcc) noexcept;

bool is_known_fourcc(uint32_t fourcc) noexcept;
int32_t fourcc_bits_per_pixel(uint32_t fourcc) noexcept;

} // namespace img_pipe
