// The polarisation lookup tables are shared by the whole process: threads that need them at the
// same moment all read one complete set, built once.

#include "test_image.h"

#include "kernels_c/polarization.h"

#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace img_pipe {
namespace {

using namespace img::fourcc;
using test::test_image;

TEST(PolarisationTables, ThreadsAskingAtOnceShareOneCompleteSet)
{
    constexpr int threads = 8;
    std::mt19937 rng(8);
    test_image src(P180, 64, 32);
    src.fill_random(rng);
    test_image direct(ADI1, 32, 16);
    ASSERT_TRUE(pol_adi8_direct(direct.desc(), src.desc()));

    std::latch start(threads);
    std::vector<const pol_lookup_tables*> seen(threads);
    std::vector<std::vector<uint8_t>> outputs(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            test_image dst(ADI1, 32, 16);
            start.arrive_and_wait();
            // Half ask for the tables themselves, half through a kernel that reads them.
            if (i % 2 == 0) {
                seen[static_cast<std::size_t>(i)] = &get_pol_lookup_tables();
            }
            (void)pol_adi8(dst.desc(), src.desc());
            outputs[static_cast<std::size_t>(i)] = dst.memory();
            if (i % 2 != 0) {
                seen[static_cast<std::size_t>(i)] = &get_pol_lookup_tables();
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    const pol_lookup_tables& tables = get_pol_lookup_tables();
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], &tables);
        EXPECT_EQ(outputs[static_cast<std::size_t>(i)], direct.memory());
    }
    // I0 = 255 alone: angle 128, magnitude 180; degree 180 at sum 255.
    EXPECT_EQ(tables.angle_magnitude_of(255, 0), 128 | 180 << 8);
    EXPECT_EQ(tables.degree[255 * 256 + 180], 180);
}

} // namespace
} // namespace img_pipe
