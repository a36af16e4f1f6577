// A PNG of more pixels than a decode may make is decoded at a half, a quarter... of its size, the
// first of those within the bound: at the bound itself whole, one column past it halved, and
// halved until the smaller picture, its odd last column and row included, is within it.
#include "terminal/graphics/GraphicsTestSupport.hpp"
#include "terminal/pictures/PictureWorker.hpp"

#include <QByteArrayView>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using corvix::PictureWorker;

TEST(PictureDecodeBounds, APngPastTheBoundIsHalvedUntilWhatIsDecodedIsWithinIt)
{
    static_assert(PictureWorker::kDecodedPixels == 4096 * 4096);
    const struct {
        QSize file;
        QSize decoded;
    } cases[] = {
        {{4096, 4096}, {4096, 4096}},
        {{4097, 4096}, {2049, 2048}},
        // Four times the bound: its half is the bound.
        {{8192, 8192}, {4096, 4096}},
        // Its half's odd last column would take it past the bound.
        {{8193, 8192}, {2049, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.file.width()) + "x" + std::to_string(c.file.height()));
        const std::vector<uint8_t> png = corvix::test::blackPng(c.file.width(), c.file.height());
        const std::optional<QImage> image =
            PictureWorker::decode(QByteArrayView(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.decoded);
        EXPECT_LE(int64_t(image->width()) * image->height(), PictureWorker::kDecodedPixels);
        EXPECT_EQ(image->pixelColor(image->width() - 1, image->height() - 1), QColor(Qt::black));
    }
}
