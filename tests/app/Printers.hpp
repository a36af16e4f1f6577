/*
 * Supplies GoogleTest PrintTo overloads so that failed expectations show Qt and application values
 * as readable text. Qt types get printers in the global namespace and brisvane types in their own,
 * where argument-dependent lookup finds them. Composite printers call the simpler ones: a
 * SessionGridBuildResult prints each tile, and each tile prints its state and project name through
 * their own overloads.
 */
#pragma once

// Readable failure messages for the application's types.

#include "app/Models/FileSystemReadingError.hpp"
#include "app/Models/FileSystemWritingError.hpp"
#include "app/Models/FileTail.hpp"
#include "app/Models/JsonValue.hpp"
#include "app/Models/Result.hpp"
#include "app/Models/SessionRecord.hpp"
#include "app/Models/SessionTile.hpp"
#include "app/Services/sessions/SessionGridBuilder.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Only the first 200 bytes are shown, followed by an ellipsis and the full size, so a large file
// body cannot flood the log.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.left(200).toStdString() << (bytes.size() > 200 ? "...\"" : "\"") << " (" << bytes.size() << " bytes)";
}

inline void PrintTo(const QDateTime& time, std::ostream* out)
{
    *out << time.toString(Qt::ISODateWithMs).toStdString();
}

inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

// Printed as WxH+X+Y. A negative coordinate brings its own minus sign, so the plus is left out,
// giving for example 10x20-5+3.
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << "x" << rect.height() << (rect.x() < 0 ? "" : "+") << rect.x() << (rect.y() < 0 ? "" : "+")
         << rect.y();
}

namespace brisvane {

// The error goes through PrintToString, so it uses whatever printer exists for E, such as the
// reading and writing error printers below.
template <typename E>
void PrintTo(const Result<void, E>& result, std::ostream* out)
{
    *out << (result ? std::string("success") : "failure: " + testing::PrintToString(result.error()));
}

inline void PrintTo(const JsonValue& value, std::ostream* out)
{
    *out << value.toJson(JsonValue::Format::compact).toStdString();
}

inline void PrintTo(const JsonValue::Object& object, std::ostream* out)
{
    // Wraps the object in a JsonValue to reuse the compact writer.
    PrintTo(JsonValue(object), out);
}

inline void PrintTo(const JsonValue::Layout& layout, std::ostream* out)
{
    *out << testing::PrintToString(layout.indent.toStdString()) << (layout.finalNewline ? " + final newline" : " without final newline");
}

inline void PrintTo(const SessionState& state, std::ostream* out)
{
    // Indexed by the numeric value of state.kind, so these names must stay in the order of the
    // kinds.
    static const char* const kNames[] = {"waiting", "idle", "busy", "terminated", "unknown"};
    *out << kNames[static_cast<int>(state.kind)];
    if (state.reason) *out << "(" << state.reason->toStdString() << ")";
}

inline void PrintTo(const ProjectDisplayName& name, std::ostream* out)
{
    *out << name.primary.toStdString();
    if (name.secondary) *out << " / " << name.secondary->toStdString();
    if (name.isFallback) *out << " (fallback)";
}

inline void PrintTo(const SessionTile& tile, std::ostream* out)
{
    *out << "{" << tile.id.toStdString() << ", ";
    PrintTo(tile.state, out);
    *out << ", ";
    PrintTo(tile.projectName, out);
    *out << ", " << tile.modelName.toStdString();
    if (tile.terminatedAt) *out << ", ended " << tile.terminatedAt->toString(Qt::ISODate).toStdString();
    *out << "}";
}

inline void PrintTo(const SessionGridBuildResult& result, std::ostream* out)
{
    *out << (result.directoryListingFailed ? "listing failed, " : "") << "tiles:";
    for (const SessionTile& tile : result.tiles) {
        *out << " ";
        PrintTo(tile, out);
    }
}

inline void PrintTo(const SessionRecord& record, std::ostream* out)
{
    // Writes key=value only for fields that are set, so unset optionals add nothing to the line.
    auto field = [out](const char* key, const auto& value) {
        if (!value) return;
        *out << key << "=";
        // QString values need toStdString before streaming, while numbers and other streamable
        // types go out directly.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>) {
            *out << value->toStdString() << " ";
        } else {
            *out << *value << " ";
        }
    };
    *out << "{ ";
    field("pid", record.pid);
    field("sessionId", record.sessionId);
    field("cwd", record.cwd);
    field("startedAt", record.startedAt);
    field("version", record.version);
    field("kind", record.kind);
    field("name", record.name);
    field("nameSource", record.nameSource);
    field("status", record.status);
    field("waitingFor", record.waitingFor);
    field("updatedAt", record.updatedAt);
    field("statusUpdatedAt", record.statusUpdatedAt);
    *out << "}";
}

// The global QByteArray printer is named with ::, because the brisvane PrintTo overloads would
// otherwise hide it from ordinary lookup.
inline void PrintTo(const FileTail& tail, std::ostream* out)
{
    ::PrintTo(tail.data, out);
    if (tail.isTruncated) *out << " (truncated)";
}

// The error kind appears as its number, so reading it means looking it up in the Kind enumeration.
inline void PrintTo(const FileSystemReadingError& error, std::ostream* out)
{
    *out << "reading error " << static_cast<int>(error.kind) << " at " << error.path.toStdString();
}

inline void PrintTo(const FileSystemWritingError& error, std::ostream* out)
{
    *out << "writing error " << static_cast<int>(error.kind) << " at " << error.path.toStdString();
}

} // namespace brisvane
