#pragma once
// Host-name lookup with a deadline. getaddrinfo() has none of its own and
// may hang for seconds (a name server that does not answer), so the lookup
// runs on a thread of its own: the caller waits only until its deadline or
// its cancel flag, and a lookup given up on finishes alone and is dropped.
// Callers that ask for the same name while a lookup runs share it, so a
// name server that hangs never piles up threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

// Looks up host's numeric addresses (text, in the resolver's order); false
// with a message when there are none.
using HostResolver =
    std::function<bool(const std::string& host, std::vector<std::string>& addresses, std::string& error)>;

// The resolver every later lookup uses; an empty one restores getaddrinfo().
// Tests put a slow one in place.
void SetHostResolver(HostResolver resolver);

// True with the addresses when the lookup ended in time; otherwise false,
// with the resolver's message, or one saying the time ran out.
bool LookUpHost(const std::string& host, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>* cancel, std::vector<std::string>& addresses, std::string* error);

// A host that needs no lookup: an IPv4 or IPv6 address as text.
bool IsNumericHost(const std::string& host);

} // namespace kelvo
