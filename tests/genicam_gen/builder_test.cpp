/*
 * Tests document_builder and document_port, which give registers addresses on a port and bind them
 * to variables, getter and setter callbacks, commands or address-space handlers. The builder then
 * finishes a generated_document that holds the XML text and a table of entries. Registers are
 * placed in the order they are bound, each starting on a multiple of 4, and finish() appends the
 * XML text as a last entry after them. The generated document serves reads and writes at those
 * addresses through the bound entries, and builds its URL from a name, the XML address and size,
 * and an FNV-1a hash of the text.
 */
#include <genicam_gen/document_builder.h>
#include <genicam_gen/xml_writer.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace genicam_gen {
namespace {

using GenICam::error;

// Rounds up to a multiple of 4, for example 13 gives 16 and 12 stays 12. It predicts the port's
// next free address after the XML text.
uint64_t round_up_to_4(uint64_t x)
{
    return (x + 3) / 4 * 4;
}

TEST(DocumentBuilder, AllocatesRegistersInBindingOrder)
{
    // The port base, each register's length, the addresses expected for them, and the expected XML
    // address.
    struct row { uint64_t base; std::vector<uint64_t> lengths; std::vector<uint64_t> addresses; uint64_t xml_address; };
    // Addresses start on a multiple of 4. Base 3 gives 4, and each 1-byte register takes a 4-byte
    // step: 4, 8, 12, then the XML at 16. Base 0x1001 gives 0x1004, and 7 bytes end before 0x100B,
    // which rounds up to 0x100C.
    const row rows[] = {
        {0, {4, 1, 4}, {0, 4, 8}, 12},
        {6, {4}, {8}, 12},
        {0, {0, 4, 0, 2}, {0, 0, 4, 4}, 8}, // nothing of length 0 moves the next address
        {3, {1, 1, 1}, {4, 8, 12}, 16},
        {0x1001, {7}, {0x1004}, 0x100C},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "base " << r.base);
        // Built from a port_desc, the builder adds a Port record, so nodes() holds one more record
        // than there are registers.
        document_builder builder(r.base, port_desc("Encoder"));
        EXPECT_EQ(builder.port().base_address(), r.base);
        std::vector<int32_t> values(r.lengths.size());
        std::vector<int_reg_desc*> registers;
        for (size_t i = 0; i < r.lengths.size(); ++i) {
            auto* reg = builder.add(int_reg_desc(fmt::format("R{}", i)));
            // The length is set before binding because binding allocates as many bytes as the
            // length says.
            set_length_if_unset(*reg, r.lengths[i]);
            bind_register_to_value(builder.port(), *reg, &values[i]);
            registers.push_back(reg);
        }
        const auto doc = builder.finish(document_info{});
        for (size_t i = 0; i < registers.size(); ++i) {
            // Binding writes the allocated address back into the record as a one-element list and
            // sets pPort to the port name.
            EXPECT_EQ(registers[i]->Address, std::vector<int64_t>{static_cast<int64_t>(r.addresses[i])});
            EXPECT_EQ(registers[i]->pPort, "Encoder");
            EXPECT_EQ(doc.entries()[i].address, r.addresses[i]);
            EXPECT_EQ(doc.entries()[i].length, r.lengths[i]);
        }
        EXPECT_EQ(doc.xml_address(), r.xml_address);
        ASSERT_EQ(doc.entries().size(), r.lengths.size() + 1);
        EXPECT_EQ(doc.entries().back().address, r.xml_address);
        EXPECT_EQ(doc.entries().back().length, doc.xml().size());
        EXPECT_EQ(builder.port().next_address(), round_up_to_4(r.xml_address + doc.xml().size()));
        // finish() moves the port's entries into the document, which leaves the port's own table
        // empty.
        EXPECT_TRUE(builder.port().entries().empty());
        EXPECT_EQ(builder.nodes().size(), r.lengths.size() + 1);
    }
}

