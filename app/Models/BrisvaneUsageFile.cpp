/*
 * Decodes the plan-usage file. At every object level, keys are first converted from snake case,
 * and fields are then looked up under their lower camel case names. readRateLimits uses readObject
 * and readWindow for the nested objects. Each helper returns false to abort the whole decode and
 * leaves its field empty when the value is absent. The first value of a wrong type anywhere makes
 * decode give nothing.
 */
#include "app/Models/BrisvaneUsageFile.hpp"

#include "app/Models/StrictJson.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace brisvane {

namespace {

// The object with its keys converted; of two keys that convert alike, the first in the object's
// (sorted) order is kept.
QJsonObject withConvertedKeys(const QJsonObject& object)
{
    // QJsonObject iterates its keys in sorted order. "fetchedAt" sorts before "fetched_at" ('A' is
    // below '_'), so when both are present the camel case value wins.
    QJsonObject converted;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const QString key = BrisvaneUsageFile::convertFromSnakeCase(entry.key());
        if (!converted.contains(key)) converted.insert(key, entry.value());
    }
    return converted;
}

// Reads an optional nested object with converted keys; false when the value is not an object.
bool readObject(const QJsonValue& value, std::optional<QJsonObject>& field)
{
    // An absent value, null included, is not an error: the field simply stays empty.
    if (StrictJson::isAbsent(value)) return true;
    if (!value.isObject()) return false;
    field = withConvertedKeys(value.toObject());
    return true;
}

bool readWindow(const QJsonValue& value, std::optional<BrisvaneUsageFile::RateLimits::Window>& field)
{
    std::optional<QJsonObject> object;
    if (!readObject(value, object)) return false;
    // An absent window is left empty; only a present object is read for its two numbers.
    if (!object) return true;
    BrisvaneUsageFile::RateLimits::Window window;
    if (!StrictJson::read(object->value(QLatin1String("usedPercentage")), window.usedPercentage)
        || !StrictJson::read(object->value(QLatin1String("resetsAt")), window.resetsAt)) {
        return false;
    }
    // The window is assigned only after both of its numbers have been read.
    field = window;
    return true;
}

bool readRateLimits(const QJsonValue& value, std::optional<BrisvaneUsageFile::RateLimits>& field)
{
    std::optional<QJsonObject> object;
    if (!readObject(value, object)) return false;
    if (!object) return true;
    BrisvaneUsageFile::RateLimits rateLimits;
    if (!readWindow(object->value(QLatin1String("fiveHour")), rateLimits.fiveHour)
        || !readWindow(object->value(QLatin1String("sevenDay")), rateLimits.sevenDay)) {
        return false;
    }
    field = rateLimits;
    return true;
}

} // namespace

QString BrisvaneUsageFile::convertFromSnakeCase(const QString& key)
{
    // For example, in "__fetched_at_" the leading run ends at 2 and the last letter is at 11,
    // which gives "__" + "fetchedAt" + "_" = "__fetchedAt_".
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_') ++first;
    // A key made only of underscores, or an empty key, is returned unchanged.
    if (first == key.size()) return key;
    qsizetype last = key.size() - 1;
    while (key[last] == u'_') --last;

    QString converted = key.left(first);
    bool upperNext = false;
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = key[i];
        if (c == u'_') {
            // Several separators in a row count as one: "a__b" becomes "aB".
            upperNext = true;
            continue;
        }
        converted += upperNext ? c.toUpper() : c;
        upperNext = false;
    }
    converted += key.mid(last + 1);
    return converted;
}

std::optional<BrisvaneUsageFile> BrisvaneUsageFile::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    // Only the top level is converted here; readObject converts each nested object in the same
    // way.
    const QJsonObject object = withConvertedKeys(document.object());

    BrisvaneUsageFile file;
    if (!StrictJson::read(object.value(QLatin1String("fetchedAt")), file.fetchedAt)
        || !readRateLimits(object.value(QLatin1String("rateLimits")), file.rateLimits)) {
        return std::nullopt;
    }
    const QJsonValue noRateLimits = object.value(QLatin1String("noRateLimits"));
    if (!StrictJson::isAbsent(noRateLimits)) {
        // noRateLimits must be a real boolean; a number or a string rejects the whole file.
        if (!noRateLimits.isBool()) return std::nullopt;
        file.noRateLimits = noRateLimits.toBool();
    }
    return file;
}

} // namespace brisvane
