/*
 * Finds the records program, first beside this one and then under ../libexec/kelvo/, counting only
 * a file access() reports as executable. It then replaces this process with that program, passing
 * on every argument after the first. ExecRecordsProgram returns 1 only when no path is found or
 * execv fails.
 */
#include "RecordsProgram.h"

#include "settings/DataFolder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace kelvo {

namespace {

constexpr const char* kRecordsProgram = "kelvo-cli-records";

} // namespace

std::string RecordsProgramPath() {
    const std::string dir = ProgramDir();
    for (const std::string& path : {dir + kRecordsProgram, dir + "../libexec/kelvo/" + kRecordsProgram}) {
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

int ExecRecordsProgram(char** argv, std::ostream& err) {
    const std::string path = RecordsProgramPath();
    if (path.empty()) {
        err << "kelvo-cli: the records commands are in " << kRecordsProgram << ", which is not beside "
            << ProgramDir() << " nor in " << ProgramDir() << "../libexec/kelvo/\n";
        return 1;
    }
    // Its messages name the program the user ran.
    std::vector<char*> args;
    std::string name = "kelvo-cli";
    args.push_back(name.data());
    for (char** a = argv + 1; *a != nullptr; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    // The process image is replaced, so buffered text must be written out first.
    err.flush();
    ::execv(path.c_str(), args.data());
    err << "kelvo-cli: cannot start " << path << ": " << std::strerror(errno) << "\n";
    return 1;
}

} // namespace kelvo
