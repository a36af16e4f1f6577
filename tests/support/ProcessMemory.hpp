#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// Whether a sanitizer's allocator serves this build: it keeps freed blocks aside and grows its
// shadow beside what it watches, so the resident memory follows the live heap only loosely. gcc
// says so with __SANITIZE_*__, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVIX_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define CORVIX_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CORVIX_ADDRESS_SANITIZER)
#define CORVIX_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(CORVIX_THREAD_SANITIZER)
#define CORVIX_THREAD_SANITIZER 1
#endif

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
