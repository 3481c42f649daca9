#include "settings/LocalNetInterfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace kelvo {
namespace {

using Texts = std::vector<std::string>;

// A source that hands out the given addresses, keeping to the capacity asked.
Ipv4Source Feed(std::vector<Ipv4Address> addresses, size_t* asked = nullptr) {
    // The lambda holds copies of the list and of the pointer, so asked must outlive every call of
    // the source.
    return [addresses, asked](size_t capacity) {
        if (asked != nullptr)
            *asked = capacity;
        std::vector<Ipv4Address> out = addresses;
        // Like a system call with a fixed buffer, the source returns no more than the capacity it
        // is given.
        if (out.size() > capacity)
            out.resize(capacity);
        return out;
    };
}

TEST(LocalNetInterfaces, AnyFirstThenTheSourcesAddressesInItsOrder) {
    struct Case {
        const char* what;
        std::vector<Ipv4Address> addresses;
        Texts list;
    } cases[] = {
        {"loopback left out",
         {{127, 0, 0, 1}, {172, 16, 5, 10}, {10, 0, 0, 5}},
         {"0.0.0.0", "172.16.5.10", "10.0.0.5"}},
        {"no interfaces", {}, {"0.0.0.0"}},
        {"any left out, other 127 addresses kept",
         {{0, 0, 0, 0}, {127, 0, 1, 1}, {192, 168, 255, 254}},
         {"0.0.0.0", "127.0.1.1", "192.168.255.254"}},
        {"an address on two interfaces shows twice",
         {{10, 1, 2, 3}, {10, 1, 2, 3}},
         {"0.0.0.0", "10.1.2.3", "10.1.2.3"}},
    };
    for (const Case& c : cases) {
        size_t asked = 0;
        EXPECT_EQ(LocalNetInterfaceList(Feed(c.addresses, &asked)), c.list) << c.what;
        // In each case the source is asked for kInterfaceCapacity entries, however many addresses
        // it holds.
        EXPECT_EQ(asked, kInterfaceCapacity);
    }
    // An empty std::function source is not called, and the list then holds only the any-address.
    EXPECT_EQ(LocalNetInterfaceList(Ipv4Source{}), Texts{"0.0.0.0"});
}

TEST(LocalNetInterfaces, FirstTwentyAddressesOnly) {
    std::vector<Ipv4Address> many;
    for (uint8_t i = 1; i <= 25; ++i)
        many.push_back({10, 0, 0, i});
    const Texts list = LocalNetInterfaceList(Feed(many));
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list[20], "10.0.0.20");
    // A source that ignores the capacity is cut all the same.
    const Texts greedy = LocalNetInterfaceList([&](size_t) { return many; });
    EXPECT_EQ(greedy, list);
    // Loopback takes one of the twenty places, as it does on the system's list.
    many.insert(many.begin(), {127, 0, 0, 1});
    EXPECT_EQ(LocalNetInterfaceList(Feed(many)).size(), 20u);
}

// The IPv4 addresses of the interfaces that are up, as the older socket
// interface reports them: a second opinion on the host's addresses.
Texts AddressesByIoctl() {
    Texts found;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Without a socket the list is empty, and the cross-check at the end of RealHost then compares
    // nothing.
    if (fd < 0)
        return found;
    // SIOCGIFCONF fills at most 64 entries and sets ifc_len to the bytes it used, so dividing by
    // sizeof(ifreq) gives the number of entries returned.
    std::vector<ifreq> requests(64);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        for (size_t i = 0; i < conf.ifc_len / sizeof(ifreq); ++i) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&requests[i].ifr_addr);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            found.push_back(text);
        }
    }
    ::close(fd);
    return found;
}

TEST(LocalNetInterfaces, RealHost) {
    const std::vector<Ipv4Address> host = HostIpv4Addresses(kInterfaceCapacity);
    EXPECT_NE(std::find(host.begin(), host.end(), Ipv4Address{127, 0, 0, 1}), host.end())
        << "the loopback interface carries 127.0.0.1";
    const Texts list = LocalNetInterfaceList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "0.0.0.0");
    const std::regex dotted(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_TRUE(std::regex_match(list[i], dotted)) << list[i];
        EXPECT_NE(list[i], "127.0.0.1");
        EXPECT_NE(list[i], "0.0.0.0");
    }
    EXPECT_LE(list.size(), kInterfaceCapacity + 1);
    for (const std::string& address : AddressesByIoctl()) {
        // Every ioctl address is looked for only while the list holds no more than
        // kInterfaceCapacity entries, because a longer list may have had later addresses cut off
        // by the capacity.
        if (address != "127.0.0.1" && list.size() <= kInterfaceCapacity) {
            EXPECT_NE(std::find(list.begin(), list.end(), address), list.end()) << address;
        }
    }
}

} // namespace
} // namespace kelvo
