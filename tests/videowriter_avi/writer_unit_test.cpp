// What the writer does without the host around it.
#include <videowriter_avi/AviWriter.h>

#include <gtest/gtest.h>

#include <memory>

namespace zt5::test {
namespace {

// A writer no shared owner holds (only possible inside the module) hands out no property map,
// and throws nothing across the boundary.
TEST(Writer, WithoutASharedOwnerItHasNoPropertyMap)
{
    vidwrite::AviWriter writer(std::make_shared<vidwrite::AviWriterSettings>());
    EXPECT_EQ(writer.property_map(), nullptr);
    EXPECT_TRUE(writer.weak_ref().expired());
}

TEST(Writer, PropertyMapSharesTheWritersOwnership)
{
    auto writer = std::make_shared<vidwrite::AviWriter>(std::make_shared<vidwrite::AviWriterSettings>());
    std::weak_ptr<vidwrite::AviWriter> watch = writer;
    auto map = writer->property_map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, writer->weak_ref().lock());
    writer.reset();
    EXPECT_FALSE(watch.expired());
    map.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace zt5::test
