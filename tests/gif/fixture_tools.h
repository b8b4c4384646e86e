// Test helper: other programs run with an argument vector, and the corpus of GIF files that
// the installed tools make for the reading and saving tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace glim {

struct TToolRun {
    int status = -1;  // exit status, -1 when the tool could not run
    std::string out, err;
};

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with an argument vector (no shell), its output and errors kept.
inline TToolRun RunTool(const std::vector<std::string>& argv) {
    static int serial = 0;
    const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) /
                                       ("glimmora_tool_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    const std::string outFile = base.string() + ".out", errFile = base.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    TToolRun run;
    pid_t pid;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        run.out = ReadText(outFile);
        run.err = ReadText(errFile);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

// The corpus made afresh in dir by make_fixtures.py and the tools installed: the files it
// lists, or none when the script could not run.
inline std::optional<std::vector<std::filesystem::path>> MakeFixtureCorpus(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const TToolRun run =
        RunTool({"/usr/bin/python3", std::string(GLIMMORA_GIF_TEST_DIR) + "/make_fixtures.py", dir.string()});
    if (run.status != 0) return std::nullopt;
    std::vector<std::filesystem::path> files;
    std::stringstream list(run.out);
    for (std::string name; std::getline(list, name);)
        if (!name.empty()) files.push_back(dir / name);
    return files;
}

// A case file of the public GIF suite (INI): section, then key, then value.
inline std::map<std::string, std::map<std::string, std::string>> ReadConf(const std::filesystem::path& file) {
    std::map<std::string, std::map<std::string, std::string>> conf;
    std::ifstream in(file);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        conf[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return conf;
}

}  // namespace glim
