// kill -9 at random moments while a program writes records, again and again
// on the one file: the database always opens clean, and every record whose
// commit was reported is there, at least in the version reported.
#include "records/RecordStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>

extern char** environ;

namespace kelvo::test {
namespace {

class Writer {
public:
    explicit Writer(const std::string& dbPath) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string program = KELVO_RECORD_WRITER;
        std::string path = dbPath;
        char* argv[] = {program.data(), path.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Writer() {
        Kill();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Started() const { return pid_ > 0 && fd_ >= 0; }

    // Reads reports until `lines` complete ones came, or the deadline.
    bool ReadLines(size_t lines, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Complete() < lines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            text_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Everything the child reported, after it is dead.
    std::map<std::string, int> Reported() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, static_cast<size_t>(n));
        std::map<std::string, int> steps;
        std::istringstream lines(text_.substr(0, text_.rfind('\n') + 1));
        std::string id;
        int step = 0;
        while (lines >> id >> step)
            steps[id] = std::max(steps[id], step);
        return steps;
    }

private:
    size_t Complete() const { return static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')); }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string text_;
};

TEST(RecordCrash, KilledWriterNeverLosesACommittedRecordNorCorruptsTheFile) {
    TempDir dir;
    const std::string db = dir.File("Kelvo.db");
    std::mt19937 random(std::random_device{}());
    std::map<std::string, int> committed;
    for (int round = 0; round < 25; ++round) {
        Writer writer(db);
        ASSERT_TRUE(writer.Started());
        // Now and then before the first commit (at the file's creation,
        // the schema, the first write), otherwise somewhere later.
        const size_t lines = round % 5 == 0 ? 0 : std::uniform_int_distribution<size_t>(1, 400)(random);
        ASSERT_TRUE(writer.ReadLines(lines)) << "round " << round;
        // A random moment inside the writing that follows.
        for (volatile int spin = std::uniform_int_distribution<int>(0, 200000)(random); spin > 0;)
            spin = spin - 1;
        writer.Kill();
        for (const auto& [id, step] : writer.Reported())
            committed[id] = std::max(committed[id], step);

        if (committed.empty() && ::access(db.c_str(), F_OK) != 0)
            continue; // killed before the file was made
        RecordStore store;
        std::string error;
        ASSERT_TRUE(store.Open(db, false, &error)) << "round " << round << ": " << error;
        ASSERT_TRUE(store.CheckIntegrity(&error)) << "round " << round << ": " << error;
        for (const auto& [id, step] : committed) {
            std::optional<KitRecord> r;
            ASSERT_TRUE(store.Find(id, r, &error)) << error;
            ASSERT_TRUE(r) << "round " << round << ": committed record " << id << " is gone";
            // A later version may have been committed without its report.
            if (step >= 1) {
                EXPECT_FALSE(r->imei.empty()) << id;
            }
            if (step >= 2) {
                EXPECT_EQ(r->label, "printed") << id;
            }
        }
    }
    EXPECT_GT(committed.size(), 100u);
}

} // namespace
} // namespace kelvo::test
