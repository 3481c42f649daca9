/*
 * Turns a libpq connection string into explicit keyword/value pairs, with host names resolved in
 * advance. PgConnectParams parses the string with PQconninfoParse. It leaves the list as parsed
 * when hostaddr is already set or no host needs a lookup. Otherwise it checks the port count and
 * calls Expand, which resolves each name through LookUpHost. The result is written back as
 * parallel comma lists in host, hostaddr and port.
 */
#include "records/PgConnectParams.h"

#include "records/HidePasswords.h"
#include "records/HostLookup.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace kelvo {

namespace {

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    // Keeps empty items: "a,,b" gives three items, and "" gives one empty item.
    for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(list.substr(start, comma - start));
    items.push_back(list.substr(start));
    return items;
}

std::string Join(const std::vector<std::string>& items) {
    std::string list;
    for (size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : ",") + items[i];
    return list;
}

std::string* Find(PgParamList& params, const char* keyword) {
    for (auto& [k, v] : params)
        if (k == keyword)
            return &v;
    return nullptr;
}

std::string EnvOr(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A socket folder ("/run/postgresql", "@abstract") or the default: no lookup.
bool NeedsLookup(const std::string& host) {
    // An empty host means libpq's default and needs no lookup either.
    return !host.empty() && host[0] != '/' && host[0] != '@' && !IsNumericHost(host);
}

struct Targets {
    std::vector<std::string> hosts, addresses, ports;
};

// Every host of the list with each of its addresses, in libpq's order; a
// name that cannot be looked up is left out as libpq would pass it over.
bool Expand(const std::vector<std::string>& hosts, const std::vector<std::string>& ports,
            PgClock::time_point deadline, const std::atomic<bool>* cancel, Targets& out, std::string* error) {
    std::string lastError;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        // With no port list each port stays empty, and a single port serves every host. Otherwise
        // ports pair with hosts by position; the caller has already checked the counts.
        const std::string port = ports.empty() ? "" : ports.size() == 1 ? ports[0] : ports[i];
        std::vector<std::string> addresses;
        if (!NeedsLookup(host))
            addresses.push_back(IsNumericHost(host) ? host : "");
        else if (!LookUpHost(host, deadline, cancel, addresses, &lastError))
            continue;
        for (const std::string& address : addresses) {
            out.hosts.push_back(host);
            out.addresses.push_back(address);
            out.ports.push_back(port);
        }
    }
    // Fails only when no host survives at all, and then reports the last lookup's message.
    if (out.hosts.empty()) {
        if (error)
            *error = lastError;
        return false;
    }
    return true;
}

} // namespace

bool PgConnectParams(const std::string& url, PgClock::time_point deadline, const std::atomic<bool>* cancel,
                     PgParamList& params, std::string* error) {
    params.clear();
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError);
    if (options == nullptr) {
        if (error)
            *error = parseError != nullptr ? HidePasswords(parseError) : "out of memory";
        PQfreemem(parseError);
        return false;
    }
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (o->val != nullptr)
            params.emplace_back(o->keyword, o->val);
    PQconninfoFree(options);

    // Addresses given, or the host left to the environment's address: as is.
    if (Find(params, "hostaddr") != nullptr || !EnvOr("PGHOSTADDR").empty())
        return true;
    std::string hostList = Find(params, "host") != nullptr ? *Find(params, "host") : EnvOr("PGHOST");
    if (hostList.empty())
        return true;
    const std::vector<std::string> hosts = Split(hostList);
    bool anyName = false;
    for (const std::string& h : hosts)
        anyName = anyName || NeedsLookup(h);
    if (!anyName)
        return true;
    std::string portList = Find(params, "port") != nullptr ? *Find(params, "port") : EnvOr("PGPORT");
    std::vector<std::string> ports = portList.empty() ? std::vector<std::string>() : Split(portList);
    // A one-port list fits any number of hosts; a longer list must match the hosts one for one.
    if (ports.size() > 1 && ports.size() != hosts.size()) {
        if (error)
            *error = "could not match " + std::to_string(ports.size()) + " port numbers to " +
                     std::to_string(hosts.size()) + " hosts";
        return false;
    }
    Targets targets;
    if (!Expand(hosts, ports, deadline, cancel, targets, error))
        return false;
    auto set = [&params](const char* keyword, const std::string& value) {
        if (std::string* v = Find(params, keyword))
            *v = value;
        else
            params.emplace_back(keyword, value);
    };
    set("host", Join(targets.hosts));
    set("hostaddr", Join(targets.addresses));
    // Example: host "db" resolving to two addresses, with port "6000", becomes host "db,db",
    // hostaddr "a1,a2" and port "6000,6000". With no port from the keyword or PGPORT, port stays
    // unset, so libpq's default applies to every entry.
    if (!portList.empty())
        set("port", Join(targets.ports));
    return true;
}

} // namespace kelvo
