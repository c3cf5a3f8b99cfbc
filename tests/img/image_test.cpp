/*
 * Tests size arithmetic, descriptor building and vertical flipping in img, then the zt5::impl
 * layer that maps pixel format codes to FOURCC-based types and wraps host buffers as descriptors.
 * calc_buffer_size returns 0 for unknown codes, empty or negative sizes, and sizes beyond the
 * signed 32-bit range. calc_buffer_size_64 stays exact. Descriptors split one buffer into
 * consecutive planes with their own pitches. test_buffer is a minimal ImageBuffer used to check
 * to_img_descriptor and the lock-counted release hook.
 */
#include <img/fourcc.h>
#include <img/host_image.h>
#include <img/image.h>

#include <gtest/gtest.h>

#include <vector>

namespace img {
namespace {


TEST(ImageSize, BufferSizeRule)
{
    struct row
    {
        const char* code;
        int32_t w, h;
        uint32_t size;
    };
    // I420 at 640 x 480 is 307200 luma bytes plus two 76800-byte chroma planes, 460800 in all.
    // Y10P at 640 x 480 is 640 * 480 * 10 / 8 = 384000. At 3 x 3, I420 gives 9 + 2 * (9 / 4) = 13.
    // Y411 at 5 x 1 holds 60 bits, which truncates to 7 bytes. Unknown codes, zero width and
    // negative width give 0.
    const row rows[] = {
        {"I420", 640, 480, 460800}, {"YV12", 640, 480, 460800}, {"SGB6", 640, 480, 460800},
        {"YU8p", 640, 480, 921600}, {"YUGp", 640, 480, 1843200}, {"YUfp", 2, 2, 48},
        {"ADp1", 640, 480, 1228800}, {"ADp2", 4, 1, 32},
        {"Y10P", 640, 480, 384000}, {"Y16 ", 640, 480, 614400}, {"MJPG", 640, 480, 0},
        {"Y800", 640, 480, 307200}, {"BGR3", 3, 2, 18}, {"RGB6", 1, 1, 8}, {"Y12P", 3, 1, 4},
        // 4:2:0 with odd sizes: n + 2 * (n / 4), truncating.
        {"I420", 3, 3, 13}, {"YUY2", 5, 1, 10}, {"Y411", 5, 1, 7},
        {"XXXX", 640, 480, 0}, {"Y800", 0, 480, 0}, {"Y800", -1, 4, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(calc_buffer_size(img::make_fourcc(r.code), r.w, r.h), r.size);
        // make_img_type stores the same computed size as its last field.
        EXPECT_EQ(make_img_type(img::make_fourcc(r.code), r.w, r.h), (img_type{img::make_fourcc(r.code), r.w, r.h, r.size}));
    }
}

TEST(ImageSize, SizesBeyondThe32BitRangeAreNotWrapped)
{
    // 65536 x 65536 x 4 bytes is 2^34: the 64-bit size is exact, the 32-bit size refuses.
    EXPECT_EQ(calc_buffer_size_64(img::make_fourcc("BGR4"), 65536, 65536), uint64_t{1} << 34);
    // The 32-bit variant returns 0 rather than a wrapped value.
    EXPECT_EQ(calc_buffer_size(img::make_fourcc("BGR4"), 65536, 65536), 0u);
    EXPECT_EQ(calc_buffer_size_64(img::make_fourcc("I420"), 65536, 65536), (uint64_t{1} << 32) * 3 / 2);
    EXPECT_EQ(calc_buffer_size(img::make_fourcc("I420"), 65536, 65536), 0u);
    // Largest size that still fits.
    EXPECT_EQ(calc_buffer_size(img::make_fourcc("Y800"), 0x7FFFFFFF, 1), 0x7FFFFFFFu);
    // 0x40000000 pixels of 2 bytes is 2^31, one past the signed maximum, so the size is 0.
    EXPECT_EQ(calc_buffer_size(img::make_fourcc("Y16 "), 0x40000000, 1), 0u);
    // 0x7FFFFFFF * 8 overflows a signed line length and gives 0, while 0x0FFFFFFF * 8 = 0x7FFFFFF8
    // still fits.
    EXPECT_EQ(get_line_bytes(img::make_fourcc("RGB6"), 0x7FFFFFFF), 0);
    EXPECT_EQ(get_line_bytes(img::make_fourcc("RGB6"), 0x0FFFFFFF), 0x7FFFFFF8);
    // A single 65536 x 65536 plane is 2^32 bytes, too big for the plane size, so it gives 0.
    EXPECT_EQ(get_plane_size(img::make_fourcc("Y800"), 65536, 65536, 0), 0);
}

TEST(ImageSize, LineBytesAndPlaneSizes)
{
    // Six 10-bit pixels are 60 bits, and the byte count truncates to 7.
    EXPECT_EQ(get_line_bytes(img::make_fourcc("Y10P"), 6), 7);
    EXPECT_EQ(get_line_bytes(img::make_fourcc("I420"), 640), 640);
    EXPECT_EQ(get_plane_line_bytes(img::make_fourcc("I420"), 640, 1), 320);
    // SGB6 interleaves both chroma samples at 16 bits and half width: 320 * 2 = 640 bytes.
    EXPECT_EQ(get_plane_line_bytes(img::make_fourcc("SGB6"), 640, 1), 640);
    EXPECT_EQ(get_plane_line_bytes(img::make_fourcc("YUGp"), 10, 2), 20);
    EXPECT_EQ(get_plane_size(img::make_fourcc("I420"), 640, 480, 0), 307200);
    EXPECT_EQ(get_plane_size(img::make_fourcc("I420"), 640, 480, 2), 76800);
    EXPECT_EQ(get_plane_size(img::make_fourcc("SGB6"), 640, 480, 1), 153600);
    EXPECT_EQ(get_plane_size(img::make_fourcc("BGR3"), 10, 3, 0), 90);
    // A plane index past the format's planes gives size 0.
    EXPECT_EQ(get_plane_size(img::make_fourcc("I420"), 640, 480, 4), 0);
}

TEST(ImageDescriptor, OverABuffer)
{
    std::vector<uint8_t> memory(460800);
    uint8_t* buffer = memory.data();
    // BGR3 at 4 x 2 has a pitch of 4 * 3 = 12 and 24 bytes in all. Planes past the plane count
    // stay value-initialised.
    const img_descriptor mono = make_img_descriptor(make_img_type(img::make_fourcc("BGR3"), 4, 2), buffer);
    EXPECT_EQ(mono.fourcc, img::make_fourcc("BGR3"));
    EXPECT_EQ(mono.data_size, 24u);
    EXPECT_EQ(mono.flags, 0u);
    EXPECT_EQ(mono.planes[0], (img_plane{buffer, 12, 0}));
    for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(mono.planes[p], img_plane{});
    }

    // The descriptor keeps the type's own size, even a wrong one.
    const img_descriptor odd = make_img_descriptor({img::make_fourcc("Y800"), 4, 4, 99}, buffer);
    EXPECT_EQ(odd.data_size, 99u);

    const img_descriptor i420 = make_img_descriptor(make_img_type(img::make_fourcc("I420"), 640, 480), buffer);
    EXPECT_EQ(i420.planes[0], (img_plane{buffer, 640, 0}));
    // Planes follow each other in the buffer: U starts after 307200 luma bytes and V after 307200
    // + 76800 = 384000.
    EXPECT_EQ(i420.planes[1], (img_plane{buffer + 307200, 320, 0}));
    EXPECT_EQ(i420.planes[2], (img_plane{buffer + 384000, 320, 0}));
    EXPECT_EQ(i420.planes[3], img_plane{});

    const img_descriptor sgb6 = make_img_descriptor(make_img_type(img::make_fourcc("SGB6"), 640, 480), buffer);
    EXPECT_EQ(sgb6.planes[0], (img_plane{buffer, 640, 0}));
    EXPECT_EQ(sgb6.planes[1], (img_plane{buffer + 307200, 640, 0}));
    EXPECT_EQ(sgb6.planes[2], img_plane{});

    // The plane, including its negative pitch and size, is taken as given and becomes plane 0.
    // Flags are left at 0.
    const img_plane plane{buffer, -7, 5};
    const img_descriptor from_plane = make_img_descriptor_from_plane({img::make_fourcc("Y800"), 7, 2, 14}, plane);
    EXPECT_EQ(from_plane, (img_descriptor{img::make_fourcc("Y800"), 7, 2, 14, 0, {plane, {}, {}, {}}}));
}

TEST(ImageDescriptor, FlipVertically)
{
    std::vector<uint8_t> memory(460800);
    uint8_t* buffer = memory.data();
    const img_descriptor i420 = make_img_descriptor(make_img_type(img::make_fourcc("I420"), 640, 480), buffer);
    const img_descriptor flipped = flip_vertically(i420);
    // Each plane now starts at its own last row (row 479 for luma, row 239 for chroma) with the
    // pitch negated, so row 0 reads the bottom of memory.
    EXPECT_EQ(flipped.planes[0], (img_plane{buffer + 479 * 640, -640, 0}));
    EXPECT_EQ(flipped.planes[1], (img_plane{buffer + 307200 + 239 * 320, -320, 0}));
    EXPECT_EQ(flipped.planes[2], (img_plane{buffer + 384000 + 239 * 320, -320, 0}));
    EXPECT_EQ(flipped.data_size, i420.data_size);
    // Flipping twice gives back the original descriptor.
    EXPECT_EQ(flip_vertically(flipped), i420);

    img_descriptor empty = make_img_descriptor(make_img_type(img::make_fourcc("Y800"), 640, 0), buffer);
    // With no rows there is no last row to move to, so the descriptor is returned unchanged.
    EXPECT_EQ(flip_vertically(empty), empty);

    img_descriptor banded = make_img_descriptor(make_img_type(img::make_fourcc("BGR4"), 2, 3), buffer);
    // With rows_above set on a 2 x 3 BGR4 image with pitch 8, the flipped start is 2 * 8 = 16
    // bytes in. The flag and the plane's size carry over.
    banded.flags = descriptor_flags::rows_above;
    banded.planes[0].size = 24;
    const img_descriptor b = flip_vertically(banded);
    EXPECT_EQ(b.planes[0], (img_plane{buffer + 16, -8, 24}));
    EXPECT_EQ(b.flags, descriptor_flags::rows_above);
}

TEST(ImageType, OfADescriptorRecomputesTheSize)
{
    img_descriptor d{img::make_fourcc("YUY2"), 8, 2, 12345, 3, {}};
    // The stored data_size (12345) and flags are ignored, and the size is recomputed as 8 * 2 * 2
    // = 32.
    EXPECT_EQ(img_type_of(d), (img_type{img::make_fourcc("YUY2"), 8, 2, 32}));
    EXPECT_EQ(img_type_of(img_type{img::make_fourcc("BGR3"), 2, 2, 1}), (img_type{img::make_fourcc("BGR3"), 2, 2, 12}));
}

} // namespace
} // namespace img

