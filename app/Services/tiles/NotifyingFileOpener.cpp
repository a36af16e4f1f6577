/*
 * Tries another opener first. If that fails, it posts one notice under kDedupeKey, titled with the
 * file name or the address and detailed with the full path or address, and still returns false.
 */
#include "app/Services/tiles/NotifyingFileOpener.hpp"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace brisvane {

NotifyingFileOpener::NotifyingFileOpener(std::shared_ptr<const FileOpening> opener, Reporter report)
    : opener_(std::move(opener)), report_(std::move(report))
{
}

bool NotifyingFileOpener::open(const QUrl& url) const
{
    if (opener_->open(url)) return true;
    // A file by its name (the detail has the whole path), anything else by its address.
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    // Falls back to the whole path when the name is empty, so "/tmp/dir/" is shown as "/tmp/dir/".
    const QString name = url.isLocalFile() && !QFileInfo(where).fileName().isEmpty() ? QFileInfo(where).fileName() : where;
    // With no reporter set, the failure is only returned.
    if (report_)
        report_(QString::fromLatin1(kDedupeKey),
                QCoreApplication::translate("NotifyingFileOpener", "「%1」を開けませんでした").arg(name),
                QCoreApplication::translate("NotifyingFileOpener", "%1\n既定のアプリケーションを起動できませんでした。")
                    .arg(where));
    return false;
}

} // namespace brisvane
