/*
 * Runs each host-name lookup on a detached thread and lets callers wait for it with a deadline.
 * Start finds or creates a shared Lookup in the registry map keyed by host, so callers of one name
 * share one thread. Resolve runs the resolver, removes the map entry and then publishes the
 * outcome under the Lookup's own mutex. LookUpHost waits on its condition variable in short
 * slices. Results are not cached: once a lookup finishes and leaves the map, the next call starts
 * a fresh one.
 */
#include "records/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvo {

namespace {

// Resolves with getaddrinfo() for TCP over IPv4 and IPv6 and keeps each address once, as text, in
// the order returned. Other families are skipped, and an answer with no usable address still
// counts as a failure.
bool SystemResolver(const std::string& host, std::vector<std::string>& addresses, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        error = "could not translate host name \"" + host + "\" to address: " + ::gai_strerror(rc);
        return false;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* where =
            a->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            ::inet_ntop(a->ai_family, where, text, sizeof text) != nullptr &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    ::freeaddrinfo(found);
    if (addresses.empty())
        error = "could not translate host name \"" + host + "\" to address";
    return !addresses.empty();
}

// One lookup under way or done; shared by its thread and every waiter.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    std::vector<std::string> addresses;
    std::string error;
};

struct Registry {
    std::mutex mutex;
    HostResolver resolver;
    std::map<std::string, std::shared_ptr<Lookup>> running;
};

Registry& TheRegistry() {
    // Never destroyed: a lookup's thread may outlive main().
    static Registry* registry = new Registry;
    return *registry;
}

void Resolve(std::string host, HostResolver resolver, std::shared_ptr<Lookup> lookup) {
    std::vector<std::string> addresses;
    std::string error;
    const bool ok = resolver ? resolver(host, addresses, error) : SystemResolver(host, addresses, error);
    {
        std::lock_guard lock(TheRegistry().mutex);
        auto it = TheRegistry().running.find(host);
        // Erases the entry only while it still points at this lookup, so it never drops another
        // lookup's entry. It is removed before the result is published, so a caller arriving after
        // that starts a new lookup instead of joining a finished one.
        if (it != TheRegistry().running.end() && it->second == lookup)
            TheRegistry().running.erase(it);
    }
    std::lock_guard lock(lookup->mutex);
    lookup->finished = true;
    lookup->ok = ok;
    lookup->addresses = std::move(addresses);
    lookup->error = std::move(error);
    lookup->done.notify_all();
}

// The lookup of host already under way, or a new one on its own thread.
std::shared_ptr<Lookup> Start(const std::string& host) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::shared_ptr<Lookup>& lookup = registry.running[host];
    if (!lookup) {
        lookup = std::make_shared<Lookup>();
        // The resolver is copied into the thread now, so SetHostResolver affects only lookups
        // started afterwards. The thread holds its own shared_ptr, so the Lookup lives on after
        // every waiter has given up.
        std::thread(Resolve, host, registry.resolver, lookup).detach();
    }
    return lookup;
}

} // namespace

void SetHostResolver(HostResolver resolver) {
    std::lock_guard lock(TheRegistry().mutex);
    TheRegistry().resolver = std::move(resolver);
}

bool IsNumericHost(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool LookUpHost(const std::string& host, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>* cancel, std::vector<std::string>& addresses, std::string* error) {
    const std::shared_ptr<Lookup> lookup = Start(host);
    // In slices, so that a cancel is seen soon.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (cancel != nullptr && *cancel)) {
            if (error)
                *error = "timeout expired looking up host name \"" + host + "\"";
            return false;
        }
        // Waits for the time left or one slice, whichever is shorter. After every wake-up,
        // spurious or not, the loop checks finished, the deadline and the cancel flag again.
        lookup->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice));
    }
    if (!lookup->ok) {
        if (error)
            *error = lookup->error;
        return false;
    }
    addresses = lookup->addresses;
    return true;
}

} // namespace kelvo
