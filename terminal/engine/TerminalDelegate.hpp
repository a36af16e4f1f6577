#pragma once

#include "terminal/engine/TerminalTypes.hpp"
#include "terminal/graphics/SixelDecoder.hpp"
#include "terminal/screen/Color.hpp"
#include "terminal/screen/TerminalOptions.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

struct KittyGraphicsPayload;
class KittyPictureBytes;
struct KittyTransferChunk;

class Terminal;

// The terminal's callbacks to its host. Only `send` must be implemented; every other operation
// has a default. The terminal holds its delegate without owning it; the host clears it (or
// destroys the terminal) before the delegate goes away.
class TerminalDelegate {
public:
    virtual ~TerminalDelegate() = default;

    virtual void showCursor(Terminal& source) {}
    virtual void hideCursor(Terminal& source) {}
    virtual void setTerminalTitle(Terminal& source, const std::string& title) {}
    virtual void setTerminalIconTitle(Terminal& source, const std::string& title) {}
    // Reply bytes for a report, or nothing to let the terminal answer itself.
    virtual std::optional<std::vector<uint8_t>> windowCommand(Terminal& source,
                                                               const WindowManipulationCommand& command)
    {
        return std::nullopt;
    }
    virtual void sizeChanged(Terminal& source) {}
    // Bytes for the child: every reply and report.
    virtual void send(Terminal& source, std::span<const uint8_t> data) = 0;
    virtual void scrolled(Terminal& source, int yDisp) {}
    virtual void linefeed(Terminal& source) {}
    virtual void bufferActivated(Terminal& source) {}
    virtual void synchronizedOutputChanged(Terminal& source, bool active) {}
    virtual void bell(Terminal& source) {}
    virtual void selectionChanged(Terminal& source) {}
    virtual bool isProcessTrusted(Terminal& source) { return true; }
    // (width, height) of a cell in pixels, or nothing while unknown.
    virtual std::optional<std::pair<int, int>> cellSizeInPixels(Terminal& source) { return std::nullopt; }
    virtual void mouseModeChanged(Terminal& source) {}
    virtual void cursorStyleChanged(Terminal& source, CursorStyle newStyle) {}
    virtual void hostCurrentDirectoryUpdated(Terminal& source) {}
    virtual void hostCurrentDocumentUpdated(Terminal& source) {}
    // A palette entry changed; no index means the whole palette.
    virtual void colorChanged(Terminal& source, std::optional<int> idx) {}
    // The defaults keep the colour in the terminal.
    virtual void setForegroundColor(Terminal& source, const Color& color);
    virtual void setBackgroundColor(Terminal& source, const Color& color);
    virtual void setCursorColor(Terminal& source, std::optional<Color> color);
    // (foreground, background) for colour queries.
    virtual std::pair<Color, Color> getColors(Terminal& source);
    virtual void iTermContent(Terminal& source, std::span<const uint8_t> content) {}
    virtual void clipboardCopy(Terminal& source, std::span<const uint8_t> content) {}
    virtual std::optional<std::vector<uint8_t>> clipboardRead(Terminal& source) { return std::nullopt; }
    virtual void notify(Terminal& source, const std::string& title, const std::string& body) {}
    virtual void progressReport(Terminal& source, const ProgressReport& report) {}
    // Inline images placed at the cursor: `pixels` are width x height x 4 premultiplied RGBA
    // (Sixel, Kitty), shared and never copied (a stored Kitty image keeps them too), `data` an
    // encoded image with its size requests, shared and never copied too
    // (OSC 1337, Kitty PNG). The host counts the decoded image with `Terminal::chargeLineImage`
    // before attaching it, attaches one strip per cell row with a basic line feed after each (the
    // column kept) and returns true when it attached anything; on false it moved no cursor. While
    // `source.kittyPlacementContext` is set, the strips carry the context's Kitty properties, a
    // context with both an image id and a placement id gets its record, and the engine places the
    // cursor afterwards. A stored Kitty image the picture store keeps on disk comes with no bytes:
    // the host places it from the context's hold (`KittyPlacementContext::stored`).
    virtual bool createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                                       int height)
    {
        return false;
    }
    virtual bool createImage(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                             ImageSizeRequest height, bool preserveAspectRatio)
    {
        return false;
    }
    // A Sixel string to place now, gathered in `gathered` and not decoded yet. By default it is
    // decoded whole and placed as a bitmap; a host that knows how wide it is shown decodes it no
    // wider and keeps its text to decode it again.
    virtual bool createImageFromSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors)
    {
        if (!gathered.decode(defaultColors)) return false;
        return createImageFromBitmap(source, std::make_shared<const std::vector<uint8_t>>(std::move(gathered.pixels())),
                                     gathered.width(), gathered.height());
    }
    // A Kitty transfer's data whose decoding may pass OutputFlow::kLockedWorkBytes (it inflates,
    // is large, or is read from a file): the delegate may take it (moved out of `chunk`) to decode
    // it away from the terminal's lock and hand it back (`Terminal::kittyTransferDecoded`) before
    // any later output is parsed; the feed then stops after the string. False: the terminal
    // decodes it now.
    virtual bool takeKittyTransfer(Terminal& source, KittyTransferChunk& chunk) { return false; }
    // A Sixel string has ended: the delegate may take what was gathered (moved out of `gathered`),
    // to decode it away from the terminal's lock and place it before any later output is parsed;
    // it stops the feed after the string (`Terminal::stopAfterCurrentString`). False: the
    // terminal has it placed now (`createImageFromSixel`).
    virtual bool takeSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors)
    {
        return false;
    }
    // An inline image's string has ended with a payload too large to decode under the terminal's
    // lock (OutputFlow::kLockedWorkBytes): the delegate may take it (moved out of
    // `image`) to decode it away from the lock and place the picture (`createImage`) before any
    // later output is parsed; the feed then stops after the string. False: the terminal decodes
    // and places it now.
    virtual bool takeInlineImage(Terminal& source, InlineImageString& image) { return false; }
    // Where the Kitty store keeps an image it stores: a host with a picture store counts it there
    // with every other picture (see `KittyPictureBytes`); by default it is held as it is.
    virtual std::shared_ptr<KittyPictureBytes> keepKittyImage(Terminal& source,
                                                            std::shared_ptr<const KittyGraphicsPayload> payload);
};

} // namespace corvix