TEST(DocumentBuilder, AllocatesBlocksAsOneRun)
{
    document_port port(0, "P");
    EXPECT_EQ(port.allocate(1), 0u);
    // The first byte sits at 0 and the run starts at the next multiple of 4, which is 4. The three
    // 6-byte blocks follow each other without alignment (4, 10, 16) and end at 22, which rounds up
    // to 24.
    EXPECT_EQ(port.allocate_blocks(3, 6), (std::vector<uint64_t>{4, 10, 16}));
    EXPECT_EQ(port.next_address(), 24u);
    // A zero-length request returns the current address and does not advance it, and zero blocks
    // allocate nothing.
    EXPECT_EQ(port.allocate(0), 24u);
    EXPECT_EQ(port.next_address(), 24u);
    EXPECT_TRUE(port.allocate_blocks(0, 8).empty());
    EXPECT_EQ(port.next_address(), 24u);
}

TEST(DocumentBuilder, FunctionRegistersOnThePort)
{
    document_port port(2, "P");
    float gain = 1.5f;
    uint32_t mode = 7;
    bool enabled = false;
    const auto read_gain = [&](float& v) { v = gain; return std::error_code{}; };
    const auto write_gain = [&](const float& v) { gain = v; return std::error_code{}; };
    // The register size is sizeof(T). Base 2 rounds up to 4, so the float gets 4 and the uint32_t
    // gets 8, leaving 12 as the next address.
    EXPECT_EQ(port.add_function_register<float>(read_gain, write_gain), 4u);
    // With no write function, writes to this register return access_denied, as checked below.
    EXPECT_EQ(port.add_function_register<uint32_t>([&](uint32_t& v) { v = mode; return std::error_code{}; }, {}),
              8u);
    EXPECT_EQ(port.next_address(), 12u);
    // Placed by the caller: nothing is allocated.
    port.add_function_entry<bool>(
        0x40, 1, [&](bool& v) { v = enabled; return std::error_code{}; },
        [&](const bool& v) { enabled = v; return std::error_code{}; });
    port.add_function_entry<float>(0x44, read_gain, write_gain);
    EXPECT_EQ(port.next_address(), 12u);
    const auto doc = generated_document("", port);
    // Entries keep the order they were added in, so index 2 is the 1-byte bool and index 3 is the
    // float placed at 0x44.
    ASSERT_EQ(doc.entries().size(), 5u);
    EXPECT_EQ(doc.entries()[2].length, 1u);
    EXPECT_EQ(doc.entries()[3].length, 4u);

    float f = 0;
    EXPECT_EQ(doc.read(4, &f, 4), std::error_code{});
    EXPECT_EQ(f, 1.5f);
    f = -2.25f;
    EXPECT_EQ(doc.write(0x44, &f, 4), std::error_code{});
    EXPECT_EQ(gain, -2.25f);
    double wide = 0;
    // A read must match the register size: 8 bytes from a 4-byte float register gives
    // invalid_parameter.
    EXPECT_EQ(doc.read(4, &wide, 8), GenICam::make_error_code(error::invalid_parameter));

    uint32_t m = 0;
    EXPECT_EQ(doc.read(8, &m, 4), std::error_code{});
    EXPECT_EQ(m, 7u);
    EXPECT_EQ(doc.write(8, &m, 4), GenICam::make_error_code(error::access_denied));

    // A byte of 3 written to the bool entry is accepted, and the bound bool reads true afterwards.
    const unsigned char on = 3;
    EXPECT_EQ(doc.write(0x40, &on, 1), std::error_code{});
    EXPECT_TRUE(enabled);
}

TEST(DocumentBuilder, KeepsWhatTheRecordAlreadyHas)
{
    document_builder builder(0, "Device");
    int_reg_desc placed("Placed");
    // Because the record already has an address and a port, binding keeps them, allocates nothing
    // and registers its entry at the first address, 0x100.
    placed.Address = {0x100, 0x200};
    placed.pPort = "Other";
    set_length_if_unset(placed, 4);
    int32_t value = 7;
    bind_register_to_value(builder.port(), placed, &value);
    EXPECT_EQ(placed.Address, (std::vector<int64_t>{0x100, 0x200}));
    EXPECT_EQ(placed.pPort, "Other");
    EXPECT_EQ(builder.port().next_address(), 0u); // nothing allocated
    ASSERT_EQ(builder.port().entries().size(), 1u);
    EXPECT_EQ(builder.port().entries()[0].address, 0x100u);
    EXPECT_TRUE(builder.nodes().empty()); // no Port record with this constructor

    // A Length that is set stays; binding takes the literal whatever the state.
    int_reg_desc literal("Literal");
    // set_length_if_unset leaves a literal length, or a length that refers to another node, as it
    // is.
    literal.Length.set_value(2);
    set_length_if_unset(literal, 4);
    EXPECT_EQ(literal.Length.value, 2u);
    int_reg_desc by_ref("ByRef");
    by_ref.Length.set_ref("LengthNode");
    set_length_if_unset(by_ref, 4);
    EXPECT_TRUE(by_ref.Length.is_ref());
    // A register whose length is a reference gets the pair {0, 0}, yet pPort is still filled in
    // with the port name.
    EXPECT_EQ(assign_register_address(builder.port(), by_ref), (std::pair<uint64_t, uint64_t>{0, 0}));
    EXPECT_EQ(by_ref.pPort, "Device");
}