namespace zt5::impl {
namespace {


// A host buffer over caller memory.
class test_buffer final : public ImageBuffer
{
public:
    // pitch belongs to ImageBuffer, so it is set in the constructor body rather than in the
    // initialiser list.
    test_buffer(ImageType type, std::vector<std::byte> bytes, int32_t row_pitch)
        : type_(type), bytes_(std::move(bytes))
    {
        pitch = row_pitch;
    }
    const ImageType* image_type() const override { return &type_; }
    const std::byte* data() const override { return bytes_.data(); }
    uint64_t data_size() const override { return bytes_.size(); }
    // The buffer has no chunk data, so the entries are reset to an empty span.
    void chunk_entries(std::span<const ImageBufferChunk>& entries) const override { entries = {}; }

private:
    ImageType type_;
    std::vector<std::byte> bytes_;
};

TEST(BayerAsMono, Table)
{
    // Each row maps four Bayer codes of one depth and packing to a single mono code. The shared
    // upper bytes within a row show the depth is kept.
    const std::vector<std::pair<std::vector<uint32_t>, uint32_t>> rows = {
        {{0x01080008, 0x01080009, 0x0108000A, 0x0108000B}, 0x01080001},
        {{0x010A0052, 0x010A0054, 0x010A0056, 0x010A0058}, 0x010A0046},
        {{0x010C002A, 0x010C002B, 0x010C002C, 0x010C002D}, 0x010C0006},
        {{0x010C0053, 0x010C0055, 0x010C0057, 0x010C0059}, 0x010C0047},
        {{0x0110002E, 0x0110002F, 0x01100030, 0x01100031}, 0x01100007},
    };
    for (const auto& [bayer, mono] : rows) {
        for (uint32_t code : bayer) {
            EXPECT_EQ(bayer_as_mono(code), mono) << std::hex << code;
        }
    }
    // Unpacked 10- and 12-bit Bayer, the grouped and polarisation codes, and others stay.
    for (uint32_t code : std::initializer_list<uint32_t>{0x0110000C, 0x0110000D, 0x01100010, 0x01100013, 0x810A0114, 0x810C011B, 0x8108000D,
                          0x01080001, 0x02200017, 0u, 0xFFFFFFFF}) {
        // Codes the table does not list come back unchanged, including 0 and 0xFFFFFFFF.
        EXPECT_EQ(bayer_as_mono(code), code) << std::hex << code;
    }
}

TEST(ToImgType, MapsThePixelFormat)
{
    // An unmapped pixel format gives a value-initialised img_type, so its size is 0.
    EXPECT_EQ(to_img_type({0x01100025, 640, 480}, 0, 0), img::img_type{});  // Mono14 has no FOURCC
    EXPECT_EQ(to_img_type({0xFFFFFFFF, 640, 480}, 0, 0), img::img_type{});
    // BayerRG10p becomes Mono10p with flag bit 0; BayerRG10 stays Bayer.
    EXPECT_EQ(to_img_type({0x010A0058, 640, 480}, 0, to_img_flags::bayer_as_mono),
              (img::img_type{img::make_fourcc("Y10p"), 640, 480, 384000}));
    // Without the flag, the packed Bayer FOURCC is used. Its size is 640 * 480 * 10 / 8 = 384000,
    // the same as the mono form.
    EXPECT_EQ(to_img_type({0x010A0058, 640, 480}, 0, 0), (img::img_type{img::make_fourcc("RGAp"), 640, 480, 384000}));
    // The flag does not change unpacked 10-bit Bayer, which keeps RG10 at 2 bytes per pixel:
    // 614400.
    EXPECT_EQ(to_img_type({0x0110000D, 640, 480}, 0, to_img_flags::bayer_as_mono),
              (img::img_type{img::make_fourcc("RG10"), 640, 480, 614400}));
    // A given size is kept even when it differs from the computed one.
    EXPECT_EQ(to_img_type({0x01080001, 4, 4}, 7, 0), (img::img_type{img::make_fourcc("Y800"), 4, 4, 7}));
    // Widths beyond the signed range have no size.
    EXPECT_EQ(to_img_type({0x01080001, 0x80000000u, 1}, 0, 0).buffer_size, 0u);
}

TEST(ToImgDescriptor, SinglePlaneUsesTheBufferPitch)
{
    // Here the row pitch of 8 is wider than the 4-byte line.
    test_buffer buffer({0x01080001, 4, 3}, std::vector<std::byte>(24), 8);
    const img::img_descriptor d = to_img_descriptor(buffer, false, 0);
    EXPECT_EQ(d.fourcc, img::make_fourcc("Y800"));
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 3);
    // data_size and the plane size are 4 * 3 = 12, computed from the type. They do not come from
    // the pitch or the 24 stored bytes.
    EXPECT_EQ(d.data_size, 12u);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.planes[0].data, reinterpret_cast<const uint8_t*>(buffer.data()));
    EXPECT_EQ(d.planes[0].pitch, 8);
    EXPECT_EQ(d.planes[0].size, 12u);
    EXPECT_EQ(d.planes[1], img::img_plane{});
    // The second argument only adds the caller_pixels flag.
    EXPECT_EQ(to_img_descriptor(buffer, true, 0).flags, img::descriptor_flags::caller_pixels);
}

