#include "terminal/render/DeviceFaces.hpp"

namespace corvix {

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
