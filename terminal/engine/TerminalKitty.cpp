// The Kitty graphics protocol's front: commands gathered from their chunks, dispatched and
// answered. The store is in TerminalKittyStore.cpp, placements in TerminalKittyPlacement.cpp,
// deletion in TerminalKittyDelete.cpp, and keeping up with the screen in
// TerminalKittyMaintenance.cpp.
#include "terminal/engine/KittyImages.hpp"

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/KittyPayloadLoader.hpp"

namespace corvix {

void KittyImages::handleKittyGraphics(std::span<const uint8_t> data)
{
    terminal_.endJoinableText();
    const auto [control, payload] = parseKittyGraphicsControl(data);
    std::optional<KittyGraphicsPending>& pending = state_.pending;
    // Any delete abandons an unfinished transfer.
    if (control.action == 'd' || control.action == 'D') pending.reset();
    const bool transmits = control.action == 't' || control.action == 'T';
    const bool fromSource = control.transmission == 'f' || control.transmission == 't' || control.transmission == 's';
    if (control.more != 1 && !pending && transmits && fromSource && !(control.imageId && control.imageNumber)) {
        // A file or shared-memory object is read a piece at a time, like the chunks of a transfer.
        KittyDataSourceResult opened = KittyPayloadLoader().openKittySource(control, payload);
        if (!opened.source) {
            sendKittyError(control, opened.error);
            return;
        }
        pending.emplace(control);
        pending->source = std::move(opened.source);
        decodeKittyChunk({}, KittyGraphicsPayload::kMaxBytes, true);
        return;
    }
    // A single command with inline data that is compressed or large is decoded as a transfer of
    // one chunk, under the payload limit alone as before.
    const bool decodesInline = control.action == 'q' || (transmits && control.transmission == 'd');
    const bool oneLargeChunk = control.more != 1 && decodesInline &&
                               (control.compression || payload.size() > KittyGraphicsPending::kTextPieceBytes);
    if (control.more != 1 && !pending && !oneLargeChunk) {
        processKittyGraphics(control, payload);
        return;
    }
    if (!pending) pending.emplace(control);
    const size_t limit = pending->control.more == 1 ? kittyTransferLimit() : KittyGraphicsPayload::kMaxBytes;
    // (The first chunk's keys govern the command.)
    decodeKittyChunk(payload, limit, control.more != 1);
}

void KittyImages::decodeKittyChunk(std::span<const uint8_t> payload, size_t limit, bool last)
{
    std::optional<KittyGraphicsPending>& pending = state_.pending;
    TerminalDelegate* host = terminal_.delegate();
    if (host && pending->mostWork(payload.size()) > OutputFlow::kLockedWorkBytes) {
        // The chunk's string moves out with the transfer (a source's chunk needs none of it).
        StringBuffer string = payload.empty() ? StringBuffer() : terminal_.parser().takeString(payload);
        if (string.empty() == payload.empty()) {
            // `payload` lies in the string's storage, which moved with it.
            const size_t at = payload.empty() ? 0 : size_t(payload.data() - string.data());
            KittyTransferChunk chunk{std::move(*pending), std::move(string), at, payload.size(), limit, last};
            pending.reset();
            if (host->takeKittyTransfer(terminal_, chunk)) {
                terminal_.stopAfterCurrentString();
                return;
            }
            chunk.decode({});
            kittyTransferDecoded(std::move(chunk));
            return;
        }
    }
    pending->decode(payload, limit);
    transferDecoded(last);
}

void KittyImages::kittyTransferDecoded(KittyTransferChunk chunk)
{
    state_.pending.emplace(std::move(chunk.transfer));
    transferDecoded(chunk.last);
}

void KittyImages::transferDecoded(bool last)
{
    // The transfer shares the budget with the stored images: they make room for it.
    enforceKittyImageCacheLimit();
    if (last) finishKittyTransfer();
}

void KittyImages::finishKittyTransfer()
{
    KittyGraphicsPending transfer = std::move(*state_.pending);
    state_.pending.reset();
    if (transfer.givenUp()) {
        sendKittyError(transfer.control, "EINVAL: bad payload");
        return;
    }
    processKittyTransfer(std::move(transfer));
}

size_t KittyImages::kittyTransferLimit() const
{
    // The image being gathered between chunks is image data the terminal keeps: it may take the
    // whole image budget, never more, and the stored images give way to it.
    return size_t(std::clamp<int64_t>(terminal_.options.kittyImageCacheLimitBytes, 0, kMaxKittyCacheLimitBytes));
}

void KittyImages::processKittyGraphics(const KittyGraphicsControl& control, std::span<const uint8_t> base64Payload)
{
    switch (control.action) {
    case 'q':
        if (!KittyPayloadLoader().decodeKittyPayload(control, base64Payload)) {
            sendKittyError(control, "EINVAL: bad payload");
            return;
        }
        sendKittyOk(control, control.imageId, control.imageNumber, control.placementId);
        return;
    case 't':
    case 'T':
        handleKittyTransmit(control, control.action == 'T',
                            [&] { return KittyPayloadLoader().loadKittyPayload(control, base64Payload); });
        return;
    case 'p': handleKittyPut(control); return;
    case 'd':
    case 'D': handleKittyDelete(control); return;
    default: sendKittyError(control, "EINVAL: unsupported action"); return;
    }
}

void KittyImages::processKittyTransfer(KittyGraphicsPending transfer)
{
    const KittyGraphicsControl& control = transfer.control;
    // Only inline data is sent in chunks ("m" counts for nothing else).
    const auto load = [&] { return transfer.finish(); };
    switch (control.action) {
    case 'q':
        if (!load()) {
            sendKittyError(control, "EINVAL: bad payload");
            return;
        }
        sendKittyOk(control, control.imageId, control.imageNumber, control.placementId);
        return;
    case 't':
    case 'T':
        handleKittyTransmit(control, control.action == 'T', [&] { return KittyPayloadResult{load(), {}}; });
        return;
    default: processKittyGraphics(control, {}); return;
    }
}

void KittyImages::sendKittyOk(const KittyGraphicsControl& control, std::optional<uint32_t> imageId,
                           std::optional<uint32_t> imageNumber, std::optional<uint32_t> placementId)
{
    if (control.suppressResponses != 0) return;
    std::string reply(terminal_.replyApc());
    reply += 'G';
    const char* separator = "";
    for (const auto& [key, value] : {std::pair{"i=", imageId}, {"I=", imageNumber}, {"p=", placementId}}) {
        if (!value) continue;
        reply += separator;
        reply += key;
        reply += std::to_string(*value);
        separator = ",";
    }
    reply += ";OK";
    reply += terminal_.replySt();
    terminal_.sendResponse(reply);
}

void KittyImages::sendKittyError(const KittyGraphicsControl& control, std::string_view message)
{
    if (control.suppressResponses != 0) return;
    std::string reply(terminal_.replyApc());
    reply += 'G';
    if (control.imageId) {
        reply += "i=" + std::to_string(*control.imageId);
    } else if (control.imageNumber) {
        reply += "I=" + std::to_string(*control.imageNumber);
    }
    reply += ';';
    reply += message;
    reply += terminal_.replySt();
    terminal_.sendResponse(reply);
}

} // namespace corvix
