/*
 * Checks how register entries answer reads and writes, and how a generated_document sends an
 * address to the right entry. Each entry checks offset and length itself: value entries want
 * offset 0 and at least their size, while function entries want exactly their size. Failures come
 * back as GenICam error codes. The RegisterSpace fixture places entries on a document_port and
 * then builds a generated_document from some text and that port. After that, read_result and
 * write_result come back falsy for addresses no entry covers.
 */
#include <genicam_gen/document_builder.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace genicam_gen {
namespace {

using GenICam::error;

std::error_code code(error e)
{
    return GenICam::make_error_code(e);
}

// The outcome of one access: a byte count or an error.
struct outcome
{
    // Compared with ==, so a count and an error are checked together. A failure carries count 0.
    size_t count = 0;
    std::error_code error;
    bool operator==(const outcome&) const = default;
};

outcome ok(size_t count)
{
    return {count, {}};
}

outcome failed(error e)
{
    return {0, code(e)};
}

// A successful access_result gives its byte count, and a failed one gives its error_code.
outcome of(const access_result& r)
{
    return r ? ok(*r) : outcome{0, r.error()};
}

// gtest finds this through argument-dependent lookup and uses it to print outcomes in failure
// messages.
void PrintTo(const outcome& o, std::ostream* os)
{
    *os << (o.error ? o.error.message() : "count " + std::to_string(o.count));
}

// A register space built row by row, the way the builder places entries.
class RegisterSpace : public ::testing::Test
{
protected:
    // Lets the port allocate an address of the given length and places the entry there.
    template <class Entry, class... Args>
    uint64_t map(uint64_t length, Args&&... args)
    {
        const uint64_t address = port_.allocate(length);
        port_.add_entry(address, length, std::make_unique<Entry>(std::forward<Args>(args)...));
        return address;
    }

    // The document is made from the port as it stands, so entries are mapped before this is
    // called.
    const generated_document& finish(std::string xml = "<x/>")
    {
        doc_ = generated_document(std::move(xml), port_);
        return doc_;
    }

    outcome read(uint64_t address, void* buffer, uint64_t length)
    {
        // An empty read_result means no entry covers the address. That fails the test and returns
        // an empty outcome.
        auto r = doc_.read_result(address, buffer, length);
        EXPECT_TRUE(r) << "address " << address << " is not mapped";
        return r ? of(*r) : outcome{};
    }

    outcome write(uint64_t address, const void* buffer, uint64_t length)
    {
        auto r = doc_.write_result(address, buffer, length);
        EXPECT_TRUE(r) << "address " << address << " is not mapped";
        return r ? of(*r) : outcome{};
    }

