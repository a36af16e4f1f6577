/*
 * Maps file-path tokens in a shown terminal row to the cells they cover. A row comes from the
 * control's shownRows. FilePathDetector finds tokens by character index, and located turns their
 * [start, end) columns into cells through characterCellRanges.
 */
#include "app/Views/TerminalLineTextExtractor.hpp"

#include "app/Services/tiles/FilePathDetector.hpp"

namespace brisvane::TerminalLineTextExtractor {

namespace {

std::optional<LocatedToken> located(const ExtractedLine& line, const FilePathToken& token)
{
    const int count = int(line.characterCellRanges.size());
    // Rejects empty, reversed or out-of-range tokens. Example: columns 2 to 4 over characters
    // whose ranges are 2–3, 3–5 and 5–6 give cells 2 to 6.
    if (token.startColumn < 0 || token.startColumn >= token.endColumn || token.endColumn > count) return std::nullopt;
    return LocatedToken{token, line.characterCellRanges[token.startColumn].startCell,
                        line.characterCellRanges[token.endColumn - 1].endCell};
}

} // namespace

std::optional<ExtractedLine> extractLine(const corvix::TerminalControl& terminal, int viewportRow)
{
    // Asks for the one-row range [viewportRow, viewportRow + 1) and returns the row shownRows
    // gives for it.
    return terminal.shownRows(viewportRow, viewportRow + 1).front();
}

QList<LocatedToken> enumerateFilePathTokens(const corvix::TerminalControl& terminal, int viewportRow)
{
    const std::optional<ExtractedLine> line = extractLine(terminal, viewportRow);
    return line ? enumerateFilePathTokens(*line) : QList<LocatedToken>();
}

QList<LocatedToken> enumerateFilePathTokens(const ExtractedLine& line)
{
    QList<LocatedToken> result;
    for (const FilePathToken& token : FilePathDetector::enumerateTokens(line.characters)) {
        if (std::optional<LocatedToken> cells = located(line, token)) result.append(*cells);
    }
    return result;
}

std::optional<LocatedToken> detectFilePathToken(const corvix::TerminalControl& terminal, int viewportRow,
                                                int cellColumn)
{
    const std::optional<ExtractedLine> extracted = extractLine(terminal, viewportRow);
    if (!extracted) return std::nullopt;
    const ExtractedLine& line = *extracted;
    int index = -1;
    // Finds the character whose cell range holds the column. A wide character covering cells 4–6
    // matches column 5, so its right half counts as the character.
    for (int i = 0; i < int(line.characterCellRanges.size()); ++i) {
        const CellRange& range = line.characterCellRanges[i];
        if (range.startCell <= cellColumn && cellColumn < range.endCell) {
            index = i;
            break;
        }
    }
    // A column past the last character, such as a trailing empty cell, gives no token.
    if (index < 0) return std::nullopt;
    const std::optional<FilePathToken> token = FilePathDetector::detectToken(line.characters, index);
    if (!token) return std::nullopt;
    return located(line, *token);
}

} // namespace brisvane::TerminalLineTextExtractor
