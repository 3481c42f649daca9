// kelvo-stand-sim run as a child process: its first output line, its
// console on standard input, and how it ends.
#include "sim/SimFixture.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelvo::test {
namespace {

using std::chrono::milliseconds;

// Starts the simulator binary as a child process, with its standard input and output on two pipes,
// and keeps the parent's ends of those pipes. The destructor closes input first, waits, and only
// then kills the child.
class ChildSim {
public:
    // The pipes are made close-on-exec, but dup2 clears that flag on the copies, so the child
    // keeps them as its standard input and output while the original pipe ends close at execv. If
    // execv fails, the child exits with 127.
    explicit ChildSim(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            // The binary path goes in as argv[0]. The char pointers point into args, which lives
            // until execv.
            args.insert(args.begin(), KELVO_STAND_SIM_PATH);
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ChildSim() {
        CloseInput();
        // Waits for the child after end of input, for up to 5 s. If it is still running, SIGKILL
        // is sent and the wait is repeated.
        if (pid_ > 0 && !Wait(milliseconds(5000))) {
            ::kill(pid_, SIGKILL);
            Wait(milliseconds(5000));
        }
        if (stdout_ >= 0)
            ::close(stdout_);
    }

    // One line of standard output, without its line end; empty on time-out.
    std::string ReadLine(milliseconds timeout = milliseconds(10000)) {
        // Bytes after the first line end stay in buffer_ for the next call. For example, a read of
        // "5000\nstate" returns "5000" and keeps "state".
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            // The remaining time is recomputed on every round, so several partial reads share one
            // deadline. End of file and read errors also give an empty string.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[256];
            ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    void Write(const std::string& text) {
        // Makes a single write call and discards its result.
        [[maybe_unused]] ssize_t n = ::write(stdin_, text.data(), text.size());
    }
    void CloseInput() {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Waits for the child to end; its exit status in exitCode.
    bool Wait(milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // A child that has already been reaped, or was never started, counts as ended at once.
        while (pid_ > 0) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // A child ended by a signal is reported as 128 plus the signal number, for example
                // 137 for SIGKILL.
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);
        }
        return true;
    }
    // Stays -1 until Wait has reaped the child.
    int exitCode = -1;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

TEST(StandSimProgramTest, FirstLineIsThePortAndTheStandIsServedThere) {
    ChildSim child({"--port", "0", "--stand-number", "12"});
    std::string line = child.ReadLine();
    ASSERT_FALSE(line.empty());
    // The first line must be digits only. It is the port the simulator chose when given port 0.
    ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
    SimTestClient client;
    ASSERT_TRUE(client.ConnectTcp(static_cast<uint16_t>(std::stoi(line))));
    Bytes r = FullReply(client, Request('S'), 15);
    ASSERT_TRUE(ReplyOk('S', r));
    // Byte 11 of the status reply must carry the stand number given on the command line.
    EXPECT_EQ(r[11], 12);

    child.Write("state 31\n");
    // A console command is echoed as one output line, and the next status reply shows it in byte
    // 1.
    EXPECT_EQ(child.ReadLine(), "state 31");
    EXPECT_EQ(FullReply(client, Request('S'), 15)[1], 31);

    child.CloseInput(); // end of input ends the simulator
    EXPECT_TRUE(child.Wait(milliseconds(10000)));
    EXPECT_EQ(child.exitCode, 0);
}

TEST(StandSimProgramTest, FirstLineIsTheSlavePathWithPty) {
    ChildSim child({"--pty"});
    std::string line = child.ReadLine();
    // rfind with start position 0 tests only for the prefix.
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
    SimTestClient client;
    ASSERT_TRUE(client.OpenPty(line));
    EXPECT_TRUE(ReplyOk('S', FullReply(client, Request('S'), 15)));
}

TEST(StandSimProgramTest, StopsOnSigterm) {
    ChildSim child({"--port", "0"});
    ASSERT_FALSE(child.ReadLine().empty());
    child.Signal(SIGTERM);
    EXPECT_TRUE(child.Wait(milliseconds(10000)));
    EXPECT_EQ(child.exitCode, 0);
}

TEST(StandSimProgramTest, BadOptionEndsWithUsage) {
    ChildSim child({"--time-scale", "fast"});
    // No output is read here. The child must end on its own with status 2.
    EXPECT_TRUE(child.Wait(milliseconds(10000)));
    EXPECT_EQ(child.exitCode, 2);
}

} // namespace
} // namespace kelvo::test
