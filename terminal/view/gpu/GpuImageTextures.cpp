/*
 * Turns shared pictures into GL textures on the device and caches one texture per picture until
 * `prune` drops it. `texture` looks a picture up by its ownership and falls back to `upload`.
 * `upload` makes the device's context current, converts the picture to premultiplied 32-bit
 * pixels, shrinks it to the device's texture limit, flips its rows and hands it to the GL seam.
 * `white` builds a one-texel texture the same way, once. `imageDraw` stands apart: it turns a
 * rectangle and its texture coordinates into six clipped vertices for one `ImageDraw`.
 */
#include "terminal/view/gpu/GpuImageTextures.hpp"

#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace corvix {

// Gives an empty result for a null picture, when no context can be made current, or when GL
// refuses the texture; on success the size reported is the picture's own, not that of a shrunk
// copy.
GpuImageTexture GpuImageTextures::upload(const QImage& picture)
{
    if (picture.isNull()) return {};
    const GpuCurrentScope current(device_);
    if (!current) return {};
    GpuGl& gl = device_.gl();
    // The limit is queried from the device only while it is unset; if the query yields 0, nothing
    // is shrunk and the next upload asks again.
    if (maxSide <= 0) maxSide = gl.maxTextureSize();
    QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int longest = std::max(image.width(), image.height());
    if (maxSide > 0 && longest > maxSide) {
        // The quad's texture coordinates are normalised: a smaller copy with the same aspect
        // draws the same picture.
        const double factor = double(maxSide) / longest;
        // Example: 10000×5000 with a limit of 4096 gives a factor of 0.4096 and a 4096×2048 copy;
        // a 10000×1 strip would round its height to 0, so the clamp keeps it at 1.
        const QSize fitted(std::clamp(int(std::lround(image.width() * factor)), 1, maxSide),
                           std::clamp(int(std::lround(image.height() * factor)), 1, maxSide));
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Pictures come top row first; every texture here has its bottom row first.
    image = std::move(image).mirrored(false, true);
    GpuObjectRef texture = adoptGpuObject(
        device_, GpuObjectKind::texture,
        gl.makeTexture(GpuTextureFormat::bgra8, image.width(), image.height(), image.constBits()));
    if (!texture) return {};
    return {std::move(texture), picture.width(), picture.height()};
}

GpuImageTexture GpuImageTextures::texture(const std::shared_ptr<const QImage>& picture)
{
    if (!picture) return {};
    // A hit returns the stored texture even when `picture` is another shared_ptr copy of the same
    // ownership.
    if (const auto found = pictureTextures.find(picture); found != pictureTextures.end()) return found->second;
    GpuImageTexture made = upload(*picture);
    // Only a texture that was made is stored, so a failed upload is tried again on the next call.
    if (made.texture) pictureTextures.emplace(picture, made);
    return made;
}

const GpuObjectRef& GpuImageTextures::white()
{
    // Made on first use; if the upload fails, `white_` stays empty and the next call tries again.
    if (!white_) {
        QImage texel(1, 1, QImage::Format_ARGB32_Premultiplied);
        texel.fill(Qt::white);
        white_ = upload(texel).texture;
    }
    return white_;
}

void GpuImageTextures::prune(std::vector<const QImage*> drawn)
{
    // Sorted so that each cache entry can be checked with a binary search; `drawn` is a copy, so
    // the caller's order is untouched.
    std::sort(drawn.begin(), drawn.end());
    std::erase_if(pictureTextures, [&](const auto& entry) {
        const std::shared_ptr<const QImage> picture = entry.first.lock();
        // An entry goes when its picture has expired or its address is not among those drawn;
        // locking keeps the picture alive while its address is compared.
        return !picture || !std::binary_search(drawn.begin(), drawn.end(), picture.get());
    });
}

std::optional<ImageDraw> imageDraw(const GpuObjectRef& texture, const QRectF& rect, const QRectF& uvRect,
                                   BufferLine::RenderLineMode renderMode, const std::optional<ClipRect>& clip,
                                   double pivotY, double scale)
{
    // Points are scaled to pixels before the render-mode transform, which also receives `pivotY`
    // unscaled.
    const PixelEdges edges = renderModeTransform(rect.left() * scale, rect.top() * scale, rect.right() * scale,
                                                 rect.bottom() * scale, renderMode, pivotY);
    // QRectF's top is its smaller y, here the bottom edge.
    const auto quad = clipRect(TexturedEdges{edges.x0, edges.y0, edges.x1, edges.y1, float(uvRect.left()),
                                             float(uvRect.top()), float(uvRect.right()), float(uvRect.bottom())},
                               clip);
    if (!quad) return std::nullopt;
    // All six vertices carry opaque white.
    const std::array<GlyphVertex, 6> vertices = quadVertices(*quad, GpuFloat4{1, 1, 1, 1});
    return ImageDraw{texture, {vertices.begin(), vertices.end()}};
}

} // namespace corvix
