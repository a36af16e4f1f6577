// A path or link that no application opens: the user is told, once per kind of failure.
#include "app/Services/tiles/NotifyingFileOpener.hpp"

#include "app/Services/platform/AppNotificationCenter.hpp"
#include "tests/app/Printers.hpp"

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

// Opens what it is told to, or fails every open.
class ScriptedOpener final : public FileOpening {
public:
    explicit ScriptedOpener(bool opens) : opens_(opens) {}
    bool open(const QUrl& url) const override
    {
        // Every URL is recorded, whether the open succeeds or not.
        asked.append(url);
        return opens_;
    }
    mutable QList<QUrl> asked;

private:
    bool opens_;
};

struct Opened {
    std::shared_ptr<ScriptedOpener> inner;
    // A fixed clock makes the notice times deterministic.
    AppNotificationCenter center{[] { return QDateTime::fromMSecsSinceEpoch(1'796'917'700'000, Qt::UTC); }};
    NotifyingFileOpener opener;

    // The members are declared as inner, center, opener, so inner and center already exist when
    // the opener is built with a callback that uses center.
    explicit Opened(bool opens)
        : inner(std::make_shared<ScriptedOpener>(opens)),
          opener(inner, [this](const QString& key, const QString& title, const std::optional<QString>& detail) {
              center.post(AppNotificationSeverity::error, key, title, detail);
          })
    {
    }
};

} // namespace

TEST(NotifyingFileOpener, AnOpenThatFailsIsToldAsOneErrorNotice)
{
    Opened failing(false);
    const QUrl file = QUrl::fromLocalFile("/home/u/project/src/main.cpp");
    EXPECT_FALSE(failing.opener.open(file));
    EXPECT_EQ(failing.inner->asked, QList<QUrl>{file});
    ASSERT_EQ(failing.center.activeNotifications().size(), 1);
    const AppNotification notice = failing.center.activeNotifications().front();
    EXPECT_EQ(notice.severity, AppNotificationSeverity::error);
    // Every failure shares this key, so a later failure refreshes this notice instead of adding
    // another.
    EXPECT_EQ(notice.dedupeKey, "file.open");
    EXPECT_EQ(notice.title, QString::fromUtf8("「main.cpp」を開けませんでした"));
    EXPECT_EQ(notice.detail, QString::fromUtf8("/home/u/project/src/main.cpp\n既定のアプリケーションを起動できませんでした。"));

    // Another failure refreshes the same notice, with what failed this time.
    EXPECT_FALSE(failing.opener.open(QUrl("https://example.com/docs")));
    ASSERT_EQ(failing.center.activeNotifications().size(), 1);
    // The count rises to 2 and the title is replaced by the latest failure's.
    EXPECT_EQ(failing.center.activeNotifications().front().occurrenceCount, 2);
    EXPECT_EQ(failing.center.activeNotifications().front().title,
              QString::fromUtf8("「https://example.com/docs」を開けませんでした"));

    Opened opening(true);
    EXPECT_TRUE(opening.opener.open(file));
    // A successful open posts nothing.
    EXPECT_TRUE(opening.center.activeNotifications().isEmpty());
}
