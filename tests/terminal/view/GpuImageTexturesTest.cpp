// Image textures over the recording GL: what is uploaded (rows, size), when one cannot be made,
// and who keeps it alive.
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/view/gpu/GpuImageTextures.hpp"

#include "terminal/graphics/Base64.hpp"
#include "terminal/view/RecordingGpu.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/TestImages.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;
using corvix::testing::pngBytes;
using corvix::testing::RecordingDevice;

namespace {

// Turns PNG bytes into the base64 text that the inline-image escape sequence carries as its
// payload.
std::string base64(const std::vector<uint8_t>& bytes)
{
    return Base64::encode(bytes);
}

// Two rows: red on top, blue below.
QImage redOverBlue(int width = 1)
{
    // The whole image is filled blue first and then only row 0 is painted red, so row 0 is red and
    // row 1 is blue.
    QImage image(width, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    for (int x = 0; x < width; ++x) image.setPixelColor(x, 0, Qt::red);
    return image;
}

// B, G, R, A bytes of one premultiplied pixel.
std::vector<uint8_t> bgra(QColor color)
{
    // This matches the byte order of GpuTextureFormat::bgra8, which the limit test checks. For the
    // opaque colours used here, premultiplying leaves the channels unchanged.
    return {uint8_t(color.blue()), uint8_t(color.green()), uint8_t(color.red()), uint8_t(color.alpha())};
}

class ImageTextureFixture : public ::testing::Test {
protected:
    // With this flag the recorder keeps each upload's bytes, so made(...).pixels can be read. The
    // limit test turns it off because it checks sizes only.
    void SetUp() override { gl.keepTexturePixels = true; }

    // Counts the textures the recorder has created and not yet deleted.
    int liveTextures() { return gl.live[GpuObjectKind::texture]; }
    const corvix::testing::RecordingGl::Texture& made(const GpuImageTexture& texture)
    {
        // Looks up the recorder's record by the texture's GL name. at() throws if the name was
        // never recorded.
        return gl.textures.at(nameOf(texture.texture));
    }

    // Members are initialised in declaration order, so device must come before gl and textures,
    // which both refer to *device.
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    corvix::testing::RecordingGl& gl = device->recorder;
    GpuImageTextures textures{*device};
    // Only the strip test uses the view, to decode a picture and split it across lines.
    TerminalView view{QRect(0, 0, 400, 240), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
};

} // namespace

TEST_F(ImageTextureFixture, FailuresAreNotCachedAndAreTriedAgain)
{
    // The refused result must leave no cache entry, as the count of 0 shows, so the same picture
    // gets a texture once creation is allowed again.
    gl.refuseTextures = true;
    auto picture = std::make_shared<const QImage>(redOverBlue());
    EXPECT_FALSE(textures.texture(picture).texture);
    EXPECT_EQ(textures.pictureTextureCount(), 0u);
    gl.refuseTextures = false;
    EXPECT_TRUE(textures.texture(picture).texture);

    // Without a current context, even a picture never seen before gets no texture.
    device->canBeCurrent = false;
    EXPECT_FALSE(textures.texture(std::make_shared<const QImage>(redOverBlue())).texture);
}

TEST_F(ImageTextureFixture, TheStripsOfOnePictureShareOneTextureThatGoesWithIt)
{
    // A picture three cells tall: three strips on three lines, one decoded picture.
    const int h = int(view.cellSize().height() * 3);
    // Scaling to h rows keeps the top row red and the bottom row blue; the pixel checks below
    // depend on this.
    QImage picture = redOverBlue(4).scaled(4, h);
    view.feed("\x1b]1337;File=inline=1;width=4px;height=" + std::to_string(h) + "px:" + base64(pngBytes(picture)) +
              "\x07");
    std::vector<const AppleImage*> strips;
    // Four lines are scanned for three strips, so a strip on a fourth line would break the count.
    for (int row = 0; row < 4; ++row) {
        if (const auto& images = view.getTerminal().buffer().lines()[row].images())
            for (const auto& image : *images)
                strips.push_back(dynamic_cast<const AppleImage*>(image.get()));
    }
    ASSERT_EQ(strips.size(), 3u);
    const GpuImageTexture first = textures.texture(strips[0]->picture());
    ASSERT_TRUE(first.texture);
    EXPECT_EQ(first.width, 4);
    EXPECT_EQ(first.height, h);
    // Every strip returns the same shared picture, so all of them map to one cached texture. The
    // single entry in gl.textures shows there was no second upload.
    for (const auto* strip : strips) EXPECT_EQ(textures.texture(strip->picture()).texture, first.texture);
    EXPECT_EQ(gl.textures.size(), 1u);
    // Uploaded bottom row first: blue, and the last stored row red.
    const auto& pixels = made(first).pixels;
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), bgra(Qt::blue));
    EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), bgra(Qt::red));

    // The picture goes with its lines; the next prune lets its texture go.
    view.feed("\x1b[2J\x1b[3J\x1b[H");
    strips.clear();
    // Once the lines and their picture are gone, pruning empties the cache. The GL texture is
    // still live because `first` still holds it.
    textures.prune({});
    EXPECT_EQ(textures.pictureTextureCount(), 0u);
    EXPECT_EQ(liveTextures(), 1) << "the test still holds it";
}

TEST_F(ImageTextureFixture, APictureAboveTheDeviceLimitIsUploadedScaledDown)
{
    struct Case {
        int deviceLimit, hook;
        QSize picture, texture;
    };
    // Worked example: 10000x20 under 8192 is scaled by 0.8192, giving 8192x16 (16.38 is
    // truncated). A hook of 100 on a 300x30 picture gives 100x10. A 1000x1 picture keeps its
    // single row. A picture exactly at the limit is unchanged.
    const Case cases[] = {
        {8192, 0, {10000, 20}, {8192, 16}},
        {8192, 0, {20, 10000}, {16, 8192}},
        {8192, 0, {8192, 3}, {8192, 3}},
        {16384, 100, {300, 30}, {100, 10}},
        {16384, 100, {1000, 1}, {100, 1}},
    };
    gl.keepTexturePixels = false;
    for (const Case& c : cases) {
        // Each case gets a fresh cache so that no earlier texture is reused and each case reads
        // its own limit.
        GpuImageTextures fresh{*device};
        gl.maxTexture = c.deviceLimit;
        if (c.hook) fresh.setMaxTextureSide(c.hook);
        QImage picture(c.picture, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        const GpuImageTexture made = fresh.texture(std::make_shared<const QImage>(picture));
        ASSERT_TRUE(made.texture);
        const auto& texture = gl.textures.at(nameOf(made.texture));
        EXPECT_EQ(QSize(texture.width, texture.height), c.texture) << c.picture.width() << "x" << c.picture.height();
        // Only the uploaded texture is shrunk. The returned width and height still report the
        // picture's size.
        EXPECT_EQ(QSize(made.width, made.height), c.picture) << "the picture's own size is kept";
        EXPECT_EQ(texture.format, GpuTextureFormat::bgra8);
    }
}