TEST(ToImgDescriptor, PlanarBufferGivesEveryPlane)
{
    // I420 (own code 0x820C0120) at 8 x 4: Y 32 bytes, U and V 8 bytes each.
    test_buffer buffer({0x820C0120, 8, 4}, std::vector<std::byte>(48), 8);
    const img::img_descriptor d = to_img_descriptor(buffer, true, 0);
    const auto* base = reinterpret_cast<const uint8_t*>(buffer.data());
    EXPECT_EQ(d.fourcc, img::make_fourcc("I420"));
    EXPECT_EQ(d.data_size, 48u);
    EXPECT_EQ(d.flags, img::descriptor_flags::caller_pixels);
    // Plane pitches come from each plane's own line bytes: 8 for luma and 4 for half-width chroma.
    // Sizes are 32, 8 and 8, so U starts at 32 and V at 40.
    EXPECT_EQ(d.planes[0], (img::img_plane{const_cast<uint8_t*>(base), 8, 32}));
    EXPECT_EQ(d.planes[1], (img::img_plane{const_cast<uint8_t*>(base + 32), 4, 8}));
    EXPECT_EQ(d.planes[2], (img::img_plane{const_cast<uint8_t*>(base + 40), 4, 8}));
    EXPECT_EQ(d.planes[3], img::img_plane{});
}

