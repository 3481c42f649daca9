#include "settings/LocalNetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>

namespace kelvo {

namespace {

constexpr Ipv4Address kAny{0, 0, 0, 0};
constexpr Ipv4Address kLoopback{127, 0, 0, 1};

std::string Dotted(const Ipv4Address& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

} // namespace

std::vector<Ipv4Address> HostIpv4Addresses(size_t capacity) {
    std::vector<Ipv4Address> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* it = list; it != nullptr && found.size() < capacity; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        const uint32_t host = ntohl(in->sin_addr.s_addr);
        found.push_back({static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                         static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)});
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<std::string> LocalNetInterfaceList(const Ipv4Source& source) {
    std::vector<std::string> list{Dotted(kAny)};
    if (!source)
        return list;
    std::vector<Ipv4Address> addresses = source(kInterfaceCapacity);
    if (addresses.size() > kInterfaceCapacity)
        addresses.resize(kInterfaceCapacity);
    for (const Ipv4Address& a : addresses)
        if (a != kAny && a != kLoopback)
            list.push_back(Dotted(a));
    return list;
}

} // namespace kelvo
