/*
 * Opens a URL through QDesktopServices and logs the start and then either success or failure under
 * its own category, showing the URL as UTF-8.
 */
#include "app/Services/tiles/DesktopServicesFileOpener.hpp"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace brisvane {

namespace {
Q_LOGGING_CATEGORY(lcDesktopServicesFileOpener, "brisvane.DesktopServicesFileOpener")
} // namespace

bool DesktopServicesFileOpener::open(const QUrl& url) const
{
    // Held in a QByteArray, so constData stays valid for every %s below.
    const QByteArray text = url.toString().toUtf8();
    qCInfo(lcDesktopServicesFileOpener, "開く操作を開始: url=%s", text.constData());
    if (QDesktopServices::openUrl(url)) {
        qCInfo(lcDesktopServicesFileOpener, "開く操作に成功: url=%s", text.constData());
        return true;
    }
    qCInfo(lcDesktopServicesFileOpener, "開く操作に失敗: url=%s", text.constData());
    return false;
}

} // namespace brisvane