TEST(ImageTypeSizes, LineBytesAndBufferSize)
{
    // 5 pixels * 3 bytes = 15 per line, and 3 lines give 45.
    EXPECT_EQ(ImageType_line_bytes({0x02180015, 5, 3}), 15);          // BGR8
    EXPECT_EQ(ImageType_buffer_size({0x02180015, 5, 3}), 45u);
    EXPECT_EQ(ImageType_line_bytes({0x01100025, 5, 3}), 0);           // Mono14: no FOURCC
    EXPECT_EQ(ImageType_buffer_size({0x01100025, 5, 3}), 0u);
    // 4 GiB frames are counted in 64 bits.
    EXPECT_EQ(ImageType_buffer_size({0x02200017, 65536, 16384}), uint64_t{1} << 32);
}

TEST(ToPixelFormat, NoPfncGivesNone)
{
    // A FOURCC maps back to its pixel format. FOURCCs with no matching pixel format give
    // 0xFFFFFFFF.
    EXPECT_EQ(to_pixel_format(img::make_fourcc("YUY2")), 0x02100032u);
    EXPECT_EQ(to_pixel_format(img::make_fourcc("RAW3")), 0xFFFFFFFFu);
    EXPECT_EQ(to_pixel_format(img::make_fourcc("MJPG")), 0xFFFFFFFFu);
    EXPECT_EQ(to_pixel_format(img::make_fourcc("PWL1")), 0xFFFFFFFFu);
    EXPECT_EQ(to_pixel_format(0), 0xFFFFFFFFu);
}

TEST(HostImageBuffer, UnlockRunsTheHookOnceAtZero)
{
    test_buffer buffer({0x01080001, 1, 1}, std::vector<std::byte>(1), 1);
    int calls = 0;
    // Two locks need two unlocks before the count reaches zero.
    buffer.lock();
    buffer.lock();
    buffer.release_hook = [&](ImageBuffer& b) {
        ++calls;
        EXPECT_EQ(&b, &buffer);
        // The hook is cleared before it is called, so it can run only once and cannot call itself
        // again.
        EXPECT_FALSE(b.release_hook);  // moved out before the call
    };
    buffer.unlock();
    EXPECT_EQ(calls, 0);
    // The second unlock brings the count to zero and runs the hook exactly once.
    buffer.unlock();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(buffer.release_hook);
    buffer.lock();
    buffer.unlock();  // no hook set: nothing runs
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zt5::impl
