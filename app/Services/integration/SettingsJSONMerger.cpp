/*
 * Builds the application's status-line and Stop-hook values and edits the agent's settings object
 * by value: each editing function takes its own copy of the settings and returns the edited copy.
 * Every ownership decision goes through isOwned, so statusLineState, installingStopHook and
 * removingStopHook agree on which entries belong to the application. Stop hooks are read as
 * "hooks"."Stop"[group]."hooks"[entry]."command". entryCommand is the one place that pulls a
 * command out of an entry, so reading and removal skip the same entries.
 */
#include "app/Services/integration/SettingsJSONMerger.hpp"

namespace brisvane::SettingsJSONMerger {

namespace {

const QString kStatusLine = QStringLiteral("statusLine");
const QString kHooks = QStringLiteral("hooks");
const QString kStop = QStringLiteral("Stop");
const QString kCommand = QStringLiteral("command");

// The string command of a hook entry, if it is an object that has one.
std::optional<QString> entryCommand(const JsonValue& entry)
{
    // An entry that is not an object, or whose "command" is missing or not a string, yields
    // nullopt. stopHookCommands then leaves it out, and removingStopHook keeps it.
    const JsonValue& command = JsonValue::member(entry.toObject(), kCommand);
    if (!command.isString()) return std::nullopt;
    return command.toString();
}

} // namespace

JsonValue::Object statusLineEntry(const QString& command)
{
    // statusLineState reads the "command" key of this object back through the same key constant.
    return {{QStringLiteral("type"), QStringLiteral("command")},
            {kCommand, command},
            {QStringLiteral("padding"), 0},
            {QStringLiteral("refreshInterval"), 300}};
}

JsonValue::Object stopHookGroup(const QString& command)
{
    // The group holds exactly one entry, so once that entry is found owned, removingStopHook drops
    // the whole group.
    const JsonValue::Object entry{{QStringLiteral("type"), QStringLiteral("command")}, {kCommand, command}, {QStringLiteral("timeout"), 10}};
    return {{kHooks, JsonValue::Array{entry}}};
}

bool isOwned(const QString& command, const QStringList& ownedCommands)
{
    for (const QString& owned : ownedCommands) {
        // An empty owned string is skipped because every string contains it, so it would claim
        // every command. For example, owned "/opt/x/status.sh" matches "bash '/opt/x/status.sh'
        // --fast".
        if (!owned.isEmpty() && command.contains(owned)) return true;
    }
    return false;
}

HookInstallState statusLineState(const JsonValue::Object& settings, const QStringList& ownedCommands)
{
    // The test is on the key, not the value, so "statusLine": null counts as present and is
    // reported as conflicting with the text null.
    if (!settings.contains(kStatusLine)) return HookInstallState::notInstalled();
    const JsonValue& value = JsonValue::member(settings, kStatusLine);
    const JsonValue& command = JsonValue::member(value.toObject(), kCommand);
    // The value as compact JSON text: "abc" with its quotes, 5, null, {"a":1}.
    if (!command.isString()) return HookInstallState::conflicting(QString::fromUtf8(value.toJson(JsonValue::Format::compact)));
    if (isOwned(command.toString(), ownedCommands)) return HookInstallState::installed();
    // A string command that is not owned is reported as written, so the user's own command can be
    // shown back to them.
    return HookInstallState::conflicting(command.toString());
}

QStringList stopHookCommands(const JsonValue::Object& settings)
{
    QStringList commands;
    const JsonValue& groups = JsonValue::member(JsonValue::member(settings, kHooks).toObject(), kStop);
    for (const JsonValue& group : groups.toArray()) {
        for (const JsonValue& entry : JsonValue::member(group.toObject(), kHooks).toArray()) {
            if (auto command = entryCommand(entry)) commands.append(*command);
        }
    }
    return commands;
}

JsonValue::Object installingStopHook(JsonValue::Object settings, const QString& command, const QStringList& ownedCommands)
{
    // If any owned command is already present, even inside a group the user edited, install
    // changes nothing, so a repeated install never adds a second group.
    for (const QString& existing : stopHookCommands(settings)) {
        if (isOwned(existing, ownedCommands)) return settings;
    }
    JsonValue::Object hooks = JsonValue::member(settings, kHooks).toObject();
    JsonValue::Array groups = JsonValue::member(hooks, kStop).toArray();
    // Appending keeps the user's groups first and in their order.
    groups.emplace_back(stopHookGroup(command));
    // hooks and groups are copies, so the inner value is stored before the outer one, or the new
    // group would be lost.
    hooks.insert_or_assign(kStop, std::move(groups));
    settings.insert_or_assign(kHooks, std::move(hooks));
    return settings;
}

JsonValue::Object removingStopHook(JsonValue::Object settings, const QStringList& ownedCommands)
{
    const JsonValue& hooksValue = JsonValue::member(settings, kHooks);
    JsonValue::Object hooks = hooksValue.toObject();
    // When there is no "hooks" object holding a "Stop" array, the settings come back unchanged, so
    // a value this code cannot read is never rewritten.
    if (!hooksValue.isObject() || hooks.empty() || !JsonValue::member(hooks, kStop).isArray()) return settings;

    JsonValue::Array kept;
    for (const JsonValue& group : JsonValue::member(hooks, kStop).toArray()) {
        JsonValue::Object object = group.toObject();
        // Groups that cannot be read as a hook list are kept as they stand.
        if (!group.isObject() || object.empty() || !JsonValue::member(object, kHooks).isArray()) {
            kept.push_back(group);
            continue;
        }
        JsonValue::Array remaining;
        bool dropped = false;
        for (const JsonValue& entry : JsonValue::member(object, kHooks).toArray()) {
            const auto command = entryCommand(entry);
            // Entries without a string command never count as owned and stay.
            if (command && isOwned(*command, ownedCommands)) {
                dropped = true;
            } else {
                remaining.push_back(entry);
            }
        }
        // An untouched group is kept as its original value, not rebuilt. For example, a group
        // [owned, user] keeps only the user entry, and a group [owned] disappears.
        if (!dropped) {
            kept.push_back(group);
        } else if (!remaining.empty()) {
            object.insert_or_assign(kHooks, std::move(remaining));
            kept.emplace_back(std::move(object));
        }
    }

    // Removing the last owned group prunes upward: {"hooks":{"Stop":[ownedGroup]}} ends as {},
    // while sibling keys of "Stop" or "hooks" keep "hooks" alive.
    if (kept.empty()) {
        hooks.erase(kStop);
    } else {
        hooks.insert_or_assign(kStop, std::move(kept));
    }
    if (hooks.empty()) {
        settings.erase(kHooks);
    } else {
        settings.insert_or_assign(kHooks, std::move(hooks));
    }
    return settings;
}

QSet<QString> removableTopLevelKeys()
{
    return {kStatusLine, kHooks};
}

} // namespace brisvane::SettingsJSONMerger
