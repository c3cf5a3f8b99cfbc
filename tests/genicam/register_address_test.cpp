/*
 * Tests the helpers that turn a register's XML element into an address, a length and a port, plus
 * the byte-order and sign-extension helpers. register_element loads a small document of Booleans
 * and a Port and parses a separate IntReg element whose terms point at them. Each test resolves
 * references against the document's services first and evaluates afterwards, so logs written while
 * resolving and while evaluating are checked apart. Tables give the expected address, length,
 * error code and log count for each element body.
 */
#include "doc_fixture.h"

#include "impl/document_services.h"
#include "impl/register_helper.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GenICam;
using zt5::test::error_of;

// The nodes an address can read: Booleans read as 1 and 0, one that refuses every read, a Port.
constexpr std::string_view address_nodes = R"(
    <Boolean Name='One'><Value>true</Value></Boolean>
    <Boolean Name='Zero'><Value>false</Value></Boolean>
    <Boolean Name='Hidden'><Value>true</Value><pIsImplemented>Zero</pIsImplemented></Boolean>
    <Port Name='Device'/>)";

// A register element evaluated against the nodes above, outside the document.
struct register_element
{
    // The Boolean 'Zero' is passed as the owner of the element's references.
    explicit register_element(std::string_view body)
        : doc(zt5::test::load_body(address_nodes)), services(dynamic_cast<impl::document_services&>(*doc)),
          owner(zt5::test::node(*doc, "Zero"))
    {
        EXPECT_TRUE(xml.load_string(("<IntReg Name='R'>" + std::string(body) + "</IntReg>").c_str()));
    }
    pugi::xml_node element() const { return xml.first_child(); }

    // doc comes first so that services and owner, which refer into it, are initialised after it;
    // xml is filled in the constructor body.
    std::unique_ptr<IGenICamDoc> doc;
    impl::document_services& services;
    INode& owner;
    pugi::xml_document xml;
};

// A node that refuses its read yields node_not_implemented, distinct from error::not_implemented
// used further down.
const std::error_code not_implemented = make_error_code(error::node_not_implemented);
const std::error_code invalid_document = make_error_code(error::invalid_document);

TEST(RegisterAddress, ConstantSumAndLength)
{
    struct row
    {
        const char* body;
        int64_t address;
        uint64_t length;
        size_t logs;
    };
    // Address elements are summed as 64-bit values: 0x1000 + 0x20 = 0x1020, -16 + 0x20 = 0x10, and
    // 0x7FFFFFFFFFFFFFFF + 1 wraps to the minimum. An unparsable Address counts as 0 and is logged
    // once; each of the last two bodies lacks an element, logs once and leaves the missing part at
    // 0.
    const row rows[] = {
        {"<Address>0x1000</Address><Address>0x20</Address><Length>4</Length>", 0x1020, 4, 0},
        {"<Address>zz</Address><Address>0x10</Address><Length>0x8</Length>", 0x10, 8, 1},
        {"<Address>-16</Address><Address>0x20</Address><Length>2</Length>", 0x10, 2, 0},
        {"<Address>0x7FFFFFFFFFFFFFFF</Address><Address>1</Address><Length>1</Length>",
         std::numeric_limits<int64_t>::min(), 1, 0},
        {"<Length>0</Length>", 0, 0, 1},
        {"<Address>4</Address>", 4, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_string((std::string("<IntReg Name='R'>") + r.body + "</IntReg>").c_str()));
        zt5::test::genicam_log_recorder log;
        const impl::register_const_address_eval eval(xml.first_child());
        EXPECT_EQ(eval.address, r.address);
        EXPECT_EQ(eval.length, r.length);
        EXPECT_EQ(log.all().size(), r.logs);
    }
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string("<IntReg Name='R'><Address>bad</Address></IntReg>"));
    zt5::test::genicam_log_recorder log;
    // The sum on its own also skips the bad term, giving 0, and logs it.
    EXPECT_EQ(impl::get_element_const_address_sum(xml.first_child()), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"IntReg ('R'). Node contains invalid 'Address' XML element."});
}

