#include "terminal/render/DeviceFaces.hpp"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace corvix {

namespace {

// Whether the painter blends the text of `base` drawn through `scale` in its text gamma: a letter
// drawn light on dark and dark on light lays the same ink both ways when blended linearly, and
// a quarter less dark ink in the gamma.
bool blendsInTextGamma(const QRawFont& base, double scale)
{
    quint32 glyph = 0;
    for (quint32 g : base.glyphIndexesForString(QStringLiteral("a\u6F22M")))
        if (glyph == 0) glyph = g;
    if (glyph == 0) return false;
    const QRectF box = base.boundingRect(glyph);
    const QSize size(int(std::ceil(box.width() * scale)) + 4, int(std::ceil(box.height() * scale)) + 4);
    if (box.isEmpty() || size.width() > 512 || size.height() > 512) return false;
    const auto drawn = [&](const QColor& pen, const QColor& fill) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(fill);
        QPainter painter(&image);
        painter.setPen(pen);
        painter.translate(2 - box.left() * scale, 2 - box.top() * scale);
        painter.scale(scale, scale);
        QGlyphRun run;
        run.setRawFont(base);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(0, 0), run);
        return image;
    };
    const QImage light = drawn(Qt::white, Qt::black), dark = drawn(Qt::black, Qt::white);
    long lightInk = 0, darkInk = 0;
    for (int y = 0; y < size.height(); y++)
        for (int x = 0; x < size.width(); x++) {
            lightInk += qGreen(light.pixel(x, y));
            darkInk += 255 - qGreen(dark.pixel(x, y));
        }
    return lightInk > 0 && darkInk < lightInk * 0.9;
}

} // namespace

std::size_t DeviceFaces::FaceKeyHash::operator()(const FaceKey& key) const noexcept
{
    return qHash(key.family, qHash(key.pixelSize) ^ qHash(key.scale)) ^ qHash(key.styleName) ^
           std::size_t((key.weight * 31 + key.style) * 31 + key.xStretch);
}

std::size_t RecentFaceHash::operator()(const RecentFace& key) const noexcept
{
    return qHash(std::get<0>(key), qHash(std::get<1>(key))) ^ std::size_t(std::get<2>(key));
}

const DeviceFace& DeviceFaces::face(const QRawFont& font, double scale, int xStretch)
{
    const RecentFace recent{font, scale, xStretch};
    if (auto it = recentFaces_.find(recent); it != recentFaces_.end()) return *it->second;
    // Shrunk and emoji faces are new raw fonts in every frame: the recent ones are forgotten
    // before they add up.
    if (recentFaces_.size() >= 512) recentFaces_.clear();
    const double size = font.pixelSize() * scale;
    FaceKey key{font.familyName(), font.styleName(), font.weight(), int(font.style()), size, xStretch, scale};
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        // Colour faces carry their pictures' places in one of these small tables.
        const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty();
        auto face = std::make_unique<DeviceFace>(DeviceFace{font, int(faces_.size()), xStretch, colour, font, scale});
        face->raw.setPixelSize(size);
        face->textGamma = !colour && blendsInTextGamma(font, scale);
        it = faces_.emplace(std::move(key), std::move(face)).first;
    }
    recentFaces_.emplace(recent, it->second.get());
    return *it->second;
}

void DeviceFaces::clear()
{
    recentFaces_.clear();
    faces_.clear();
}

} // namespace corvix