    document_port port_{0, "Device"};
    generated_document doc_;
};

TEST_F(RegisterSpace, Int32VariableChecksOffsetAndLength)
{
    int32_t value = 0x11223344;
    int changes = 0;
    const auto at = map<register_entry_for_value_ref<int32_t>>(4, &value, [&] { ++changes; });
    finish();

    struct row { uint64_t offset; uint64_t length; outcome read; outcome write; };
    // A write reports four bytes even when eight are given. Lengths below four, zero included, are
    // invalid parameters, and any nonzero offset is a bad alignment.
    const row rows[] = {
        {0, 4, ok(4), ok(4)},
        {0, 8, ok(8), ok(4)}, // a longer read reports the requested length
        {0, 3, failed(error::invalid_parameter), failed(error::invalid_parameter)},
        {0, 0, failed(error::invalid_parameter), failed(error::invalid_parameter)},
        {2, 4, failed(error::bad_alignment), failed(error::bad_alignment)},
        {3, 1, failed(error::bad_alignment), failed(error::bad_alignment)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << r.offset << " length " << r.length);
        value = 0x11223344;
        changes = 0;
        std::array<unsigned char, 8> buffer;
        buffer.fill(0xEE);
        EXPECT_EQ(read(at + r.offset, buffer.data(), r.length), r.read);
        // A failed read leaves the fill bytes untouched. A good read puts the value's bytes, least
        // significant first, into the first four positions and nothing after them.
        const auto expected = r.read.error ? std::array<unsigned char, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}
                                           : std::array<unsigned char, 8>{0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(buffer, expected);

        const std::array<unsigned char, 8> data{0x78, 0x56, 0x34, 0x12, 0x99, 0x99, 0x99, 0x99};
        EXPECT_EQ(write(at + r.offset, data.data(), r.length), r.write);
        // A failed write changes neither the value nor the change count, while a good write stores
        // the value and notifies once.
        EXPECT_EQ(value, r.write.error ? 0x11223344 : 0x12345678);
        EXPECT_EQ(changes, r.write.error ? 0 : 1);
    }
}

// Reads must ask for at least the type's size; writes may give more and report the size. One byte
// less is an invalid parameter, which for bool means a length of zero.
template <class T>
void check_value_size(size_t size)
{
    SCOPED_TRACE(testing::Message() << "size " << size);
    T value{};
    register_entry_for_value_ref<T> entry(&value, {});
    std::array<std::byte, 16> buffer{};
    EXPECT_EQ(of(entry.read(0, buffer.data(), size)), ok(size));
    EXPECT_EQ(of(entry.read(0, buffer.data(), size - 1)), failed(error::invalid_parameter));
    EXPECT_EQ(of(entry.write(0, buffer.data(), buffer.size())), ok(size));
    EXPECT_EQ(of(entry.write(0, buffer.data(), size - 1)), failed(error::invalid_parameter));
}

TEST(RegisterEntries, VariableSizesByType)
{
    check_value_size<int32_t>(4);
    check_value_size<uint32_t>(4);
    check_value_size<float>(4);
    check_value_size<double>(8);
    check_value_size<int64_t>(8);
    check_value_size<uint64_t>(8);
    check_value_size<bool>(1);
}

TEST(RegisterEntries, NumbersRoundTripTheirBytes)
{
    double d = 0;
    register_entry_for_value_ref<double> entry(&d, {});
    const double in = -0.1;
    ASSERT_EQ(of(entry.write(0, &in, 8)), ok(8));
    EXPECT_EQ(d, -0.1);
    // Buffers need no alignment.
    std::array<unsigned char, 9> unaligned{};
    // The copy works into an odd address and gives back the exact bytes of -0.1.
    ASSERT_EQ(of(entry.read(0, unaligned.data() + 1, 8)), ok(8));
    EXPECT_EQ(std::memcmp(unaligned.data() + 1, &in, 8), 0);
}

TEST(RegisterEntries, BoolStoresZeroOrOne)
{
    bool flag = false;
    int changes = 0;
    register_entry_for_value_ref<bool> entry(&flag, [&] { ++changes; });
    struct row { std::array<unsigned char, 4> data; bool stored; };
    // Only the first byte decides, and each write reports one byte. Any nonzero first byte stores
    // true, so {0, 1, 1, 1} stores false.
    const row rows[] = {{{2, 0, 0, 0}, true}, {{0, 1, 1, 1}, false}, {{0x80, 0, 0, 0}, true}, {{1, 0, 0, 0}, true},
                        {{0, 0, 0, 0}, false}, {{0xFF, 0, 0, 0}, true}};
    for (const auto& r : rows) {
        EXPECT_EQ(of(entry.write(0, r.data.data(), r.data.size())), ok(1));
        EXPECT_EQ(flag, r.stored);
        unsigned char byte = 0xEE;
        EXPECT_EQ(of(entry.read(0, &byte, 1)), ok(1));
        EXPECT_EQ(byte, r.stored ? 1 : 0);
    }
    // The callback runs on every write, even when the stored value stays the same.
    EXPECT_EQ(changes, 6);

    bool function_value = false;
    map_entry_func_rw<bool> functions([](bool& v) { v = true; return std::error_code{}; },
                                      [&](const bool& v) { function_value = v; return std::error_code{}; });
    const unsigned char two = 2;
    // A bool function entry turns byte 2 into true for the setter, and gives byte 1 when the
    // getter returns true.
    EXPECT_EQ(of(functions.write(0, &two, 1)), ok(1));
    EXPECT_TRUE(function_value);
    unsigned char byte = 0xEE;
    EXPECT_EQ(of(functions.read(0, &byte, 1)), ok(1));
    EXPECT_EQ(byte, 1);
}

TEST(RegisterEntries, StringVariable)
{
    std::string text = "abc";
    int changes = 0;
    register_entry_for_value_ref<std::string> entry(&text, [&] { ++changes; });

    struct row { uint64_t length; size_t count; std::string buffer; };
    // Reads copy up to the requested length and report the characters copied. A terminator is
    // added when there is room, but it is not counted.
    const row reads[] = {
        {8, 3, std::string("abc\0....", 8)}, // a terminator when there is room
        {3, 3, "abc....."},
        {2, 2, "ab......"},
        {0, 0, "........"},
    };
    for (const auto& r : reads) {
        std::string buffer(8, '.');
        EXPECT_EQ(of(entry.read(0, buffer.data(), r.length)), ok(r.count)) << r.length;
        EXPECT_EQ(buffer, r.buffer) << r.length;
    }
    text.clear();
    std::string buffer(8, '.');
    // An empty string writes nothing at all, not even a terminator, although there is room.
    EXPECT_EQ(of(entry.read(0, buffer.data(), 8)), ok(0));
    EXPECT_EQ(buffer, "........");
    // Any nonzero offset is a bad alignment.
    EXPECT_EQ(of(entry.read(1, buffer.data(), 8)), failed(error::bad_alignment));

    const char data[] = {'a', 'b', '\0', 'c'};
    // The stored string ends at the first NUL, but the write reports every byte given.
    EXPECT_EQ(of(entry.write(0, data, 4)), ok(4));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(of(entry.write(0, "xyz", 3)), ok(3));
    EXPECT_EQ(text, "xyz");
    // A null buffer with length 0 empties the string and still counts as a change.
    EXPECT_EQ(of(entry.write(0, nullptr, 0)), ok(0));
    EXPECT_EQ(text, "");
    EXPECT_EQ(changes, 3);
    // The failed write leaves the change count at three.
    EXPECT_EQ(of(entry.write(2, "q", 1)), failed(error::bad_alignment));
    EXPECT_EQ(changes, 3);
}

TEST(RegisterEntries, FunctionEntries)
{
    uint32_t stored = 0;
    const auto fail_on_13 = [&](const uint32_t& v) {
        if (v == 13) {
            return code(error::invalid_address);
        }
        stored = v;
        return std::error_code{};
    };
    map_entry_func_rw<uint32_t> rw([](uint32_t& v) { v = 0xCAFE; return std::error_code{}; }, fail_on_13);
    map_entry_func_rw<uint32_t> no_getter({}, fail_on_13);
    map_entry_func_rw<uint32_t> no_setter([](uint32_t& v) { v = 1; return std::error_code{}; }, {});
    map_entry_func_rw<uint32_t> failing([](uint32_t&) { return code(error::generic_error); }, {});

    struct row { document_port_registry_entry* entry; uint64_t offset; uint64_t length; outcome read; };
    // A function entry hands out the getter's value only when the length is exactly four and the
    // offset is zero.
    const row reads[] = {
        {&rw, 0, 4, ok(4)},
        {&rw, 0, 8, failed(error::invalid_parameter)}, // functions want the exact size
        {&rw, 4, 4, failed(error::bad_alignment)},
        {&no_getter, 4, 8, failed(error::access_denied)}, // checked before offset and length
        {&failing, 0, 4, failed(error::generic_error)},
    };
    for (const auto& r : reads) {
        uint32_t v = 0;
        EXPECT_EQ(of(r.entry->read(r.offset, &v, r.length)), r.read);
    }
    uint32_t v = 0;
    ASSERT_EQ(of(rw.read(0, &v, 4)), ok(4));
    EXPECT_EQ(v, 0xCAFEu);

    v = 77;
    EXPECT_EQ(of(rw.write(0, &v, 4)), ok(4));
    EXPECT_EQ(stored, 77u);
    v = 13;
    EXPECT_EQ(of(rw.write(0, &v, 4)), failed(error::invalid_address));
    // Setter errors are passed back unchanged. The short write with 13 reports invalid_parameter
    // rather than the setter's error, and stored keeps 77.
    EXPECT_EQ(of(rw.write(0, &v, 2)), failed(error::invalid_parameter));
    // A missing setter gives access_denied even with a nonzero offset and a short length.
    EXPECT_EQ(of(no_setter.write(1, &v, 2)), failed(error::access_denied));
    EXPECT_EQ(stored, 77u);

    std::string passed;
    map_entry_func_rw<std::string> text([](std::string& s) { s = "xyz"; return std::error_code{}; },
                                        [&](const std::string& s) { passed = s; return std::error_code{}; });
    const char data[] = {'a', 'b', '\0', 'c'};
    // Unlike a string variable, a string setter receives all four bytes, the NUL and the c
    // included.
    EXPECT_EQ(of(text.write(0, data, 4)), ok(4));
    EXPECT_EQ(passed, std::string(data, 4));
    std::string buffer(6, '.');
    // The getter's xyz is copied with a terminator, and the count is three.
    EXPECT_EQ(of(text.read(0, buffer.data(), 6)), ok(3));
    EXPECT_EQ(buffer, std::string("xyz\0..", 6));
    EXPECT_EQ(of(text.read(1, buffer.data(), 6)), failed(error::bad_alignment));
}

TEST(RegisterEntries, ReadOnlyGetter)
{
    map_entry_func_ro<int64_t> entry([](int64_t& v) { v = -2; return std::error_code{}; });
    int64_t v = 0;
    EXPECT_EQ(of(entry.read(0, &v, 8)), ok(8));
    EXPECT_EQ(v, -2);
    EXPECT_EQ(of(entry.read(0, &v, 4)), failed(error::invalid_parameter));
    EXPECT_EQ(of(entry.read(8, &v, 8)), failed(error::bad_alignment));
    EXPECT_EQ(of(entry.write(0, &v, 8)), failed(error::access_denied));

    map_entry_func_ro<int64_t> empty({});
    // An empty getter is not turned into an error code; calling it throws.
    EXPECT_THROW((void)empty.read(0, &v, 8), std::bad_function_call);
}

TEST(RegisterEntries, AddressSpaceAndCommand)
{
    uint64_t seen_offset = 0;
    size_t seen_size = 0;
    register_map_address_space space(
        [&](uint64_t offset, std::span<std::byte> data) {
            seen_offset = offset;
            seen_size = data.size();
            return offset == 99 ? code(error::invalid_address) : std::error_code{};
        },
        {});
    std::array<std::byte, 16> buffer{};
    EXPECT_EQ(of(space.read(5, buffer.data(), 16)), ok(16));
    EXPECT_EQ(seen_offset, 5u);
    EXPECT_EQ(seen_size, 16u);
    EXPECT_EQ(of(space.read(99, buffer.data(), 3)), failed(error::invalid_address));
    // With an empty writer, writes give access_denied.
    EXPECT_EQ(of(space.write(0, buffer.data(), 4)), failed(error::access_denied));

    int runs = 0;
    register_map_command command([&] { return ++runs == 2 ? code(error::generic_error) : std::error_code{}; });
    // Any write runs the command once and reports one byte, whatever its offset, data or length.
    EXPECT_EQ(of(command.write(3, nullptr, 0)), ok(1));
    // The second run fails, and its error becomes the result of the write.
    EXPECT_EQ(of(command.write(0, buffer.data(), 16)), failed(error::generic_error));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(of(command.read(0, buffer.data(), 4)), failed(error::access_denied));

    register_map_command empty({});
    EXPECT_THROW((void)empty.write(0, buffer.data(), 1), std::bad_function_call);
}

TEST_F(RegisterSpace, DispatchTakesTheFirstRowHoldingTheFirstByte)
{
    int32_t first = 1;
    int32_t second = 2;
    int32_t never = 3;
    port_.add_entry(0, 4, std::make_unique<register_entry_for_value_ref<int32_t>>(&first, change_callback{}));
    port_.add_entry(0, 8, std::make_unique<register_entry_for_value_ref<int32_t>>(&second, change_callback{}));
    port_.add_entry(12, 0, std::make_unique<register_entry_for_value_ref<int32_t>>(&never, change_callback{}));
    finish("");

    int32_t v = 0;
    EXPECT_EQ(read(0, &v, 4), ok(4));
    EXPECT_EQ(v, 1); // overlapping rows: the first added wins
    EXPECT_EQ(read(4, &v, 4), failed(error::bad_alignment)); // the second row at offset 4
    EXPECT_FALSE(doc_.read_result(12, &v, 4)); // a row of length 0 is never reached
    // The second row covers bytes 0 to 7, so address 8 belongs to no row.
    EXPECT_FALSE(doc_.read_result(8, &v, 4));
    EXPECT_FALSE(doc_.write(UINT64_MAX, &v, 4));
    EXPECT_EQ(doc_.find_entry(12), nullptr);

    // The length goes to the entry unchanged, even past the row's end.
    std::array<int32_t, 4> wide{};
    // Sixteen bytes at address 0 reach the first row's entry, which reports the requested length.
    EXPECT_EQ(read(0, wide.data(), 16), ok(16));

    uint64_t count = 0;
    v = 42;
    // The count output gets the entry's four bytes, although eight were passed.
    EXPECT_EQ(doc_.write(0, &v, 8, &count), std::error_code{});
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(first, 42);
    EXPECT_EQ(doc_.read(0, &v, 2, &count), code(error::invalid_parameter));
    EXPECT_EQ(count, 4u); // left alone on failure
}

TEST_F(RegisterSpace, TextIsServedReadOnlyInBlocks)
{
    // A repeating a-to-z pattern makes a misplaced or shortened block show up in the comparison.
    std::string xml(1300, ' ');
    for (size_t i = 0; i < xml.size(); ++i) {
        xml[i] = static_cast<char>('a' + i % 26);
    }
    const auto& doc = finish(xml);
    const uint64_t base = doc.xml_address();
    std::string copy;
    std::array<char, 512> block;
    // Reads go in blocks of 512 from the text's address: 512, 512, then the remaining 276 bytes,
    // because each read reports only what is left.
    for (uint64_t at = base; at < base + xml.size(); at += block.size()) {
        const auto r = read(at, block.data(), block.size());
        EXPECT_EQ(r, ok(std::min<size_t>(512, base + xml.size() - at)));
        copy.append(block.data(), r.count);
    }
    EXPECT_EQ(copy, xml);
    // The last byte alone can still be read, and the address one past the end is unmapped.
    EXPECT_EQ(read(base + 1299, block.data(), 512), ok(1));
    EXPECT_FALSE(doc.read_result(base + xml.size(), block.data(), 1));
    EXPECT_EQ(write(base, "x", 1), failed(error::access_denied));
}

} // namespace
} // namespace genicam_gen
