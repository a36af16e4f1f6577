#pragma once

#include "app/Services/tiles/FileOpening.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brisvane {

// Opens through another opener and tells the user when that could not: a click on a path or a
// link that opens nothing would otherwise look like a click that missed.
class NotifyingFileOpener final : public FileOpening {
public:
    // (dedupe key, title, detail): posts an error notice (see
    // DashboardViewModel::makeAppNotificationReporter).
    using Reporter = std::function<void(const QString&, const QString&, const std::optional<QString>&)>;
    // Every failure is one notice under this key: a repeat refreshes it.
    static constexpr const char* kDedupeKey = "file.open";

    NotifyingFileOpener(std::shared_ptr<const FileOpening> opener, Reporter report);

    bool open(const QUrl& url) const override;

private:
    std::shared_ptr<const FileOpening> opener_;
    Reporter report_;
};

} // namespace brisvane
