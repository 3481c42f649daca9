// kelvo-floor: the line at a glance, in a browser, from the factory database.
#include "floor/FloorOptions.h"
#include "floor/FloorServer.h"
#include "floor/WritePrivileges.h"
#include "records/HidePasswords.h"

#include <csignal>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <thread>

namespace {

void WarnIfWritable(kelvo::ConnectionPool& db) {
    std::vector<std::string> found;
    std::string error;
    if (!kelvo::WritePrivileges(db, found, &error)) {
        std::cerr << "kelvo-floor: cannot reach the database yet: " << kelvo::HidePasswords(error)
                  << std::endl;
        return;
    }
    if (found.empty())
        return;
    std::string list;
    for (const std::string& f : found)
        list += (list.empty() ? "" : ", ") + f;
    std::cerr << "kelvo-floor: warning: this role can write to the database (" << list
              << "); the floor view only reads: give it a read-only role" << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    kelvo::FloorOptions options;
    std::string error;
    if (!kelvo::ParseFloorOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "kelvo-floor: " << error << "\n" << kelvo::kFloorUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kelvo::kFloorUsage;
        return 0;
    }
    // Every request thread would get a malloc arena of its own, whose freed
    // memory stays with it: a few shared ones keep the server small.
    mallopt(M_ARENA_MAX, 2);
    // SIGINT and SIGTERM end the server from a thread of their own.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    kelvo::FloorServer server(options);
    if (!server.Bind(&error)) {
        std::cerr << "kelvo-floor: " << error << std::endl;
        return 1;
    }
    WarnIfWritable(server.Database());
    std::thread signals([&server, stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        server.Stop();
    });
    signals.detach();
    std::cout << "kelvo-floor: serving http://" << options.listenHost << ":" << server.Port() << "/"
              << std::endl;
    server.Run();
    return 0;
}
