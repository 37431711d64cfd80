#include "corvina2/dhcp_message.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

const char kDhcpServerName[] = "DHCPLite DHCP server";

namespace {

constexpr uint8_t kMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kOptionPad = 0;
constexpr uint8_t kOptionEnd = 255;
constexpr uint8_t kOptionSubnetMask = 1;
constexpr uint8_t kOptionRouter = 3;
constexpr uint8_t kOptionHostName = 12;
constexpr uint8_t kOptionRequestedAddress = 50;
constexpr uint8_t kOptionLeaseTime = 51;
constexpr uint8_t kOptionMessageType = 53;
constexpr uint8_t kOptionServerId = 54;
constexpr uint8_t kOptionClientId = 61;
constexpr std::size_t kMinimumRequest = 241;  // header, cookie and at least one option byte
constexpr uint16_t kBroadcastFlag = 0x8000;

// Shared by every server in the process. Only one serving thread is expected
// at a time; the atomic merely keeps an overlapping second one well defined.
std::atomic<uint32_t> g_lastOffered{0};

uint32_t ReadBe32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t ReadBe16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
void WriteBe32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::optional<uint32_t> AddressOption(const uint8_t *request, std::size_t length, uint8_t code) {
    const auto opt = FindOption(request, length, code);
    if (!opt || opt->length != 4)
        return std::nullopt;
    return ReadBe32(opt->value);
}

bool IsHeld(const LeaseTable &table, uint32_t address) {
    return std::any_of(table.begin(), table.end(), [address](const LeaseEntry &row) { return row.address == address; });
}

// Walks the pool from the address after the last offered one, wrapping to its
// start, and takes the first address no row holds.
std::optional<uint32_t> FreeCandidate(const LeaseTable &table, const DhcpPool &pool, uint32_t lastOffered) {
    const uint64_t tries = pool.size();
    uint64_t candidate = uint64_t(lastOffered) + 1;
    for (uint64_t i = 0; i < tries; ++i, ++candidate) {
        // A value from another server's subnet (the last offered address is
        // library-wide) is outside this pool at both ends: start over.
        if (candidate > pool.last || candidate < pool.first)
            candidate = pool.first;
        if (!IsHeld(table, uint32_t(candidate)))
            return uint32_t(candidate);
    }
    return std::nullopt;
}

} // namespace

DhcpPool ComputePool(uint32_t address, uint32_t mask) {
    const uint32_t network = address & mask;
    DhcpPool pool;
    pool.first = network | 2u;
    pool.last = network | (~mask & ~1u);
    return pool;
}

bool CreateLeaseTable(LeaseTable &table, uint32_t serverAddress) {
    try {
        table.clear();
        table.push_back(LeaseEntry{serverAddress, {}});
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool MatchClientId(const LeaseEntry &row, const uint8_t *key, std::size_t keyLength) {
    return !row.clientKey.empty() && row.clientKey.size() == keyLength &&
           std::memcmp(row.clientKey.data(), key, keyLength) == 0;
}

int FindLeaseIndex(const LeaseTable &table, const uint8_t *key, std::size_t keyLength) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (MatchClientId(table[i], key, keyLength))
            return int(i);
    }
    return -1;
}

