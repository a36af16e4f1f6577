#pragma once

#include "app/Models/FilePathToken.hpp"
#include "terminal/control/TerminalControl.hpp"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One row of what a terminal shows, as characters with the cells each covers: the bridge between
// path detection, which counts characters, and the overlay, which draws and hit-tests cells. Rows
// are viewport rows (0 = the top row shown, whatever the scroll-back position). GUI thread only.
namespace brisvane::TerminalLineTextExtractor {

using CellRange = corvix::ShownCellRange;
using ExtractedLine = corvix::ShownRow;

// A token of a row with its cells: its columns stay character indexes.
struct LocatedToken {
    FilePathToken token;
    int startCell = 0;
    // Exclusive.
    int endCell = 0;
    friend bool operator==(const LocatedToken&, const LocatedToken&) = default;
};

// Nothing for a row outside the screen. The text is not trimmed.
std::optional<ExtractedLine> extractLine(const corvix::TerminalControl& terminal, int viewportRow);
// The row's path-like tokens, left to right.
QList<LocatedToken> enumerateFilePathTokens(const corvix::TerminalControl& terminal, int viewportRow);
// The same for a row already extracted.
QList<LocatedToken> enumerateFilePathTokens(const ExtractedLine& line);
// The token under a cell; the right half of a wide character counts as the character.
std::optional<LocatedToken> detectFilePathToken(const corvix::TerminalControl& terminal, int viewportRow,
                                                int cellColumn);

} // namespace brisvane::TerminalLineTextExtractor
