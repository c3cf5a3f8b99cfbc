/*
 * Parses an AVI file made of RIFF lists with OpenDML extensions from raw bytes into an avi_walk,
 * and records each deviation as a text line in problems instead of stopping at the first one.
 * reader gives bounds tests and little-endian reads. walker splits a byte range into chunks and
 * reports size, order and count mismatches. walk_avi treats each top-level RIFF list as a segment:
 * the first, "AVI ", holds hdrl, movi, ix00 and idx1, and every later one, "AVIX", holds movi and
 * ix00. check_indexes then compares the super index, the standard indexes, idx1 and the three
 * frame counts with the frames found.
 */
#include "riff_walker.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace zt5::test {
namespace {

class reader
{
public:
    explicit reader(std::span<const std::byte> file) : file_(file) {}

    // Written as size <= size - offset so that offset + size cannot overflow, and offset is tested
    // first so the subtraction cannot wrap. For a 100-byte file, has(96, 8) gives 8 <= 4, which is
    // false.
    bool has(uint64_t offset, uint64_t size) const { return offset <= file_.size() && size <= file_.size() - offset; }

    uint64_t le(uint64_t offset, int bytes) const
    {
        uint64_t v = 0;
        // Bytes are taken from the highest offset down: for the bytes 34 12, i = 1 gives 0x12 and
        // then i = 0 gives 0x1234.
        for (int i = bytes - 1; i >= 0; --i) {
            v = v << 8 | static_cast<uint8_t>(file_[offset + i]);
        }
        return v;
    }
    uint8_t u8(uint64_t offset) const { return static_cast<uint8_t>(le(offset, 1)); }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(le(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(le(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return le(offset, 8); }
    std::string tag(uint64_t offset) const
    {
        // The four bytes are copied as they are, including non-printable ones, so a comparison
        // with a tag such as "00db" is a byte comparison.
        std::string s(4, ' ');
        for (int i = 0; i < 4; ++i) {
            s[i] = static_cast<char>(file_[offset + i]);
        }
        return s;
    }
    bool all_zero(uint64_t offset, uint64_t size) const
    {
        const auto bytes = file_.subspan(offset, size);
        return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
    }

private:
    std::span<const std::byte> file_;
};

// Walks the children of one list or of the file; every child must lie inside [begin, end).
class walker
{
public:
    // The walker keeps references to the reader and to the problem list, so both must outlive it;
    // in walk_avi they are locals of the same function.
    walker(const reader& r, std::vector<std::string>& problems) : r_(r), problems_(problems) {}

    void problem(std::string text) { problems_.push_back(std::move(text)); }

    // The children (chunks and lists) between begin and end, in order; lists as their header chunk.
    std::vector<riff_chunk> children(uint64_t begin, uint64_t end, const std::string& where)
    {
        std::vector<riff_chunk> out;
        uint64_t at = begin;
        while (at < end) {
            // The 8-byte header must fit both in the file and in the enclosing range; without the
            // second test, a child could begin inside its parent and end outside it.
            if (!r_.has(at, 8) || at + 8 > end) {
                problem(fmt::format("{}: truncated chunk header at {}", where, at));
                break;
            }
            riff_chunk c{r_.tag(at), at, r_.u32(at + 4)};
            // Odd-sized chunks are followed by one pad byte: a 5-byte chunk whose data starts at
            // 20 gives next = 20 + 5 + 1 = 26.
            const uint64_t next = c.data() + c.size + c.size % 2;
            if (next > end) {
                problem(fmt::format("{}: chunk '{}' at {} of size {} runs past its list's end {}", where, c.id, at,
                                    c.size, end));
                // After an overrun nothing further can be located, so the walk stops and returns
                // the children found so far.
                break;
            }
            // The pad byte lies inside the range because next <= end was already checked.
            if (c.size % 2 != 0 && r_.u8(c.data() + c.size) != 0) {
                problem(fmt::format("{}: pad byte of '{}' at {} is not zero", where, c.id, at));
            }
            out.push_back(c);
            at = next;
        }
        return out;
    }

    // A list's type and its children, after checking that it is a list of that type.
    std::optional<std::vector<riff_chunk>> list(const riff_chunk& c, const std::string& id, const std::string& type)
    {
        // The size of at least 4 guarantees that the type tag lies inside the chunk before it is
        // read; the children then start after that 4-byte type.
        if (c.id != id || c.size < 4 || r_.tag(c.data()) != type) {
            problem(fmt::format("expected {} '{}' at {}, found '{}'", id, type, c.offset, c.id));
            return std::nullopt;
        }
        return children(c.data() + 4, c.data() + c.size, type);
    }

    bool chunk(const std::vector<riff_chunk>& kids, std::size_t i, const std::string& id, const std::string& where)
    {
        // Children are checked by position, not searched for: a list that is too short is reported
        // with "nothing" in place of the id that was found.
        if (i >= kids.size() || kids[i].id != id) {
            problem(fmt::format("{}: child {} should be '{}', found '{}'", where, i, id,
                                i < kids.size() ? kids[i].id : std::string{"nothing"}));
            return false;
        }
        return true;
    }

    void expect_size(const riff_chunk& c, uint64_t size)
    {
        if (c.size != size) {
            problem(fmt::format("'{}' at {} has size {}, expected {}", c.id, c.offset, c.size, size));
        }
    }

    void expect_count(const std::vector<riff_chunk>& kids, std::size_t n, const std::string& where)
    {
        if (kids.size() != n) {
            problem(fmt::format("{} holds {} children, expected {}", where, kids.size(), n));
        }
    }

private:
    const reader& r_;
    std::vector<std::string>& problems_;
};

void read_headers(const reader& r, walker& w, const riff_chunk& hdrl, avi_walk& out)
{
    auto& h = out.headers;
    const auto kids = w.list(hdrl, "LIST", "hdrl");
    if (!kids) {
        return;
    }
    // expect_count only reports a mismatch, so each child below is still guarded by its own size
    // test.
    w.expect_count(*kids, 3, "hdrl");
    if (w.chunk(*kids, 0, "avih", "hdrl")) {
        const auto& c = (*kids)[0];
        w.expect_size(c, 56);
        const uint64_t d = c.data();
        h.micro_sec_per_frame = r.u32(d);
        h.max_bytes_per_sec = r.u32(d + 4);
        // The message names what these fields are: offset 8 holds padding, 20 holds initial frames
        // and 40 to 55 are reserved, and each must be zero.
        if (r.u32(d + 8) != 0 || r.u32(d + 20) != 0 || !r.all_zero(d + 40, 16)) {
            w.problem("avih: padding, initial frames or reserved fields are not zero");
        }
        h.avih_flags = r.u32(d + 12);
        h.avih_total_frames = r.u32(d + 16);
        h.streams = r.u32(d + 24);
        h.avih_buffer_size = r.u32(d + 28);
        h.avih_width = r.u32(d + 32);
        h.avih_height = r.u32(d + 36);
    }
    if (kids->size() > 1) {
        if (const auto strl = w.list((*kids)[1], "LIST", "strl")) {
            w.expect_count(*strl, 3, "strl");
            if (w.chunk(*strl, 0, "strh", "strl")) {
                const auto& c = (*strl)[0];
                w.expect_size(c, 56);
                const uint64_t d = c.data();
                h.strh_type = r.tag(d);
                h.handler = r.tag(d + 4);
                if (r.u32(d + 8) != 0 || r.u32(d + 12) != 0 || r.u32(d + 16) != 0 || r.u32(d + 28) != 0 ||
                    r.u32(d + 40) != 0 || r.u32(d + 44) != 0 || r.u32(d + 48) != 0) {
                    w.problem("strh: flags, priority, initial frames, start, quality, sample size or frame origin not zero");
                }
                h.scale = r.u32(d + 20);
                h.rate = r.u32(d + 24);
                h.strh_length = r.u32(d + 32);
                h.strh_buffer_size = r.u32(d + 36);
                // The frame rectangle's right and bottom are read as signed 16-bit values.
                h.frame_right = static_cast<int16_t>(r.u16(d + 52));
                h.frame_bottom = static_cast<int16_t>(r.u16(d + 54));
            }
            if (w.chunk(*strl, 1, "strf", "strl")) {
                const auto& c = (*strl)[1];
                const uint64_t d = c.data();
                // strf must begin with a 40-byte bitmap info header; its height is kept signed.
                if (r.u32(d) != 40) {
                    w.problem("strf: header size is not 40");
                }
                h.bmp_width = static_cast<int32_t>(r.u32(d + 4));
                h.bmp_height = static_cast<int32_t>(r.u32(d + 8));
                h.planes = r.u16(d + 12);
                h.bit_count = r.u16(d + 14);
                h.compression = r.u32(d + 16);
                h.size_image = r.u32(d + 20);
                h.clr_used = r.u32(d + 32);
                if (r.u32(d + 24) != 0 || r.u32(d + 28) != 0 || r.u32(d + 36) != 0) {
                    w.problem("strf: resolution or important colours not zero");
                }
                // The palette follows the header, 4 bytes per colour: 256 colours give an expected
                // size of 40 + 1024 = 1064.
                w.expect_size(c, 40 + 4 * uint64_t{h.clr_used});
                // has bounds the loop, so a clr_used larger than the chunk stops at the end of the
                // file rather than reading past it.
                for (uint32_t i = 0; i < h.clr_used && r.has(d + 40 + 4 * i, 4); ++i) {
                    h.palette.push_back(r.u32(d + 40 + 4 * i));
                }
            }
            if (w.chunk(*strl, 2, "indx", "strl")) {
                const auto& c = (*strl)[2];
                // The super index has a fixed size: a 24-byte header and 1024 entries of 16 bytes,
                // 16408 bytes in all.
                w.expect_size(c, 24 + 16 * 1024);
                const uint64_t d = c.data();
                // A super index needs 4 longs per entry, sub-type 0, index type 0, chunk id '00db'
                // and 12 zero reserved bytes.
                if (r.u16(d) != 4 || r.u8(d + 2) != 0 || r.u8(d + 3) != 0 || r.tag(d + 8) != "00db" ||
                    !r.all_zero(d + 12, 12)) {
                    w.problem("indx: header is not a super index of '00db' chunks");
                }
                h.super_entries_in_use = r.u32(d + 4);
                // Entry counts above the table's 1024 slots are reported and not read, so the loop
                // stays inside the chunk.
                if (h.super_entries_in_use > 1024) {
                    w.problem(fmt::format("indx: {} entries in use", h.super_entries_in_use));
                } else {
                    for (uint32_t i = 0; i < h.super_entries_in_use; ++i) {
                        const uint64_t e = d + 24 + 16 * uint64_t{i};
                        h.super_index.push_back({r.u64(e), r.u32(e + 8), r.u32(e + 12)});
                    }
                    // With 2 entries in use, the unused tail starts at d + 56 and must be zero up
                    // to the end of the chunk.
                    const uint64_t unused = d + 24 + 16 * uint64_t{h.super_entries_in_use};
                    if (!r.all_zero(unused, d + c.size - unused)) {
                        w.problem("indx: entries past the ones in use are not zero");
                    }
                }
            }
        }
    }
    if (kids->size() > 2) {
        if (const auto odml = w.list((*kids)[2], "LIST", "odml")) {
            w.expect_count(*odml, 1, "odml");
            if (w.chunk(*odml, 0, "dmlh", "odml")) {
                w.expect_size((*odml)[0], 248);
                h.dmlh_total_frames = r.u32((*odml)[0].data());
                if (!r.all_zero((*odml)[0].data() + 4, 244)) {
                    w.problem("dmlh: bytes after the frame count are not zero");
                }
            }
        }
    }
}

// The "movi" list of one segment and the standard index "ix00" after it.
void read_segment_body(const reader& r, walker& w, const std::vector<riff_chunk>& kids, std::size_t first,
                       avi_walked_segment& seg)
{
    if (kids.size() > first) {
        // This is the position of the 'movi' type tag; check_indexes requires ix00's base to equal
        // it.
        seg.movi_type_position = kids[first].data();
        if (const auto frames = w.list(kids[first], "LIST", "movi")) {
            for (const auto& f : *frames) {
                // Chunks other than '00db' are reported but still kept in frames, so the index
                // checks count them too.
                if (f.id != "00db") {
                    w.problem(fmt::format("movi: unexpected chunk '{}' at {}", f.id, f.offset));
                }
            }
            seg.frames = *frames;
        }
    } else {
        w.problem(fmt::format("{} at {}: no movi list", seg.type, seg.riff.offset));
    }
    // The standard index must be the child right after movi.
    if (w.chunk(kids, first + 1, "ix00", seg.type)) {
        seg.ix00 = kids[first + 1];
        const uint64_t d = seg.ix00.data();
        if (seg.ix00.size < 24) {
            w.problem("ix00: shorter than its header");
        } else {
            // A standard index needs 2 longs per entry, sub-type 0, index type 1, chunk id '00db'
            // and a zero reserved field at 20; its base offset is the 64-bit value at 12.
            if (r.u16(d) != 2 || r.u8(d + 2) != 0 || r.u8(d + 3) != 1 || r.tag(d + 8) != "00db" || r.u32(d + 20) != 0) {
                w.problem(fmt::format("ix00 at {}: header is not a standard index of '00db' chunks", seg.ix00.offset));
            }
            const uint32_t n = r.u32(d + 4);
            seg.ix00_base = r.u64(d + 12);
            // The size must be exactly 24 + 8 per entry (3 entries give 48), and entries are read
            // only then, which keeps the reads inside the chunk.
            if (24 + 8 * uint64_t{n} != seg.ix00.size) {
                w.problem(fmt::format("ix00 at {}: {} entries in a chunk of {} bytes", seg.ix00.offset, n,
                                      seg.ix00.size));
            } else {
                for (uint32_t k = 0; k < n; ++k) {
                    seg.ix00_entries.push_back({r.u32(d + 24 + 8 * uint64_t{k}), r.u32(d + 28 + 8 * uint64_t{k}), 0});
                }
            }
        }
    }
}

// The indexes must point at the frames that "movi" holds, and the counts must agree.
void check_indexes(walker& w, avi_walk& out)
{
    const auto& h = out.headers;
    // There must be one super-index entry per segment.
    if (h.super_entries_in_use != out.segments.size()) {
        w.problem(fmt::format("indx: {} entries in use for {} segments", h.super_entries_in_use, out.segments.size()));
    }
    for (std::size_t i = 0; i < out.segments.size(); ++i) {
        const auto& seg = out.segments[i];
        const auto n = seg.frames.size();
        if (i < h.super_index.size()) {
            const auto& e = h.super_index[i];
            // Each super-index entry points at the ix00 chunk header, not its data, with size 24 +
            // 8n and duration n: 10 frames give {ix00 offset, 104, 10}.
            if (e.offset != seg.ix00.offset || e.size != 24 + 8 * n || e.extra != n) {
                w.problem(fmt::format("indx entry {} is {{{}, {}, {}}}, expected {{{}, {}, {}}}", i, e.offset, e.size,
                                      e.extra, seg.ix00.offset, 24 + 8 * n, n));
            }
        }
        if (seg.ix00_base != seg.movi_type_position) {
            w.problem(fmt::format("ix00 of segment {}: base {} is not the movi type field {}", i, seg.ix00_base,
                                  seg.movi_type_position));
        }
        if (seg.ix00_entries.size() != n) {
            w.problem(fmt::format("ix00 of segment {}: {} entries for {} frames", i, seg.ix00_entries.size(), n));
        }
        for (std::size_t k = 0; k < std::min(n, seg.ix00_entries.size()); ++k) {
            const auto& e = seg.ix00_entries[k];
            // Entry offsets are relative to the base and point at frame data: base 1000 with
            // offset 12 must be a frame whose data starts at 1012.
            if (seg.ix00_base + e.offset != seg.frames[k].data() || e.size != seg.frames[k].size) {
                w.problem(fmt::format("ix00 of segment {}, entry {}: {{{}, {}}} does not point at frame data {} of size {}",
                                      i, k, e.offset, e.size, seg.frames[k].data(), seg.frames[k].size));
            }
        }
    }
    // idx1 describes only the first segment's frames.
    if (!out.segments.empty()) {
        const auto& first = out.segments.front();
        if (out.legacy_index.size() != first.frames.size()) {
            w.problem(fmt::format("idx1: {} entries for {} frames of the first segment", out.legacy_index.size(),
                                  first.frames.size()));
        }
        for (std::size_t k = 0; k < std::min(out.legacy_index.size(), first.frames.size()); ++k) {
            const auto& e = out.legacy_index[k];
            // idx1 offsets are also relative to the movi type position but point at the frame's
            // chunk header (offset), not its data; each entry's flags must be exactly 0x10.
            if (first.movi_type_position + e.offset != first.frames[k].offset || e.size != first.frames[k].size ||
                e.extra != 0x10) {
                w.problem(fmt::format("idx1 entry {}: {{{}, {:#x}, {}}} does not describe frame at {}", k, e.offset,
                                      e.extra, e.size, first.frames[k].offset));
            }
        }
    }
    const auto total = out.frame_count();
    // The three header counts must each equal the sum of frames over all segments, not just the
    // first segment.
    if (h.avih_total_frames != total || h.strh_length != total || h.dmlh_total_frames != total) {
        w.problem(fmt::format("frame counts avih {}, strh {}, dmlh {} for {} frames", h.avih_total_frames, h.strh_length,
                              h.dmlh_total_frames, total));
    }
}

} // namespace

std::size_t avi_walk::frame_count() const
{
    std::size_t n = 0;
    for (const auto& s : segments) {
        n += s.frames.size();
    }
    return n;
}

// The top-level lists up to the first one that was begun but never ended (its size is still 0):
// what is past it is the unfinished segment of a recording that was killed.
std::vector<riff_chunk> finished_lists(const reader& r, walker& w, uint64_t size)
{
    std::vector<riff_chunk> top;
    // Each pass moves past the last chunk kept; 12 bytes are needed to read an id, a size and a
    // list type.
    for (uint64_t at = 0; r.has(at, 12); at = top.back().data() + top.back().size + top.back().size % 2) {
        const riff_chunk c{r.tag(at), at, r.u32(at + 4)};
        // A RIFF list whose size is still 0 marks a segment that was begun but not finished; it
        // and everything after it are left out without a problem being reported.
        if (c.id == "RIFF" && c.size == 0) {
            break;
        }
        // Any other chunk that runs past the file is reported and ends the walk.
        if (!r.has(c.data(), c.size)) {
            w.problem(fmt::format("file: '{}' at {} of size {} runs past the end {}", c.id, at, c.size, size));
            break;
        }
        top.push_back(c);
    }
    return top;
}

avi_walk walk_avi(std::span<const std::byte> file, avi_file_state state)
{
    avi_walk out;
    const reader r{file};
    walker w{r, out.problems};

    // A finished file is walked as one range, so a truncated or overrunning top-level chunk is
    // reported; a killed one is cut back to its finished lists first.
    const auto top = state == avi_file_state::killed ? finished_lists(r, w, file.size())
                                                      : w.children(0, file.size(), "file");
    if (top.empty()) {
        w.problem("no RIFF list");
        return out;
    }
    for (std::size_t s = 0; s < top.size(); ++s) {
        avi_walked_segment seg;
        seg.riff = top[s];
        // Only the first segment is "AVI "; every later one must be "AVIX".
        seg.type = s == 0 ? "AVI " : "AVIX";
        const auto kids = w.list(top[s], "RIFF", seg.type);
        if (!kids) {
            // A malformed segment ends the loop, so later segments are not collected, but
            // check_indexes still runs on those already found.
            break;
        }
        std::size_t first = 0;
        if (s == 0) {
            if (w.chunk(*kids, 0, "LIST", "AVI ")) {
                read_headers(r, w, (*kids)[0], out);
            }
            // In the first segment hdrl is child 0, which moves movi and ix00 along by one.
            first = 1;
        }
        read_segment_body(r, w, *kids, first, seg);
        if (s == 0) {
            w.expect_count(*kids, 4, "RIFF AVI ");
            if (kids->size() > 3 && w.chunk(*kids, 3, "idx1", "AVI ")) {
                out.has_idx1 = true;
                const auto& c = (*kids)[3];
                if (c.size % 16 != 0) {
                    w.problem("idx1: size is not a multiple of 16");
                }
                // Only whole 16-byte entries are read: a 40-byte idx1 gives two entries, and the 8
                // bytes left over are reported by the size test above.
                for (uint64_t e = c.data(); e + 16 <= c.data() + c.size; e += 16) {
                    if (r.tag(e) != "00db") {
                        w.problem(fmt::format("idx1 entry at {}: id '{}'", e, r.tag(e)));
                    }
                    // Entries are stored as {offset at +8, size at +12, flags at +4};
                    // check_indexes compares flags through extra.
                    out.legacy_index.push_back({r.u32(e + 8), r.u32(e + 12), r.u32(e + 4)});
                }
            }
        } else {
            // A later segment holds only its movi list and its ix00 index.
            w.expect_count(*kids, 2, "RIFF AVIX");
        }
        out.segments.push_back(std::move(seg));
    }
    check_indexes(w, out);
    return out;
}

} // namespace zt5::test
