#pragma once
// The choices for the local address the TCP link binds to: "0.0.0.0" (any
// interface), then the host's own IPv4 addresses.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

// An IPv4 address, first octet first ({10, 0, 0, 5} is 10.0.0.5).
using Ipv4Address = std::array<uint8_t, 4>;

// Yields at most `capacity` addresses, in the order the system gives them.
using Ipv4Source = std::function<std::vector<Ipv4Address>(size_t capacity)>;

// The addresses the host's interfaces carry (getifaddrs), IPv4 only, in the
// order it returns them; empty when the system cannot list them.
std::vector<Ipv4Address> HostIpv4Addresses(size_t capacity);

// How many addresses are asked of the source.
inline constexpr size_t kInterfaceCapacity = 20;

// "0.0.0.0", then the dotted texts of the first kInterfaceCapacity addresses
// of the source other than 0.0.0.0 and 127.0.0.1, in the source's order.
std::vector<std::string> LocalNetInterfaceList(const Ipv4Source& source = HostIpv4Addresses);

} // namespace kelvo
