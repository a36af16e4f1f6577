#pragma once

#include "terminal/screen/Position.hpp"
#include "terminal/screen/TinyAtom.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// Hyperlink payloads ("params;uri") by the codes the cells carry, and the link OSC 8 opened.
// Bounded: a payload longer than kMaxHyperlinkPayloadBytes is not kept, and all of them together
// hold at most kPayloadBytesPerLine bytes and kPayloadCodesPerLine codes for each line the
// terminal can hold (screen and scroll-back), never less than the minimums below: a deep
// scroll-back keeps every link it holds, a shallow one stays as small as before.
struct HyperlinkPayloads {
    static constexpr size_t kMaxHyperlinkPayloadBytes = 8192;
    static constexpr size_t kMinPayloadBytes = size_t{4} << 20;
    static constexpr size_t kPayloadBytesPerLine = 512;
    static constexpr uint32_t kMinPayloadCodes = 65534;
    static constexpr uint32_t kPayloadCodesPerLine = 16;
    // Failed look-ups that skip the collection after one that made no room.
    static constexpr int kPayloadCollectionPause = 1024;
    // The table is collected once it holds twice the links the last collection kept, and at
    // least this many: it stays small enough to stay in the processor's caches, where a table
    // filled to its bound before each collection costs a cache miss or two per link.
    static constexpr size_t kPayloadCollectionFloor = 4096;

    TinyAtomTable payloads{kMinPayloadBytes, kMinPayloadCodes};
    int payloadCollectionPause_ = 0;
    size_t payloadCollectAt_ = kPayloadCollectionFloor;
    // Where the link an OSC 8 opened starts, until the OSC 8 that closes it.
    std::optional<Position> hyperLinkTracking;
    // The open link's code, stamped on printed cells while `hyperLinkTracking` is set.
    uint32_t hyperLinkCode_ = 0;

    // The table's bounds for a terminal holding `lines` lines in all.
    void boundPayloads(int64_t lines)
    {
        const uint64_t n = uint64_t(std::clamp<int64_t>(lines, 0, INT32_MAX));
        payloads.setBounds(size_t(std::max<uint64_t>(n * kPayloadBytesPerLine, kMinPayloadBytes)),
                           uint32_t(std::clamp<uint64_t>(n * kPayloadCodesPerLine, kMinPayloadCodes, TinyAtom::kMaxCode)));
    }

    // The link target of "params;uri", or nothing without a ";".
    static std::optional<std::string> parseHyperlinkPayload(std::string_view payload)
    {
        const size_t semicolon = payload.find(';');
        if (semicolon == std::string_view::npos) return std::nullopt;
        return std::string(payload.substr(semicolon + 1));
    }
};

} // namespace corvix
