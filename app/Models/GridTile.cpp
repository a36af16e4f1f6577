/*
 * Builds the ids of grid cells: a terminal tile's id is its UUID text after a prefix.
 */
#include "app/Models/GridTile.hpp"

#include "app/Models/UuidText.hpp"

namespace brisvane {

QString GridTile::id() const
{
    // Without a terminal, the cell is the new-terminal tile and has its fixed id.
    return terminal ? terminalId(terminal->id) : kNewSessionId;
}

QString GridTile::terminalId(const QUuid& tile)
{
    return QStringLiteral("terminal-") + UuidText::format(tile);
}

} // namespace brisvane