bool AppendLease(LeaseTable &table, LeaseEntry row) {
    try {
        table.push_back(std::move(row));
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

std::optional<DhcpOption> FindOption(const uint8_t *request, std::size_t length, uint8_t code) {
    std::size_t at = kDhcpOptionsOffset;
    while (at < length) {
        const uint8_t c = request[at];
        if (c == kOptionPad) {
            ++at;
            continue;
        }
        if (c == kOptionEnd || at + 1 >= length)
            break;
        const std::size_t len = request[at + 1];
        const std::size_t valueAt = at + 2;
        if (c == code) {
            // The first occurrence counts, even when its value is cut off.
            if (len > length - valueAt)
                return std::nullopt;
            return DhcpOption{request + valueAt, len};
        }
        at = valueAt + len;
    }
    return std::nullopt;
}

std::optional<DhcpReply> HandleClientMessage(const uint8_t *request, std::size_t length, LeaseTable &table,
                                             const DhcpServerFacts &facts, const DhcpPool &pool,
                                             uint32_t &lastOffered) {
    if (!request || length < kMinimumRequest || request[0] != 1 ||
        std::memcmp(request + 236, kMagicCookie, sizeof kMagicCookie) != 0)
        return std::nullopt;

    const auto typeOption = FindOption(request, length, kOptionMessageType);
    if (!typeOption || typeOption->length != 1)
        return std::nullopt;
    const uint8_t type = typeOption->value[0];
    if (type < kDhcpDiscover || type > kDhcpInform)
        return std::nullopt;

    // A request carrying this PC's own host name comes from this PC.
    if (!facts.hostName.empty()) {
        std::string name;
        if (const auto hostName = FindOption(request, length, kOptionHostName)) {
            const auto *begin = reinterpret_cast<const char *>(hostName->value);
            name.assign(begin, strnlen(begin, hostName->length));
        }
        if (EqualsIgnoringCase(name, facts.hostName))
            return std::nullopt;
    }

    // The client is known by its client identifier, else by its hardware address.
    const uint8_t *key = request + 28;
    std::size_t keyLength = 16;
    if (const auto clientId = FindOption(request, length, kOptionClientId)) {
        key = clientId->value;
        keyLength = clientId->length;
    }
    const int known = FindLeaseIndex(table, key, keyLength);
    const uint32_t requestClientAddress = ReadBe32(request + 12);
    const uint32_t requestYourAddress = ReadBe32(request + 16);
    const uint16_t requestFlags = ReadBe16(request + 10);
    const uint32_t relay = ReadBe32(request + 24);

    DhcpReply reply;
    uint8_t *r = reply.bytes.data();
    r[0] = 2;
    r[1] = request[1];
    r[2] = request[2];
    std::memcpy(r + 4, request + 4, 4);    // transaction id
    std::memcpy(r + 10, request + 10, 2);  // flags
    std::memcpy(r + 24, request + 24, 4);  // relay address
    std::memcpy(r + 28, request + 28, 16); // client hardware address
    std::memcpy(r + 44, kDhcpServerName, sizeof kDhcpServerName - 1);
    std::memcpy(r + 236, kMagicCookie, sizeof kMagicCookie);
    uint8_t *o = r + kDhcpOptionsOffset;
    o[0] = kOptionMessageType;
    o[1] = 1;
    o[3] = kOptionLeaseTime;
    o[4] = 4;
    WriteBe32(o + 5, kDhcpLeaseSeconds);
    o[9] = kOptionSubnetMask;
    o[10] = 4;
    WriteBe32(o + 11, facts.mask);
    o[15] = kOptionRouter;
    o[16] = 4;
    WriteBe32(o + 17, facts.address);
    o[21] = kOptionServerId;
    o[22] = 4;
    WriteBe32(o + 23, facts.address);
    o[27] = kOptionEnd;

    bool nak = false;
    if (type == kDhcpDiscover) {
        if (lastOffered == 0)
            lastOffered = pool.last;
        uint32_t offered = 0;
        if (known >= 0) {
            offered = table[std::size_t(known)].address;
        } else {
            const auto candidate = FreeCandidate(table, pool, lastOffered);
            if (!candidate)
                return std::nullopt;
            LeaseEntry row;
            try {
                row.address = *candidate;
                row.clientKey.assign(key, key + keyLength);
            } catch (const std::bad_alloc &) {
                return std::nullopt;
            }
            if (!AppendLease(table, std::move(row)))
                return std::nullopt;
            offered = *candidate;
        }
        lastOffered = offered;
        o[2] = kDhcpOffer;
        WriteBe32(r + 16, offered);
    } else if (type == kDhcpRequest) {
        const auto requested = AddressOption(request, length, kOptionRequestedAddress);
        const auto serverId = AddressOption(request, length, kOptionServerId);
        bool ack = false;
        if (serverId && *serverId == facts.address) {
            ack = known >= 0;
        } else {
            if (!requested && requestClientAddress == 0)
                return std::nullopt;
            if (known >= 0) {
                const uint32_t lease = table[std::size_t(known)].address;
                ack = (requested && lease == *requested) || lease == requestClientAddress;
            }
        }
        if (ack) {
            const uint32_t lease = table[std::size_t(known)].address;
            o[2] = kDhcpAck;
            WriteBe32(r + 12, lease);
            WriteBe32(r + 16, lease);
        } else {
            nak = true;
            o[2] = kDhcpNak;
            std::memset(o + 3, 0, 12);  // no lease time, no subnet mask
        }
    } else {
        return std::nullopt;
    }

    if (relay != 0) {
        // A relay agent listens on the server port and forwards to its client.
        r[10] |= 0x80;
        reply.destination = relay;
        reply.port = kDhcpServerPort;
    } else if (nak) {
        reply.destination = 0xFFFFFFFFu;
    } else if (requestClientAddress != 0) {
        reply.destination = requestClientAddress;
    } else if (!(requestFlags & kBroadcastFlag) && requestYourAddress != 0) {
        reply.destination = requestYourAddress;
    } else {
        reply.destination = 0xFFFFFFFFu;
    }
    return reply;
}

uint32_t LoadLastOfferedAddress() { return g_lastOffered.load(std::memory_order_relaxed); }
void StoreLastOfferedAddress(uint32_t address) { g_lastOffered.store(address, std::memory_order_relaxed); }
