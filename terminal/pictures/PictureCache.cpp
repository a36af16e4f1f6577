#include "terminal/pictures/PictureCache.hpp"

#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureWorker.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace corvix {

namespace {

// A size no larger than the cache converts to, in the picture's proportions.
QSize bounded(QSize size)
{
    const int side = std::max(size.width(), size.height());
    if (side <= PictureCache::kMaxSide) return size;
    const double s = double(PictureCache::kMaxSide) / side;
    return QSize(std::max(1, int(size.width() * s)), std::max(1, int(size.height() * s)));
}

// The stored Kitty images views draw, named once for the process by their bytes' ownership (a
// store's own serials are its terminal's; a payload read back from disk is a new object each
// time): every view finds the copies another made. A name whose bytes are gone is forgotten, with
// its copies, at the next sweep.
struct StoredName {
    uint64_t serial = 0;
    // The payload does not decode: not tried again.
    bool undecodable = false;
};
struct StoredNames {
    std::mutex lock;
    std::map<std::weak_ptr<const KittyPictureBytes>, StoredName, std::owner_less<>> names;
};

StoredNames& storedNames()
{
    // Never destroyed: views let go of at exit still find it.
    static StoredNames* const names = new StoredNames;
    return *names;
}

StoredName named(const std::shared_ptr<KittyPictureBytes>& bytes)
{
    StoredNames& stored = storedNames();
    std::lock_guard guard(stored.lock);
    const auto [name, made] = stored.names.try_emplace(bytes);
    if (made) name->second.serial = PictureStore::newSerial();
    return name->second;
}

void setUndecodable(uint64_t serial)
{
    StoredNames& stored = storedNames();
    std::lock_guard guard(stored.lock);
    for (auto& [payload, name] : stored.names)
        if (name.serial == serial) name.undecodable = true;
}

// Forgets the names, and the copies, of the images no store or conversion holds any more.
void forgetGone(PictureStore& memory)
{
    std::vector<uint64_t> gone;
    {
        StoredNames& stored = storedNames();
        std::lock_guard guard(stored.lock);
        std::erase_if(stored.names, [&](const auto& name) {
            if (!name.first.expired()) return false;
            gone.push_back(name.second.serial);
            return true;
        });
    }
    for (const uint64_t serial : gone) memory.forget(serial);
}

} // namespace

PictureCache::PictureCache(PictureStore& memory) : memory_(memory), screen_(PictureStore::newScreen()) {}

PictureCache::~PictureCache()
{
    if (!shownCopies_.empty()) memory_.show(screen_, {});
}

