#pragma once
// The real kelvo-floor program for the tests: started on a free loopback
// port against a test database, asked over HTTP, ended with SIGTERM.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelvo::test {

struct HttpReply {
    int status = 0;
    std::string body;
    std::string contentType;
    // Parsing with exceptions off gives a discarded value for a body that is not JSON, instead of
    // throwing inside a test.
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class FloorProcess {
public:
    // extraEnv: "NAME=value" items for the program (its time zone, say).
    explicit FloorProcess(const std::string& url, std::vector<std::string> args = {},
                          std::vector<std::string> extraEnv = {}) {
        int out[2];
        int err[2];
        // On a pipe failure the child is never started, so port_ stays 0 and pid_ stays 0, which
        // Stop treats as nothing to end.
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        // In the child, stdout and stderr are pointed at the pipes' write ends before execv; if
        // execv fails, exit code 127 is what Stop will report.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            // putenv keeps the pointer itself rather than a copy, so the strings in extraEnv must
            // stay alive until execv, which they do in this constructor's frame.
            for (const std::string& e : extraEnv)
                ::putenv(const_cast<char*>(e.c_str()));
            // Port 0 lets the system pick a free port, which the program then prints on stdout for
            // the loop below to read.
            std::vector<std::string> all = {KELVO_FLOOR, "--url", url, "--listen", "127.0.0.1:0"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KELVO_FLOOR, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The read end of stdout stays open until Stop, so the program can keep writing to it
        // after its first line.
        out_ = ::fdopen(out[0], "r");
        errFd_ = err[0];
        char line[512];
        // "kelvo-floor: serving http://127.0.0.1:PORT/"
        while (std::fgets(line, sizeof line, out_) != nullptr) {
            const std::string text = line;
            const size_t at = text.find("127.0.0.1:");
            if (at != std::string::npos) {
                port_ = std::stoi(text.substr(at + 10));
                break;
            }
        }
        // port_ is still 0 if stdout closed before any line named the address, which happens when
        // the program failed to start.
        if (port_ == 0)
            ADD_FAILURE() << "kelvo-floor did not start: " << Stderr();
    }
    ~FloorProcess() { Stop(); }
    FloorProcess(const FloorProcess&) = delete;
    FloorProcess& operator=(const FloorProcess&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    HttpReply Get(const std::string& path) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30, 0);
        HttpReply reply;
        if (auto r = client.Get(path)) {
            reply.status = r->status;
            reply.body = r->body;
            reply.contentType = r->get_header_value("Content-Type");
        }
        return reply;
    }

    // Ends the program; its exit status, and everything it wrote to stderr.
    int Stop() {
        // pid_ is 0 when never started or already stopped and -1 when fork failed; both return the
        // kept status_, which is -1 if no child ever ran.
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        // A child ended by a signal maps to 128 plus the signal number, so one killed by SIGTERM
        // (15) gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // pid_ is already 0 here, so ReadStderr reads until end of file and closes the descriptor.
        ReadStderr();
        if (out_ != nullptr)
            std::fclose(out_);
        out_ = nullptr;
        return status_;
    }
    // What it wrote to stderr so far.
    const std::string& Stderr() {
        ReadStderr();
        return stderr_;
    }

private:
    void ReadStderr() {
        if (errFd_ < 0)
            return;
        char buffer[4096];
        ssize_t n = 0;
        // While the child runs, a zero-timeout poll lets the loop read only bytes already waiting,
        // so the call never blocks; once it has ended, reading goes on until read returns 0 or
        // fails.
        const bool running = pid_ > 0;
        pollfd p{errFd_, POLLIN, 0};
        while ((!running || ::poll(&p, 1, 0) > 0) && (n = ::read(errFd_, buffer, sizeof buffer)) > 0)
            stderr_.append(buffer, static_cast<size_t>(n));
        if (running)
            return;
        ::close(errFd_);
        errFd_ = -1;
    }

    pid_t pid_ = 0;
    FILE* out_ = nullptr;
    // -1 once the stderr pipe has been read to its end and closed.
    int errFd_ = -1;
    int port_ = 0;
    // The last exit status from Stop, or -1 before any.
    int status_ = -1;
    std::string stderr_;
};

} // namespace kelvo::test
