/*
 * Holds the in-app notice list, timestamped by an injected clock. Each changing method copies the
 * list, edits the copy and passes it to setActiveNotifications, which stores it and signals only
 * when it differs. Dismissing an unknown id, or a purge that removes nothing, therefore emits
 * nothing. The clock stamps each post and supplies the time for expiry checks unless purgeExpired
 * is given one.
 */
#include "app/Services/platform/AppNotificationCenter.hpp"

#include <QThread>

#include <algorithm>

namespace brisvane {

AppNotificationCenter::AppNotificationCenter(Clock clock, double autoDismissInterval, int maxVisible, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
    , autoDismissInterval_(autoDismissInterval)
    , maxVisible_(std::max(0, maxVisible))
{
}

AppNotification AppNotificationCenter::post(AppNotificationSeverity severity, const QString& dedupeKey,
                                            const QString& title, const std::optional<QString>& detail)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QDateTime now = clock_();
    QList<AppNotification> notifications = activeNotifications_;
    for (AppNotification& existing : notifications) {
        // Only the first match is refreshed. post never appends a key already present, so dedupe
        // keys stay unique in the list.
        if (existing.dedupeKey != dedupeKey) continue;
        // Stamping the time now restarts the notice's expiry; the id and position are kept, so the
        // toast updates in place.
        existing = {existing.id, severity, title, detail, dedupeKey, now, existing.occurrenceCount + 1};
        const AppNotification refreshed = existing;
        setActiveNotifications(std::move(notifications));
        return refreshed;
    }
    const AppNotification added{QUuid::createUuid(), severity, title, detail, dedupeKey, now, 1};
    notifications.append(added);
    // With maxVisible 3 and a fourth notice, remove(0, 1) drops the oldest. The refresh path
    // returns earlier and never trims, because the size does not change.
    if (notifications.size() > maxVisible_) notifications.remove(0, notifications.size() - maxVisible_);
    setActiveNotifications(std::move(notifications));
    return added;
}

void AppNotificationCenter::dismiss(const QUuid& id)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QList<AppNotification> notifications = activeNotifications_;
    notifications.removeIf([&id](const AppNotification& notification) { return notification.id == id; });
    setActiveNotifications(std::move(notifications));
}

void AppNotificationCenter::purgeExpired(const std::optional<QDateTime>& now)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QDateTime time = now ? *now : clock_();
    QList<AppNotification> notifications = activeNotifications_;
    notifications.removeIf([&](const AppNotification& notification) {
        // Errors never expire. With an interval of 8, a notice stamped 8000 ms before the time
        // goes, and one stamped 7999 ms before it stays.
        return notification.severity != AppNotificationSeverity::error
            && notification.occurredAt.msecsTo(time) / 1000.0 >= autoDismissInterval_;
    });
    setActiveNotifications(std::move(notifications));
}

std::optional<double> AppNotificationCenter::secondsUntilNextExpiry() const
{
    std::optional<double> next;
    const QDateTime now = clock_();
    for (const AppNotification& notification : activeNotifications_) {
        if (notification.severity == AppNotificationSeverity::error) continue;
        // For example, with an interval of 8 and a notice stamped 3 s ago, left is 5. value_or
        // seeds the minimum with the first non-error notice.
        const double left = autoDismissInterval_ - notification.occurredAt.msecsTo(now) / 1000.0;
        next = std::min(next.value_or(left), left);
    }
    // An overdue notice gives a negative left, which is reported as 0.
    if (next) next = std::max(*next, 0.0);
    return next;
}

void AppNotificationCenter::setActiveNotifications(QList<AppNotification> notifications)
{
    if (notifications == activeNotifications_) return;
    activeNotifications_ = std::move(notifications);
    emit activeNotificationsChanged();
}

} // namespace brisvane

#include "moc_AppNotificationCenter.cpp"
