#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB; -1 when there is none.
inline double processMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(field)) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2) return parts[1].toDouble() / 1024;
    }
    return -1;
}
