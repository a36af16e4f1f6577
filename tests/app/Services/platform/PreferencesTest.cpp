/*
 * Runs the same preference checks against each backend in the typed-test list, restarting the
 * backend between writing and reading so values must survive being stored. The typed readers are
 * expected to keep types, coerce booleans and numbers from text, and give nothing for absent or
 * mistyped keys. A few tests aimed only at the settings-file backend show why coercion is needed.
 * They also check that a file at the old default place is moved once to the new one, and that a
 * failed write is logged as a warning naming the file.
 */
#include "app/Services/platform/Preferences.hpp"
#include "app/Services/platform/WindowPlacement.hpp"

#include "tests/app/Printers.hpp"
#include "tests/app/Services/PreferenceBackends.hpp"
#include "tests/app/Services/ScopedHomeEnvironment.hpp"
#include "tests/terminal/view/CategoryLog.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace brisvane;

namespace {

template <typename Backend>
class PreferencesTest : public testing::Test {
protected:
    Backend backend;
    // Tests fetch the preferences again after each restart instead of holding on to the earlier
    // reference.
    Preferences& preferences() { return backend.preferences(); }
};

// Instantiates every typed test once for each backend type, with readable names in the output.
TYPED_TEST_SUITE(PreferencesTest, test::PreferenceBackendTypes, test::PreferenceBackendNames);

TYPED_TEST(PreferencesTest, ValuesKeepTheirTypesThroughARestart)
{
    const QByteArray json = QString::fromUtf8(R"([{"projectName":"日本語","reading":"にほんご"}])").toUtf8();
    Preferences& stored = this->preferences();
    stored.setValue("Brisvane.flag", false);
    stored.setValue("Brisvane.size", 13.5);
    stored.setValue("Brisvane.count", 3);
    stored.setValue("Brisvane.voice", QStringLiteral("zundamon"));
    // Text shaped like the settings file's byte-array marker must come back as text: dataValue
    // refuses it.
    stored.setValue("Brisvane.atSign", QStringLiteral("@ByteArray(not bytes)"));
    stored.setValue("Brisvane.data", json);
    stored.setValue("Brisvane.none", QStringList{});
    // Lists with no element, one element and an element holding a comma must each come back as the
    // same list.
    stored.setValue("Brisvane.one", QStringList{"terminal-A"});
    stored.setValue("Brisvane.two", QStringList{"a, b", "new-session"});
    this->backend.restart();

    const Preferences& read = this->preferences();
    EXPECT_EQ(read.boolValue("Brisvane.flag"), false);
    EXPECT_EQ(read.doubleValue("Brisvane.size"), 13.5);
    // An integer reads back as a double, here 3.0.
    EXPECT_EQ(read.doubleValue("Brisvane.count"), 3.0);
    EXPECT_EQ(read.stringValue("Brisvane.voice"), "zundamon");
    EXPECT_EQ(read.stringValue("Brisvane.atSign"), "@ByteArray(not bytes)");
    EXPECT_EQ(read.dataValue("Brisvane.atSign"), std::nullopt);
    EXPECT_EQ(read.dataValue("Brisvane.data"), json);
    // Bytes are not text, so stringValue gives nothing for them.
    EXPECT_EQ(read.stringValue("Brisvane.data"), std::nullopt);
    EXPECT_EQ(read.stringListValue("Brisvane.none"), QStringList{});
    EXPECT_EQ(read.stringListValue("Brisvane.one"), QStringList{"terminal-A"});
    EXPECT_EQ(read.stringListValue("Brisvane.two"), (QStringList{"a, b", "new-session"}));
}

// A removed key reads exactly like one never set: every typed reader gives nothing.
TYPED_TEST(PreferencesTest, AbsentKeysGiveNothingAndRemovedKeysAreAbsent)
{
    Preferences& preferences = this->preferences();
    preferences.setValue("Brisvane.flag", true);
    preferences.remove("Brisvane.flag");
    this->backend.restart();
    for (const char* key : {"Brisvane.flag", "Brisvane.never"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(this->preferences().contains(key));
        EXPECT_EQ(this->preferences().boolValue(key), std::nullopt);
        EXPECT_EQ(this->preferences().doubleValue(key), std::nullopt);
        EXPECT_EQ(this->preferences().stringValue(key), std::nullopt);
        EXPECT_EQ(this->preferences().dataValue(key), std::nullopt);
        EXPECT_EQ(this->preferences().stringListValue(key), std::nullopt);
    }
}

TYPED_TEST(PreferencesTest, BooleansAndNumbersAreCoercedAlike)
{
    struct Case {
        QVariant stored;
        bool asBool;
        double asDouble;
    };
    // Text is trimmed and parsed as a number, so " 45 " gives 45 and "1e3" gives 1000. "yes" and
    // "true" in any case read as true and 1. Text that is not a whole number, "nan" and empty text
    // read as false and 0, and bytes read the same even when they hold "1". As a boolean, any
    // nonzero number is true, so -2 gives true.
    const Case cases[] = {
        {true, true, 1},
        {false, false, 0},
        {0, false, 0},
        {-2, true, -2},
        {2.5, true, 2.5},
        {QStringLiteral("YES"), true, 1},
        {QStringLiteral("yes"), true, 1},
        {QStringLiteral("TRUE"), true, 1},
        {QStringLiteral("1"), true, 1},
        {QStringLiteral(" 45 "), true, 45},
        {QStringLiteral("1e3"), true, 1000},
        {QStringLiteral("0"), false, 0},
        {QStringLiteral("no"), false, 0},
        {QStringLiteral("false"), false, 0},
        {QStringLiteral("abc"), false, 0},
        {QStringLiteral("45s"), false, 0},
        {QStringLiteral("nan"), false, 0},
        {QStringLiteral(""), false, 0},
        {QByteArray("1"), false, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Keys are numbered by position so the second loop pairs each key with its case. All cases
        // are written before a single restart.
        const QString key = QStringLiteral("Brisvane.case%1").arg(index++);
        this->preferences().setValue(key, c.stored);
    }
    this->backend.restart();
    index = 0;
    for (const Case& c : cases) {
        const QString key = QStringLiteral("Brisvane.case%1").arg(index++);
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(this->preferences().boolValue(key), c.asBool);
        EXPECT_EQ(this->preferences().doubleValue(key), c.asDouble);
    }
}

// Why the typed readers coerce: the file has no types for booleans, numbers or one-element
// lists.
TEST(QSettingsPreferences, TheFileGivesBooleansAndNumbersBackAsText)
{
    test::QSettingsBackend backend;
    backend.preferences().setValue("Brisvane.flag", true);
    backend.preferences().setValue("Brisvane.size", 13.5);
    backend.restart();
    // After a restart the file gives the stored boolean and number back as the text "true" and
    // "13.5".
    EXPECT_EQ(backend.preferences().value("Brisvane.flag"), QVariant(QStringLiteral("true")));
    EXPECT_EQ(backend.preferences().value("Brisvane.size"), QVariant(QStringLiteral("13.5")));
}

// The application's file lives in its own folder under the user's configuration folder; one left
// at the placeholder place of earlier versions is moved there at the first start, so its
// preferences are read from the new place. A file already at the new place is never overwritten.
TEST(QSettingsPreferences, TheOldFileMovesToTheApplicationsFolderOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The expected paths sit under the temporary home's .config folder.
    const test::ScopedHomeEnvironment environment(home.path());
    const QString config = home.path() + "/.config";
    EXPECT_EQ(QSettingsPreferences::defaultFilePath(), config + "/Brisvane/Brisvane.conf");
    EXPECT_EQ(QSettingsPreferences::oldDefaultFilePath(), config + "/Unknown Organization/Brisvane.conf");
    {
        // The inner scope ends the object, so its values are in the old file before the default
        // object is made.
        QSettingsPreferences old(QSettingsPreferences::oldDefaultFilePath());
        old.setValue("Brisvane.terminalFontSize", 15);
        old.setValue("Brisvane.onboardingCompletedVersion", 1);
    }
    {
        // Made with the default path, it reads the values written at the old place and then writes
        // 16 at the new one.
        QSettingsPreferences moved;
        EXPECT_EQ(moved.doubleValue("Brisvane.terminalFontSize"), 15);
        EXPECT_TRUE(moved.contains("Brisvane.onboardingCompletedVersion"));
        moved.setValue("Brisvane.terminalFontSize", 16);
    }
    EXPECT_TRUE(QFileInfo::exists(config + "/Brisvane/Brisvane.conf"));
    EXPECT_FALSE(QFileInfo::exists(config + "/Unknown Organization")) << "the emptied placeholder folder stays";

    // An old file appearing again (an older version run once more) does not replace the new one.
    {
        QSettingsPreferences old(QSettingsPreferences::oldDefaultFilePath());
        old.setValue("Brisvane.terminalFontSize", 9);
    }
    // The new file keeps 16 rather than the 9 written again at the old place.
    EXPECT_EQ(QSettingsPreferences().doubleValue("Brisvane.terminalFontSize"), 16);
}

// The window's place is saved as the application quits: a file that cannot be written (a full or
// read-only file system, something else in its place) is told in the log, never passed over.
TEST(QSettingsPreferences, AWriteThatFailsIsLogged)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // An empty file where a folder of the settings path should be.
    QFile blocker(home.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder made at the very path the settings file would take.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/a-folder/Brisvane.conf"));
    const struct {
        const char* name;
        QString path;
        bool written;
    } cases[] = {
        {"writable", home.path() + "/Brisvane/Brisvane.conf", true},
        {"a file where its folder goes", home.path() + "/not-a-folder/Brisvane.conf", false},
        {"a folder in its place", home.path() + "/a-folder/Brisvane.conf", false},
        {"a read-only file system", "/proc/Brisvane/Brisvane.conf", false},
    };
    const WindowPlacement placement{QRect(40, 60, 1200, 800), true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps each case's messages apart.
        corvix::testing::CategoryLog log("brisvane.QSettingsPreferences");
        {
            QSettingsPreferences preferences(c.path);
            WindowPlacementStore::save(placement, preferences);
            // As at quit: what is pending is written as the store goes.
        }
        // A write that works logs nothing, and each failure logs only warnings that name the
        // file's path.
        EXPECT_EQ(log.lines.empty(), c.written);
        for (const auto& [type, text] : log.lines) {
            EXPECT_EQ(type, QtWarningMsg);
            EXPECT_NE(text.find(c.path.toStdString()), std::string::npos) << text;
        }
        log.lines.clear();
        // Only read, it has nothing to write and nothing to tell.
        EXPECT_EQ(WindowPlacementStore::load(QSettingsPreferences(c.path)) == placement, c.written);
        EXPECT_TRUE(log.lines.empty());
        // Asked outright, it says so too.
        QSettingsPreferences again(c.path);
        again.setValue("Brisvane.terminalFontSize", 15);
        // sync() reports the same outcome as the log.
        EXPECT_EQ(again.sync(), c.written);
    }
}

} // namespace
