#pragma once
// Runs kelvo-cli as a child process, as production scripts do, and reads back
// its exit status and both output streams. Spawned (not forked) so that the
// threads of an in-process simulator never meet a half-copied process.
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kelvo::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun RunKelvoCli(const TempDir& folder, std::vector<std::string> args) {
    args.insert(args.begin(), KELVO_CLI);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = folder.File("cli.out");
    const std::string errPath = folder.File("cli.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CliRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = folder.ReadFile("cli.out");
    run.err = folder.ReadFile("cli.err");
    return run;
}

} // namespace kelvo::test
