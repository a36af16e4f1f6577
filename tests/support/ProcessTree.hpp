#pragma once

// What a test's child and the processes it started are doing, for the message of a test whose
// child did not come as far as the test waited for: each one's state and wait channel, and how
// often and how long it has run. One ready to run ("R") whose figures stay put was kept off the
// processors; one asleep ("S", "D") names what it waits on; a stopped one ("T") was signalled.

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvix::testing {

namespace processtree {

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The fields of /proc/<pid>/stat after the name, which may hold blanks and parentheses itself:
// [0] is the state, [1] the parent, [36] the processor it last ran on.
inline std::vector<std::string> statFields(const std::string& stat)
{
    std::vector<std::string> fields;
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return fields;
    std::istringstream rest(stat.substr(nameEnd + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// The value of a "name : value" line of /proc/<pid>/sched, or "?".
inline std::string schedValue(const std::string& sched, const std::string& name)
{
    std::istringstream lines(sched);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + " ", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        std::istringstream value(line.substr(colon + 1));
        std::string word;
        value >> word;
        return word;
    }
    return "?";
}

} // namespace processtree

// `root` and every process below it, one a line; "no process left" once all have ended.
inline std::string describeProcessTree(pid_t root)
{
    namespace fs = std::filesystem;
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = processtree::statFields(processtree::fileText(entry.path() / "stat"));
        if (fields.size() > 1) children[pid_t(std::atoi(fields[1].c_str()))].push_back(pid_t(std::atoi(name.c_str())));
    }
    std::string text;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const fs::path dir = "/proc/" + std::to_string(pid);
        const std::string stat = processtree::fileText(dir / "stat");
        const auto fields = processtree::statFields(stat);
        if (fields.empty()) continue;
        std::string name = processtree::fileText(dir / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string sched = processtree::fileText(dir / "sched");
        const std::string wait = fields[0] == "R" ? "" : ", waits in " + processtree::fileText(dir / "wchan");
        text += "\n  " + std::to_string(pid) + " " + name + ": state " + fields[0] + wait + ", on processor " +
                (fields.size() > 36 ? fields[36] : "?") +
                ", switched " + processtree::schedValue(sched, "nr_switches") + " times, ran " +
                processtree::schedValue(sched, "se.sum_exec_runtime") + " ms";
        for (const pid_t child : children[pid]) pending.push_back(child);
    }
    return text.empty() ? std::string(" no process left") : text;
}

} // namespace corvix::testing