TEST(DocumentBuilder, NarrowVariableOnAWideRegister)
{
    document_builder builder(0, "Device");
    int_reg_desc reg("Wide");
    set_length_if_unset(reg, 8);
    int32_t value = 0x01020304;
    // Only the variable's four bytes are copied, lowest first. The read still reports all 8 bytes,
    // and the upper four keep their 0xEE fill.
    bind_register_to_value(builder.port(), reg, &value);
    const auto doc = builder.finish(document_info{});
    EXPECT_EQ(doc.entries()[0].length, 8u);
    std::array<unsigned char, 8> buffer;
    buffer.fill(0xEE);
    uint64_t count = 0;
    EXPECT_EQ(doc.read(0, buffer.data(), 8, &count), std::error_code{});
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(buffer, (std::array<unsigned char, 8>{4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(DocumentBuilder, BindingForms)
{
    document_builder builder(0, "Device");
    int64_t counter = 5;
    int commands = 0;
    std::vector<uint64_t> space_offsets;
    std::string text = "unset";

    // Layout: ReadOnly at 0 and ReadWrite at 8 (8 bytes each), GoRegister at 16 (4), Block at 20
    // to 84 (64), and Name at 84 (16).
    auto* ro = builder.add(int_reg_desc("ReadOnly"));
    set_length_if_unset(*ro, 8);
    bind_register_to_getter(builder.port(), *ro, [&](int64_t& v) { v = counter; return std::error_code{}; });
    auto* rw = builder.add(int_reg_desc("ReadWrite"));
    set_length_if_unset(*rw, 8);
    bind_register_to_getter(
        builder.port(), *rw, [&](int64_t& v) { v = counter; return std::error_code{}; },
        [&](const int64_t& v) { counter = v; return std::error_code{}; });
    auto* cmd = builder.add(command_desc("Go"));
    auto* cmd_reg = builder.add(int_reg_desc("GoRegister"));
    // The command's Value refers to GoRegister, and a write there runs the bound command callback.
    cmd->Value.set_ref(cmd_reg->Name);
    set_length_if_unset(*cmd_reg, 4);
    bind_register_to_command(builder.port(), *cmd_reg, [&] { ++commands; return std::error_code{}; });
    auto* block = builder.add(register_desc("Block"));
    set_length_if_unset(*block, 64);
    // The handler receives the offset within the block, so the read at 20 + 40 below arrives as
    // offset 40. Writes to the block have no handler.
    bind_register_to_address_space(
        builder.port(), *block, [&](uint64_t offset, std::span<std::byte>) {
            space_offsets.push_back(offset);
            return std::error_code{};
        },
        {});
    auto* name = builder.add(string_reg_desc("Name"));
    set_length_if_unset(*name, 16);
    bind_register_to_functions<std::string>(
        builder.port(), *name, [&](std::string& s) { s = text; return std::error_code{}; },
        [&](const std::string& s) { text = s; return std::error_code{}; });
    const auto doc = builder.finish(document_info{});

    int64_t v = 0;
    EXPECT_EQ(doc.read(0, &v, 8), std::error_code{});
    EXPECT_EQ(v, 5);
    // The getter-only register refuses writes with access_denied.
    EXPECT_EQ(doc.write(0, &v, 8), GenICam::make_error_code(error::access_denied));
    v = 9;
    EXPECT_EQ(doc.write(8, &v, 8), std::error_code{});
    EXPECT_EQ(counter, 9);
    EXPECT_EQ(doc.write(16, &v, 4), std::error_code{});
    EXPECT_EQ(commands, 1);
    std::array<std::byte, 8> buffer{};
    EXPECT_EQ(doc.read(20 + 40, buffer.data(), 8), std::error_code{});
    EXPECT_EQ(space_offsets, std::vector<uint64_t>{40});
    EXPECT_EQ(doc.write(84, "abc", 3), std::error_code{});
    EXPECT_EQ(text, "abc");
}

TEST(DocumentBuilder, RootCategory)
{
    document_builder builder(0, port_desc("Device"));
    EXPECT_EQ(builder.root_category(), nullptr);
    // The root category is created on demand and named Root, with empty feature and invalidator
    // lists.
    auto* root = builder.add_root_category();
    EXPECT_EQ(root, builder.root_category());
    EXPECT_EQ(root->Name, "Root");
    EXPECT_TRUE(root->pFeature.empty() && root->pInvalidator.empty());
    // Pointers into the list survive later appends.
    for (int i = 0; i < 100; ++i) {
        builder.add(integer_desc(fmt::format("I{}", i)));
    }
    add_feature(*root, "I0");
    // The root category is the second record, right after the Port record, and features added
    // through its pointer show up there.
    EXPECT_EQ(std::get<category_desc>(*std::next(builder.nodes().begin())).pFeature, name_list{"I0"});

    category_desc custom("Custom");
    custom.pFeature = {"A"};
    // The custom category replaces the root in place: root_category() returns the same record, and
    // the Port record stays first.
    auto* replaced = builder.set_root_category(custom);
    EXPECT_EQ(replaced, builder.root_category());
    EXPECT_EQ(replaced->pFeature, name_list{"A"});
    EXPECT_EQ(std::get<port_desc>(builder.nodes().front()).Name, "Device");
}

TEST(GeneratedDocument, TextEntrySurvivesMoves)
{
    document_builder builder(0, port_desc("Device"));
    builder.add_root_category();
    auto doc = std::make_unique<generated_document>(builder.finish(document_info{}));
    const std::string xml = doc->xml();
    const uint64_t address = doc->xml_address();

    std::vector<generated_document> moved;
    // The XML entry must read from the text of whichever document currently holds it, so each move
    // must carry the text along.
    moved.push_back(std::move(*doc));
    doc.reset();
    for (int i = 0; i < 8; ++i) {
        moved.push_back(std::move(moved.back())); // reallocations move the documents again
    }
    std::string copy(xml.size(), '\0');
    uint64_t count = 0;
    EXPECT_EQ(moved.back().read(address, copy.data(), copy.size(), &count), std::error_code{});
    EXPECT_EQ(count, xml.size());
    EXPECT_EQ(copy, xml);
    EXPECT_EQ(moved.back().xml(), xml);
    EXPECT_TRUE(moved.front().xml().empty()); // moved-from
    EXPECT_FALSE(moved.front().read(address, copy.data(), 1));
}

TEST(GeneratedDocument, Url)
{
    // 64-bit FNV-1a reference values.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325u);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8u);
    // The URL has the form local:name_HASH.xml;address;size, with the hash in uppercase hex and
    // the address and size in unpadded hex. Given text, the size and hash come from that text, so
    // "a" gives a size of 1 and its hash.
    EXPECT_EQ(make_document_url("dev", 0x1000, "a"), "local:dev_AF63DC4C8601EC8C.xml;1000;1?SchemaVersion=1.1.0");
    EXPECT_EQ(make_document_url("x", 0, 0, 0), "local:x_0.xml;0;0?SchemaVersion=1.1.0");

    document_builder builder(0, port_desc("Device"));
    int32_t value = 0;
    auto* reg = builder.add(int_reg_desc("R"));
    set_length_if_unset(*reg, 4);
    bind_register_to_value(builder.port(), *reg, &value);
    const auto doc = builder.finish(document_info{});
    // One 4-byte register at 0 puts the XML text at address 4.
    EXPECT_EQ(doc.url("Settings"), make_document_url("Settings", 4, doc.xml().size(), fnv1a_64(doc.xml())));
}

} // namespace
} // namespace genicam_gen
