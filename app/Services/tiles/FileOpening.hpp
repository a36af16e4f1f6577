#pragma once

#include <QUrl>

namespace brisvane {

// Opens a web link, a mail link or a file URL with its default application. The implementation
// needs the GUI and lives with the views; it logs the outcome.
class FileOpening {
public:
    virtual ~FileOpening() = default;

    // False when no application could be started for it; what the application then does with the
    // URL is not waited for.
    virtual bool open(const QUrl& url) const = 0;
};

} // namespace brisvane
