// Builds DHCP client datagrams for the hotspot library's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dhcptest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

inline void put32(Bytes &b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}
inline uint32_t get32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Request {
    uint8_t op = 1;
    std::optional<uint8_t> type = 1;
    uint32_t xid = 0x1a2b3c4d;
    uint16_t flags = 0;
    uint32_t ciaddr = 0;
    uint32_t yiaddr = 0;
    uint32_t giaddr = 0;
    Bytes chaddr = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::optional<Bytes> clientId;
    std::optional<std::string> hostName;
    std::optional<uint32_t> requested;
    std::optional<uint32_t> serverId;
    Bytes extraOptions;  ///< raw bytes placed before the message type
    bool end = true;

    Bytes build() const {
        Bytes b(240, 0);
        b[0] = op;
        b[1] = 1;
        b[2] = 6;
        put32(b, 4, xid);
        b[10] = uint8_t(flags >> 8);
        b[11] = uint8_t(flags);
        put32(b, 12, ciaddr);
        put32(b, 16, yiaddr);
        put32(b, 24, giaddr);
        for (std::size_t i = 0; i < chaddr.size() && i < 16; ++i)
            b[28 + i] = chaddr[i];
        b[236] = 0x63;
        b[237] = 0x82;
        b[238] = 0x53;
        b[239] = 0x63;
        b.insert(b.end(), extraOptions.begin(), extraOptions.end());
        if (type) {
            b.insert(b.end(), {53, 1, *type});
        }
        if (clientId) {
            b.push_back(61);
            b.push_back(uint8_t(clientId->size()));
            b.insert(b.end(), clientId->begin(), clientId->end());
        }
        if (hostName) {
            b.push_back(12);
            b.push_back(uint8_t(hostName->size()));
            b.insert(b.end(), hostName->begin(), hostName->end());
        }
        auto address = [&b](uint8_t code, uint32_t v) {
            b.insert(b.end(), {code, 4, 0, 0, 0, 0});
            put32(b, b.size() - 4, v);
        };
        if (requested)
            address(50, *requested);
        if (serverId)
            address(54, *serverId);
        if (end)
            b.push_back(255);
        return b;
    }
};

} // namespace dhcptest