std::optional<QImage> PictureCache::convert(const KittyGraphicsPayload& payload, QSize size)
{
    std::optional<QImage> source;
    if (payload.kind == KittyGraphicsPayload::Kind::rgba) {
        source = PictureWorker::rgbaView(payload.bytes, payload.width, payload.height);
    } else {
        source = PictureWorker::decode(QByteArrayView(payload.bytes.data(), qsizetype(payload.bytes.size())));
    }
    if (!source) return std::nullopt;
    // Scaling treats the channels alike: scaled before it is converted, the picture comes out the
    // same for far less work, and only the size shown is ever converted or kept.
    return PictureWorker::scaled(std::move(*source), size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<const QImage> PictureCache::remember(uint64_t image, uint64_t copy, QSize size,
                                                    std::optional<QImage> picture)
{
    conversions_++;
    if (!picture) {
        setUndecodable(image);
        StripPicture::sayRefused(StripPicture::Refusal::undecodable, size);
        return nullptr;
    }
    auto shared = std::make_shared<const QImage>(std::move(*picture));
    hold(copy);
    memory_.keep(copy, {shared, PicturePart{1, size}});
    return shared;
}

void PictureCache::hold(uint64_t copy)
{
    // Cell after cell draws the same copy.
    if (copy == lastHeld_) return;
    lastHeld_ = copy;
    if (!drawnCopies_.insert(copy).second) return;
    const auto at = std::lower_bound(shownCopies_.begin(), shownCopies_.end(), copy);
    if (at != shownCopies_.end() && *at == copy) return;
    // New to the view: on its screen at once, not at the next sweep, or a copy kept while the
    // screens fill the budget would go as it is kept.
    shownCopies_.insert(at, copy);
    memory_.show(screen_, shownCopies_);
}

std::shared_ptr<const QImage> PictureCache::drawnCopy(uint64_t copy)
{
    KeptPicture kept = memory_.drawn(copy);
    if (!kept.picture) return nullptr;
    hold(copy);
    return std::move(kept.picture);
}

PictureCache::Found PictureCache::kittyPicture(const KittyGraphicsState& store, uint32_t imageId, QSize size)
{
    const auto image = store.imagesById.find(imageId);
    if (image == store.imagesById.end() || size.isEmpty()) return {};
    size = bounded(size);
    // Every placeholder cell of a frame asks: the copy this view found for the image at this size
    // before, without the process's locks. The image's bytes, held while the entry is, make sure
    // it is the same image (a serial is its terminal's).
    // Cell after cell shows the same image: the entry found last comes first.
    const StoredKey key{image->second.serial, size.width(), size.height()};
    bool made = false;
    if (!lastStored_ || !(lastStoredKey_ == key)) {
        const auto found = storedCopies_.try_emplace(key);
        made = found.second;
        lastStored_ = &found.first->second;
        lastStoredKey_ = key;
    }
    StoredCopy& known = *lastStored_;
    known.used = true;
    const std::shared_ptr<KittyPictureBytes>& bytes = image->second.bytes;
    // The copy already asked for, not asked again below.
    uint64_t tried = 0;
    if (!made && !known.bytes.owner_before(bytes) && !bytes.owner_before(known.bytes)) {
        if (known.refused) return {nullptr, true};
        if (std::shared_ptr<const QImage> picture = drawnCopy(known.copy)) return {picture};
        tried = known.copy;
    }
    const StoredName name = named(image->second.bytes);
    if (name.undecodable) {
        known = {image->second.bytes, 0, true, true};
        return {nullptr, true};
    }
    const uint64_t copy = memory_.copySerial(name.serial, size);
    known = {image->second.bytes, copy, true};
    if (copy != tried)
        if (std::shared_ptr<const QImage> picture = drawnCopy(copy)) return {picture};
    const std::optional<QSize> natural = kittyImageSize(store, imageId);
    // On disk, it is read back on a worker whatever its size.
    if (const auto payload = image->second.payload();
        payload && (!natural || PictureWorker::convertsOnTheSpot(*natural))) {
        ++*conversionsRun_;
        std::shared_ptr<const QImage> picture = remember(name.serial, copy, size, convert(*payload, size));
        known.refused = !picture;
        return {std::move(picture), known.refused};
    }
    auto [entry, started] = converting_.try_emplace(image->second.serial);
    Conversion& conversion = entry->second;
    conversion.used = true;
    if (started) {
        conversion.job = ++jobs_;
        conversion.wanted = std::make_shared<const bool>(true);
        // The worker shares the stored bytes: the store may let them go meanwhile.
        PictureWorker::run(
            &context_,
            [bytes = image->second.bytes, size, wanted = std::weak_ptr<const bool>(conversion.wanted),
             run = conversionsRun_]() -> std::optional<QImage> {
                if (wanted.expired()) return std::nullopt;
                const std::shared_ptr<const KittyGraphicsPayload> payload = bytes->read();
                if (!payload) return std::nullopt;
                ++*run;
                return convert(*payload, size);
            },
            // Not the conversion's `wanted`, which only the cache holds.
            [this, stored = image->second.serial, image = name.serial, copy, size, job = conversion.job,
             alive = std::weak_ptr<const KittyPictureBytes>(image->second.bytes)](std::optional<QImage> picture) {
                const auto under = converting_.find(stored);
                // Let go of meanwhile: the image was replaced or is no longer shown.
                if (under == converting_.end() || under->second.job != job) return;
                converting_.erase(under);
                // Its name, and copies, went with its bytes.
                if (alive.expired()) return;
                remember(image, copy, size, std::move(picture));
                if (pictureArrived) pictureArrived();
            });
    }
    // Meanwhile the image at another size it was converted to.
    const uint64_t other = memory_.nearestCopy(name.serial, size);
    return {other ? drawnCopy(other) : nullptr};
}

double PictureCache::shownShare(const QRectF& laidOut, double viewWidth)
{
    const double visible = viewWidth - laidOut.left();
    if (!(laidOut.width() > 0 && laidOut.height() > 0 && visible > 0)) return 0;
    constexpr double kSteps = 16;
    return std::min(1.0, std::ceil(visible / laidOut.width() * kSteps) / kSteps);
}

std::optional<PictureCache::Shown> PictureCache::stripPicture(const std::shared_ptr<StripPicture>& strip,
                                                              const QRectF& laidOut, double viewWidth, double scale)
{
    const double share = shownShare(laidOut, viewWidth);
    if (share <= 0) return std::nullopt;
    // Laid out in cells, a picture's size comes back from them a hair off its own: a hair is no
    // pixel more (the placement asked for its own size, and a pixel more is another copy).
    const auto pixels = [](double length) { return std::max(1, int(std::ceil(length - 1e-6))); };
    const PicturePart wanted{share, QSize(pixels(laidOut.width() * share * scale), pixels(laidOut.height() * scale))};
    // The copy for the size the whole picture is drawn at, as this view found it before.
    const QSize size = strip->copySize(laidOut.size() * scale);
    auto [memo, made] = stripCopies_.try_emplace(strip->serial());
    StripCopy& known = memo->second;
    known.used = true;
    if (made || known.size != size) known = {size, strip->memory().copySerial(strip->serial(), size), true};
    uint64_t copy = known.copy;
    KeptPicture kept = memory_.drawn(copy);
    // A picture smaller than it is shown is kept at its own size, and asks for nothing more; one
    // larger is converted again, filtered, to the size shown.
    const bool enough = StripPicture::serves(kept, wanted);
    if (!enough && !strip->undecodable()) {
        if (!strip->decodingCovers(copy, wanted)) {
            // Held as it is kept.
            hold(copy);
            convertStrip(strip, copy, wanted);
            // Converted on the spot: drawn now.
            kept = memory_.find(copy);
        } else if (const auto conversion = convertingStrips_.find(strip->serial()); conversion != convertingStrips_.end()) {
            // Still wanted: the next sweep keeps it.
            conversion->second.used = true;
        }
    }
    // Meanwhile the picture at another size it was converted to.
    if (!kept.picture) {
        copy = memory_.nearestCopy(strip->serial(), size);
        if (copy == 0) return std::nullopt;
        kept = memory_.drawn(copy);
        if (!kept.picture) return std::nullopt;
    }
    hold(copy);
    return Shown{kept.picture,
                 QRectF(laidOut.left(), laidOut.top(), laidOut.width() * kept.part.share, laidOut.height())};
}

void PictureCache::convertStrip(const std::shared_ptr<StripPicture>& strip, uint64_t copy, const PicturePart& part)
{
    // Bytes in the spill file are read on a worker, whatever the picture's size; so is a part of a
    // large stored picture, decoded whole on the way.
    if (PictureWorker::convertsOnTheSpot(strip->decodedSize())) {
        if (const std::optional<std::optional<QImage>> decoded = strip->decodeInMemory()) {
            conversions_++;
            strip->keep(copy, *decoded ? std::optional<QImage>(StripPicture::convert(**decoded, part)) : std::nullopt,
                        part);
            return;
        }
    }
    // Its bytes went for good: nothing to decode, and it shows refused from this frame on.
    if (strip->lost()) {
        strip->keep(copy, std::nullopt, part);
        return;
    }
    auto [entry, started] = convertingStrips_.try_emplace(strip->serial());
    Conversion& conversion = entry->second;
    conversion.used = true;
    if (!started) return;
    conversion.job = ++jobs_;
    conversion.wanted = std::make_shared<const bool>(true);
    strip->startedDecoding({copy, part, conversion.wanted});
    const uint64_t serial = strip->serial();
    const std::weak_ptr<StripPicture> weak = strip;
    PictureWorker::run(
        &context_,
        [decode = strip->decode(), part, wanted = std::weak_ptr<const bool>(conversion.wanted)]() -> std::optional<QImage> {
            if (wanted.expired()) return std::nullopt;
            const std::optional<QImage> decoded = decode();
            if (!decoded) return std::nullopt;
            return StripPicture::convert(*decoded, part);
        },
        [this, serial, weak, copy, part, job = conversion.job](std::optional<QImage> picture) {
            const auto conversion = convertingStrips_.find(serial);
            // Its strips may have gone meanwhile, on their parser's thread: held while it is kept.
            const std::shared_ptr<StripPicture> strip = weak.lock();
            // Let go of meanwhile: no longer shown.
            if (conversion == convertingStrips_.end() || conversion->second.job != job) return;
            convertingStrips_.erase(conversion);
            conversions_++;
            if (!strip) return;
            hold(copy);
            // One that does not decode is drawn again too: refused now, no longer coming.
            const bool refused = !picture;
            if ((strip->keep(copy, std::move(picture), part) || refused) && pictureArrived) pictureArrived();
        });
}

std::optional<QSize> PictureCache::kittyImageSize(const KittyGraphicsState& store, uint32_t imageId)
{
    const auto image = store.imagesById.find(imageId);
    if (image == store.imagesById.end()) return std::nullopt;
    auto [it, made] = sizes_.try_emplace(image->second.serial);
    it->second.second = true;
    if (made && image->second.size) it->second.first = QSize(image->second.size->first, image->second.size->second);
    if (!it->second.first.isValid() || it->second.first.isEmpty()) return std::nullopt;
    return it->second.first;
}

std::size_t PictureCache::size() const
{
    std::size_t held = shownCopies_.size();
    for (const uint64_t copy : drawnCopies_) held += !std::binary_search(shownCopies_.begin(), shownCopies_.end(), copy);
    return held;
}

void PictureCache::sweep()
{
    forgetGone(memory_);
    // The copies drawn since the last sweep are what the view shows now.
    std::vector<uint64_t> shown;
    for (const uint64_t copy : drawnCopies_)
        if (memory_.find(copy).picture) shown.push_back(copy);
    drawnCopies_.clear();
    lastHeld_ = 0;
    std::sort(shown.begin(), shown.end());
    if (shown != shownCopies_) {
        memory_.show(screen_, shown);
        shownCopies_.swap(shown);
    }
    std::erase_if(sizes_, [](const auto& entry) { return !entry.second.second; });
    for (auto& [serial, entry] : sizes_) entry.second = false;
    // What no frame asked for since the last sweep: an image replaced or gone, a picture scrolled
    // away or let go of, a size no longer drawn.
    lastStored_ = nullptr;
    std::erase_if(storedCopies_, [](const auto& entry) { return !entry.second.used || entry.second.bytes.expired(); });
    for (auto& [key, known] : storedCopies_) known.used = false;
    std::erase_if(stripCopies_, [](const auto& entry) { return !entry.second.used; });
    for (auto& [serial, known] : stripCopies_) known.used = false;
    for (auto* conversions : {&converting_, &convertingStrips_}) {
        std::erase_if(*conversions, [](const auto& entry) { return !entry.second.used; });
        for (auto& [serial, conversion] : *conversions) conversion.used = false;
    }
}

} // namespace corvix
