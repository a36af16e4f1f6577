#pragma once

#include <QRawFont>
#include <QString>

#include <memory>
#include <tuple>
#include <unordered_map>

namespace corvix {

// What a face's pixels depend on: the face of its file, and the weight, style and size it is
// drawn at. A synthetic oblique or emboldening shares its file's face with the upright one and
// differs in weight or style.
struct FaceKey {
    QString family;
    QString styleName;
    int weight = 0;
    int style = 0;
    double pixelSize = 0;
    int xStretch = 1;
    // The scale the frame's face is drawn at: the same pixel size reached from another size draws
    // other pixels.
    double scale = 1;
    bool operator==(const FaceKey&) const = default;
};

// A face glyphs are drawn from at device pixels, numbered once per face, size and stretch.
struct DeviceFace {
    QRawFont raw;
    int id = 0;
    // Glyphs drawn this many times as wide (a double-width line's).
    int xStretch = 1;
    // A face of colour pictures: its glyphs keep their own colours.
    bool colour = false;
    // The frame's face and the scale it shows at: grey glyphs are drawn from it through that
    // scale, as the painter draws the frame's text, so that both paths lay the same coverage.
    QRawFont base;
    double scale = 1;
    // The painter blends this face's grey text in its text gamma (light on dark comes out heavier
    // than dark on light), as it does for some faces and not others: the GL path blends it alike.
    bool textGamma = false;
};

// A frame's raw font with the scale and stretch it is drawn at: frames come with new raw fonts,
// so maps keyed by these are looked up per glyph run and forgotten before they add up.
using RecentFace = std::tuple<QRawFont, double, int>;
struct RecentFaceHash {
    std::size_t operator()(const RecentFace& key) const noexcept;
};

// The faces a renderer draws glyphs from at device pixels, each made once. GUI thread only.
class DeviceFaces {
public:
    // The face `font` draws with at its pixel size times `scale`, `xStretch` times as wide.
    const DeviceFace& face(const QRawFont& font, double scale, int xStretch = 1);
    std::size_t size() const { return faces_.size(); }
    // Forgets every face; numbers start again from 0.
    void clear();

private:
    struct FaceKeyHash {
        std::size_t operator()(const FaceKey& key) const noexcept;
    };
    std::unordered_map<FaceKey, std::unique_ptr<DeviceFace>, FaceKeyHash> faces_;
    // A look-up per glyph run instead of reading the face's names.
    std::unordered_map<RecentFace, const DeviceFace*, RecentFaceHash> recentFaces_;
};

} // namespace corvix
