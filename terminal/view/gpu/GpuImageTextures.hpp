#pragma once

// Textures for the pictures a frame carries, converted already: pictures attached to lines and
// the pictures placeholder cells show. Every texture is RGBA8, premultiplied, bottom row first.

#include "terminal/view/gpu/UnderlineSegments.hpp"

#include <QImage>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QRectF;

namespace corvix {

class GpuDevice;

// A picture's texture, and the picture's own size in pixels (the texture of a picture larger than
// the device allows is a smaller copy).
struct GpuImageTexture {
    GpuObjectRef texture;
    int width = 0;
    int height = 0;
};

class GpuImageTextures {
public:
    explicit GpuImageTextures(GpuDevice& device) : device_(device) {}

    // The texture of a picture: one for every strip or cell that shares the picture, kept no
    // longer than the picture. No texture when it cannot be made; the next call tries again.
    GpuImageTexture texture(const std::shared_ptr<const QImage>& picture);
    // Lets go of the textures of pictures not in `drawn` (what the rows kept draw): a picture the
    // process's picture store keeps for other views, or for later, has no texture here meanwhile.
    void prune(std::vector<const QImage*> drawn);

    std::size_t pictureTextureCount() const { return pictureTextures.size(); }
    // One opaque white texel: what shapes of a colour of their own are drawn from among the
    // pictures (a picture's placeholder), in the pictures' own layer and program. Kept while the
    // textures are.
    const GpuObjectRef& white();

    // Test hook: the largest side a texture may have (GL_MAX_TEXTURE_SIZE unless set).
    void setMaxTextureSide(int side) { maxSide = side; }

private:
    // A texture of `picture`, rows flipped and scaled down to fit the device when needed.
    GpuImageTexture upload(const QImage& picture);

    GpuDevice& device_;
    int maxSide = 0;
    // Keyed by the picture's ownership, not its address: a later picture at a freed address is
    // another key.
    std::map<std::weak_ptr<const QImage>, GpuImageTexture, std::owner_less<>> pictureTextures;
    GpuObjectRef white_;
};

// The textured quad of `rect` (points, y up) showing `uvRect` of the texture, in the row's render
// mode and clip: six white vertices, (left, bottom), (right, bottom), (left, top), (right, bottom),
// (right, top), (left, top). Nothing when the clip leaves nothing.
std::optional<ImageDraw> imageDraw(const GpuObjectRef& texture, const QRectF& rect, const QRectF& uvRect,
                                   BufferLine::RenderLineMode renderMode, const std::optional<ClipRect>& clip,
                                   double pivotY, double scale);

} // namespace corvix
