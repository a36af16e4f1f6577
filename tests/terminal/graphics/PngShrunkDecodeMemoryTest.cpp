// A PNG decoded smaller, row by row, holds no more than the smaller picture it makes: what it
// adds up for a row of blocks is let go once that row is made.
#include "terminal/graphics/GraphicsTestSupport.hpp"
#include "tests/support/AllocationCounter.hpp"

#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/graphics/KittyGraphicsPayload.hpp"

#include <gtest/gtest.h>

namespace corvix::test {

TEST(PngShrunkDecode, HoldsNoMoreThanThePictureItMakes)
{
    const std::vector<uint8_t> png = blackPng(2048, 2001);
    AllocationCounter allocations;
    const auto shrunk = GraphicsCodec::standard().decodePng(png, KittyGraphicsPayload::kMaxSide, {}, 2);
    ASSERT_TRUE(shrunk);
    ASSERT_EQ(shrunk->bytes.size(), size_t(1024) * 1001 * 4);
    EXPECT_LE(allocations.largest(), shrunk->bytes.size());
}

} // namespace corvix::test
