/*
 * Checks that BrisvaneConclusionFile::decode reads a JSON object whose pid, sessionId, text and
 * capturedAt keys may each be missing, and that it ignores keys it does not know. It must return
 * nullopt for any wrong type, a pid that is fractional or too large, a document that is not an
 * object, and text that is not JSON. The PrintTo overload makes failed comparisons readable.
 */
#include "app/Models/BrisvaneConclusionFile.hpp"

#include "tests/app/Printers.hpp"

#include <gtest/gtest.h>

using namespace brisvane;

// In the type's namespace, where GoogleTest looks for it.
namespace brisvane {

// Absent fields print as -1 or (none), so an unset pid looks like a pid of -1 in a failure
// message. sessionId is not printed.
static void PrintTo(const BrisvaneConclusionFile& file, std::ostream* out)
{
    *out << "{pid " << file.pid.value_or(-1) << ", text "
         << file.text.value_or(QStringLiteral("(none)")).toStdString() << ", at " << file.capturedAt.value_or(-1)
         << "}";
}

} // namespace brisvane

TEST(BrisvaneConclusionFile, DecodesOptionalKeysAndRejectsWrongTypes)
{
    BrisvaneConclusionFile full;
    full.pid = 4242;
    full.sessionId = QStringLiteral("422f8e9a-0da1-4a54-8388-8912e6a4f6d7");
    full.text = QString::fromUtf8("テストが通りました");
    full.capturedAt = 1796917700.25;
    const QByteArray json = QString::fromUtf8(R"({"pid":4242,"sessionId":"422f8e9a-0da1-4a54-8388-8912e6a4f6d7",)"
                                              R"("text":"テストが通りました","capturedAt":1796917700.25,"extra":[1]})")
                                .toUtf8();
    // The unknown "extra" key is skipped rather than failing the decode.
    EXPECT_EQ(BrisvaneConclusionFile::decode(json), full);

    BrisvaneConclusionFile sparse;
    sparse.capturedAt = 1796917700;
    // A null value counts as an absent key, so pid and text stay unset here.
    EXPECT_EQ(BrisvaneConclusionFile::decode(R"({"pid":null,"text":null,"capturedAt":1796917700})"), sparse);
    EXPECT_EQ(BrisvaneConclusionFile::decode("{}"), BrisvaneConclusionFile{});

    // pid must be a whole number that fits: a quoted number, 4242.5 and 1e30 are each rejected. A
    // top-level array is rejected too, even though its one element would decode.
    for (const char* json : {
             R"({"pid":"4242"})",
             R"({"pid":4242.5})",
             R"({"pid":1e30})",
             R"({"text":42})",
             R"({"sessionId":false})",
             R"({"capturedAt":"1796917700"})",
             R"([{"pid":4242}])",
             "not json",
             "",
         }) {
        EXPECT_EQ(BrisvaneConclusionFile::decode(json), std::nullopt) << json;
    }
}
