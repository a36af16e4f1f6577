// libFuzzer target: any bytes as the agent's settings file, through the edits the hook installer
// makes. A merge must keep every key it does not own and produce a document that reads back as
// itself.
#include "app/Services/integration/SettingsJSONMerger.hpp"

#include <cstdio>
#include <cstdlib>

using namespace brisvane;

namespace {

void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "settings merge: %s\n", what);
    std::abort();
}

// Numbers included: a value reads back with the very text it was written with.
void requireReadsBack(const JsonValue::Object& settings)
{
    const QByteArray written = JsonValue(settings).toJson(JsonValue::Format::indented);
    const std::optional<JsonValue> reread = JsonValue::fromJson(written);
    require(reread && reread->isObject(), "written document does not parse");
    require(reread->toObject() == settings, "written document reads back different");
}

void requireKeepsForeignKeys(const JsonValue::Object& before, const JsonValue::Object& after, bool mayRemoveOwn)
{
    const QSet<QString> removable = SettingsJSONMerger::removableTopLevelKeys();
    for (const auto& [key, value] : before) {
        if (mayRemoveOwn && removable.contains(key)) continue;
        const auto kept = after.find(key);
        require(kept != after.end(), "a key the merge does not own was dropped");
        if (key != QLatin1String("hooks")) require(kept->second == value, "a foreign value changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<JsonValue> document =
        JsonValue::fromJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // The installer refuses a file that is not an object; nothing to merge then.
    if (!document || !document->isObject()) return 0;
    const JsonValue::Object settings = document->toObject();
    const QStringList owned{QStringLiteral("/home/u/.claude/brisvane-hooks/stop.sh")};

    (void)SettingsJSONMerger::statusLineState(settings, owned);
    (void)SettingsJSONMerger::stopHookCommands(settings);

    const JsonValue::Object installed = SettingsJSONMerger::installingStopHook(settings, owned.first(), owned);
    requireKeepsForeignKeys(settings, installed, false);
    require(SettingsJSONMerger::stopHookCommands(installed).contains(owned.first()), "the hook was not added");
    requireReadsBack(installed);

    const JsonValue::Object removed = SettingsJSONMerger::removingStopHook(installed, owned);
    requireKeepsForeignKeys(settings, removed, true);
    for (const QString& command : SettingsJSONMerger::stopHookCommands(removed))
        require(!SettingsJSONMerger::isOwned(command, owned), "an owned hook survived its removal");
    requireReadsBack(removed);
    return 0;
}
