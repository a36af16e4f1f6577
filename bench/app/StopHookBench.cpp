// The Stop hook in an agent home with 1,000 session files, run as the agent runs it: /bin/sh with
// the hook's input on standard input, the session's own file listed last. The agent gives the
// hook 10 s; it should finish within 2 s.
#include "app/Services/integration/HookInstaller.hpp"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>

using namespace brisvane;

namespace {

// The hook's session is the last file written: index 999, pid 5000999.
constexpr int kSessionFiles = 1000;

void BM_StopHookOverThousandSessionFiles(benchmark::State& state)
{
    QTemporaryDir home;
    const QString claudeHome = home.path() + QStringLiteral("/.claude");
    QDir().mkpath(claudeHome + QStringLiteral("/sessions"));
    for (int i = 0; i < kSessionFiles; ++i) {
        // Names run 1000000.json to 1000999.json; each file holds pid 5000000 + i and a session id
        // ending in i padded to twelve digits.
        QFile file(QStringLiteral("%1/sessions/%2.json").arg(claudeHome).arg(1000000 + i));
        // A file that cannot be written ends the process rather than timing a smaller home.
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write("{\"pid\":" + QByteArray::number(5000000 + i) + ",\"sessionId\":\"00000000-0000-4000-8000-"
                   + QByteArray::number(i).rightJustified(12, '0')
                   + "\",\"cwd\":\"/home/user/work\",\"startedAt\":1796917384503,\"version\":\"2.1.197\",\"kind\":"
                     "\"interactive\",\"entrypoint\":\"cli\",\"status\":\"idle\",\"updatedAt\":1796917424904}");
    }
    const HookInstaller hooks = HookInstaller::makeDefault(claudeHome, home.path() + QStringLiteral("/support"));
    if (!hooks.install(HookKind::stop)) {
        state.SkipWithError("the hook could not be installed");
        return;
    }
    // Suffix 000000000999 matches only the last session file.
    const QByteArray input = "{\"session_id\":\"00000000-0000-4000-8000-"
        + QByteArray::number(kSessionFiles - 1).rightJustified(12, '0')
        + "\",\"hook_event_name\":\"Stop\",\"last_assistant_message\":\"Done.\\n【音声】全部終わりました\"}";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is the temporary directory, whose .claude holds the session files.
    environment.insert(QStringLiteral("HOME"), home.path());

    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"), {hooks.scriptPath(HookKind::stop)});
        process.write(input);
        // Closing the write channel ends the hook's input; a script reading standard input to its
        // end would otherwise wait out the 60 s limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            state.SkipWithError("the hook did not finish");
            return;
        }
    }
    // Pid 5000000 + 1000 - 1 = 5000999, the one in the session's own file.
    const QString summary = QStringLiteral("%1/brisvane-say/%2.json").arg(claudeHome).arg(5000000 + kSessionFiles - 1);
    if (!QFile::exists(summary)) state.SkipWithError("the hook left no summary under the session's pid");
    state.counters["session_files"] = kSessionFiles;
    // The 2 s bound is only reported; a slower run is not marked as an error.
    state.counters["bound_ms"] = 2000;
}

} // namespace

// Real time, because the work runs in a child process, not on the benchmark's thread.
BENCHMARK(BM_StopHookOverThousandSessionFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
