/*
 * Turns the rows a terminal shows into highlights for the existing file paths on them, keeping one
 * cache entry per row index checked against a hash of that row's characters. A change of working
 * folder clears the whole cache before any row is read. Rows that are absent, or not in this
 * call's range, lose their entries, so the cache never grows past one screen.
 */
#include "app/Views/FilePathHighlightScanner.hpp"

#include "app/Services/tiles/FilePathResolver.hpp"
#include "app/Views/TerminalLineTextExtractor.hpp"

#include <QSet>

namespace brisvane {

QList<FilePathHighlightScanner::Highlight> FilePathHighlightScanner::scan(
    const std::vector<std::optional<corvix::ShownRow>>& rows, int firstRow, const std::optional<QString>& cwd,
    const QString& homeDirectory, const PathExistenceChecking& existenceChecker)
{
    // Relative paths mean something else in another folder.
    const auto* scannedFor = std::get_if<std::optional<QString>>(&cwdCacheState_);
    // The NotScannedYet state equals no folder, so the first scan always records one, even when
    // the folder is nothing.
    if (!scannedFor || *scannedFor != cwd) {
        cachePerRow_.clear();
        cwdCacheState_ = cwd;
    }

    QList<Highlight> result;
    QSet<int> seen;
    for (int row = firstRow; row < firstRow + int(rows.size()); ++row) {
        seen.insert(row);
        const std::optional<TerminalLineTextExtractor::ExtractedLine>& line = rows[size_t(row - firstRow)];
        if (!line) {
            cachePerRow_.remove(row);
            continue;
        }
        const size_t hash = qHash(line->characters);
        // Same row, same text hash: its earlier highlights are reused and the resolver is not
        // called for that row.
        if (const auto cached = cachePerRow_.constFind(row); cached != cachePerRow_.cend() && cached->lineHash == hash) {
            result.append(cached->highlights);
            continue;
        }
        QList<Highlight> highlights;
        for (const TerminalLineTextExtractor::LocatedToken& located :
             TerminalLineTextExtractor::enumerateFilePathTokens(*line)) {
            // As the resolver decides, so a highlighted path is one that a click opens.
            const std::optional<ResolvedFilePath> resolved =
                FilePathResolver::resolve(located.token.text, cwd, homeDirectory, existenceChecker);
            if (!resolved) continue;
            highlights.append({row, located.startCell, located.endCell, resolved->absolutePath});
        }
        cachePerRow_.insert(row, {hash, highlights});
        result.append(highlights);
    }
    // Entries for rows this call did not cover are erased; for example, after the screen shrinks
    // from 40 to 30 rows, rows 30 to 39 go.
    for (auto entry = cachePerRow_.begin(); entry != cachePerRow_.end();) {
        entry = seen.contains(entry.key()) ? std::next(entry) : cachePerRow_.erase(entry);
    }
    return result;
}

} // namespace brisvane