TEST(RegisterAddress, ComputedAddressTable)
{
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    struct row
    {
        const char* body;
        int64_t address;      // with a default offset (register length) of 4
        std::error_code error;
        size_t resolve_logs;
    };
    // With index One (1) and default offset 4: a plain pIndex adds 4, Offset='8' adds 8, and
    // Offset='0' falls back to 4. pOffset='One' adds 1, with Offset='8' 9; pOffset='Zero' gives 0
    // alone, unlike the literal 0. Two pIndex terms add 4 + 16 = 0x114, and pAddress terms add
    // their values. An unparsable Offset logs while resolving and uses 4. Unresolvable names or an
    // inline node fail with invalid_document; a Hidden term fails with node_not_implemented. Sums
    // wrap as in the constant case.
    const row rows[] = {
        {"<Address>0x100</Address><pIndex>One</pIndex>", 0x104, {}, 0},
        {"<Address>0x100</Address><pIndex Offset='8'>One</pIndex>", 0x108, {}, 0},
        {"<Address>0x100</Address><pIndex Offset='0'>One</pIndex>", 0x104, {}, 0},
        {"<Address>0x100</Address><pIndex pOffset='One'>One</pIndex>", 0x101, {}, 0},
        {"<Address>0x100</Address><pIndex Offset='8' pOffset='One'>One</pIndex>", 0x109, {}, 0},
        {"<Address>0x100</Address><pIndex Offset='8' pOffset='Zero'>One</pIndex>", 0x108, {}, 0},
        {"<Address>0x100</Address><pIndex pOffset='Zero'>One</pIndex>", 0x100, {}, 0},
        {"<Address>0x100</Address><pIndex>One</pIndex><pIndex Offset='0x10'>One</pIndex>", 0x114, {}, 0},
        {"<Address>0x100</Address><pIndex>Zero</pIndex>", 0x100, {}, 0},
        {"<Address>0x100</Address><pAddress>One</pAddress><pAddress>One</pAddress>", 0x102, {}, 0},
        {"<pAddress>One</pAddress>", 1, {}, 0},
        {"<Address>0x100</Address><pIndex Offset='x'>One</pIndex>", 0x104, {}, 1},
        {"<Address>0x100</Address><pIndex pOffset='Missing'>One</pIndex>", 0, invalid_document, 1},
        {"<Address>0x100</Address><pIndex>Missing</pIndex>", 0, invalid_document, 1},
        {"<Address>0x100</Address><pAddress>Missing</pAddress>", 0, invalid_document, 1},
        {"<Address>0x100</Address><pAddress>One</pAddress><pAddress>Missing</pAddress>", 0, invalid_document, 1},
        {"<Address>0x100</Address><IntSwissKnife Name='Inline'/>", 0, invalid_document, 1},
        {"<Address>0x7FFFFFFFFFFFFFFF</Address><pAddress>One</pAddress>", min, {}, 0},
        {"<pIndex Offset='0x7FFFFFFFFFFFFFFF' pOffset='One'>One</pIndex>", min, {}, 0},
        {"<Address>0x100</Address><pAddress>Hidden</pAddress>", 0, not_implemented, 0},
        {"<Address>0x100</Address><pIndex>Hidden</pIndex>", 0, not_implemented, 0},
        {"<Address>0x100</Address><pIndex pOffset='Hidden'>One</pIndex>", 0, not_implemented, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        register_element reg(r.body);
        zt5::test::genicam_log_recorder log;
        impl::address_eval eval;
        eval.resolve_references(reg.services, reg.element(), reg.owner);
        EXPECT_EQ(log.all().size(), r.resolve_logs);
        log.clear();
        // 4 is the default offset per index step; the second argument is 0 throughout.
        const auto address = eval.calc_address(4, 0);
        ASSERT_EQ(error_of(address), r.error);
        // invalid_document comes from a reference that already failed and logged while resolving,
        // so evaluation adds no log.
        if (r.error == invalid_document) {
            EXPECT_TRUE(log.all().empty()) << "logged while resolving";
        } else if (r.error) {
            // A node that refuses its read is logged once, at error level, when evaluated.
            ASSERT_EQ(log.all().size(), 1U);
            EXPECT_EQ(log.all()[0].level, impl::log_level_error);
            EXPECT_TRUE(log.texts()[0].starts_with("RegisterNodeTemplate ('Unknown'). Failed to fetch value from '"));
        } else {
            EXPECT_EQ(*address, r.address);
            EXPECT_TRUE(log.all().empty());
        }
    }
}

TEST(RegisterAddress, FailedTermsNameTheirElement)
{
    const std::pair<const char*, const char*> rows[] = {
        {"<pAddress>Hidden</pAddress>", "'pAddress'"},
        {"<pIndex>Hidden</pIndex>", "'pIndex'"},
        {"<pIndex pOffset='Hidden'>One</pIndex>", "'pIndex/@pOffset'"},
    };
    for (const auto& [body, element] : rows) {
        register_element reg(body);
        impl::address_eval eval;
        eval.resolve_references(reg.services, reg.element(), reg.owner);
        zt5::test::genicam_log_recorder log;
        // Each body's only term fails, so evaluation fails and its single log names the failing
        // element or attribute.
        ASSERT_FALSE(eval.calc_address(4, 0));
        EXPECT_EQ(log.texts(), std::vector<std::string>{fmt::format(
                                   "RegisterNodeTemplate ('Unknown'). Failed to fetch value from {} element.", element)});
    }
}

TEST(RegisterAddress, LengthLinkOrLiteral)
{
    struct row
    {
        const char* body;
        int64_t length; // 0: unusable
        size_t logs;
    };
    // Length accepts decimal and hex, and 2.7 truncates to 2; with neither element the length
    // defaults to 4 and is logged. A bad literal or an unresolved pLength leaves the length
    // unusable, and a literal Length does not stand in for a failed pLength, which logs twice.
    const row rows[] = {
        {"<Length>8</Length>", 8, 0},
        {"<Length>0x10</Length>", 16, 0},
        {"<Length>2.7</Length>", 2, 0},
        {"<pLength>One</pLength>", 1, 0},
        {"", 4, 1},
        {"<Length>x</Length>", 0, 1},
        {"<pLength>Missing</pLength>", 0, 1},
        {"<pLength>Missing</pLength><Length>8</Length>", 0, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        register_element reg(std::string("<Address>0x100</Address><pIndex>One</pIndex>") + r.body);
        zt5::test::genicam_log_recorder log;
        impl::register_length length;
        impl::resolve_references_len(length, reg.services, reg.element(), reg.owner);
        impl::address_eval eval;
        eval.resolve_references(reg.services, reg.element(), reg.owner);
        EXPECT_EQ(log.all().size(), r.logs);
        if (std::string_view(r.body).empty()) {
            EXPECT_EQ(log.texts()[0], "IntReg ('R'). Node contains neither pLength nor Length XML elements.");
        }
        log.clear();
        // The result pairs the address with the length; with index One the length is also the
        // index step, so the address is 0x100 + length.
        const auto result = impl::address_and_length(eval, length, 0);
        if (r.length == 0) {
            EXPECT_EQ(error_of(result), invalid_document) << "no guessed length";
            EXPECT_TRUE(log.all().empty()) << "logged while resolving";
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->second, r.length);
        EXPECT_EQ(result->first, 0x100 + r.length) << "the length is the index multiplier";
    }

    register_element reg("<pLength>Hidden</pLength>");
    impl::register_length length;
    impl::address_eval eval;
    // Before resolving, an empty register_length reports error::not_implemented; after resolving
    // to Hidden it reports the node's node_not_implemented.
    EXPECT_EQ(error_of(impl::address_and_length(eval, length, 0)), make_error_code(error::not_implemented));
    impl::resolve_references_len(length, reg.services, reg.element(), reg.owner);
    EXPECT_EQ(error_of(impl::address_and_length(eval, length, 0)), not_implemented);
}

TEST(RegisterAddress, PortResolution)
{
    struct row
    {
        const char* body;
        bool found;
        const char* log;
    };
    // pPort must name a Port: a Boolean, an unknown name and a missing element each fail with one
    // log naming the attempted port.
    const row rows[] = {
        {"<pPort>Device</pPort>", true, nullptr},
        {"<pPort>One</pPort>", false, "IntReg ('R'). Failed to resolve port 'One'."},
        {"<pPort>Missing</pPort>", false, "IntReg ('R'). Failed to resolve port 'Missing'."},
        {"", false, "IntReg ('R'). Failed to resolve port ''."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        register_element reg(r.body);
        zt5::test::genicam_log_recorder log;
        IPort* port = impl::resolve_port_interface(reg.services, reg.element());
        EXPECT_EQ(port != nullptr, r.found);
        EXPECT_EQ(log.texts(), r.log ? std::vector<std::string>{r.log} : std::vector<std::string>{});
    }
    register_element reg("");
    zt5::test::genicam_log_recorder log;
    // find_port looks up by name and returns null for a non-Port, without logging.
    EXPECT_NE(impl::find_port(reg.services, "Device"), nullptr);
    EXPECT_EQ(impl::find_port(reg.services, "One"), nullptr);
    EXPECT_TRUE(log.all().empty());
}

TEST(RegisterBytes, ByteOrderAndSignExtension)
{
    const std::byte bytes[] = {std::byte{0xFE}, std::byte{0xFF}, std::byte{0x01}};
    // Little-endian takes bytes[0] as the low byte, big-endian as the high byte; 3 bytes give a
    // 24-bit value.
    EXPECT_EQ(impl::bytes_to_uint64(bytes, 2, Endianess_t::LittleEndian), 0xFFFEU);
    EXPECT_EQ(impl::bytes_to_uint64(bytes, 2, Endianess_t::BigEndian), 0xFEFFU);
    EXPECT_EQ(impl::bytes_to_uint64(bytes, 3, Endianess_t::BigEndian), 0xFEFF01U);
    std::byte out[8]{};
    // Writing 2 bytes keeps only the low 16 bits of 0x12345.
    impl::uint64_to_bytes(0x12345, out, 2, Endianess_t::LittleEndian);
    EXPECT_EQ(out[0], std::byte{0x45});
    EXPECT_EQ(out[1], std::byte{0x23});
    impl::uint64_to_bytes(0x0102030405060708, out, 8, Endianess_t::BigEndian);
    EXPECT_EQ(impl::bytes_to_uint64(out, 8, Endianess_t::BigEndian), 0x0102030405060708U);
    EXPECT_EQ(out[0], std::byte{1});

    struct row
    {
        uint64_t value;
        unsigned bits;
        int64_t expected;
    };
    // bits is the value's width: the top bit of that width is the sign and higher bits are ignored
    // (0x1FFFE as 16 bits is -2), a 1-bit 1 is -1, and a width of 0 gives 0.
    for (const row r : {row{0xFFFE, 16, -2}, {0x7FFF, 16, 0x7FFF}, {0x1FFFE, 16, -2}, {1, 1, -1}, {0, 1, 0},
                        {0xFFFFFFFFFFFFFFFF, 64, -1}, {5, 0, 0}, {0x80, 8, -128}}) {
        EXPECT_EQ(impl::sign_extend(r.value, r.bits), r.expected) << r.value << " " << r.bits;
    }
}

} // namespace
