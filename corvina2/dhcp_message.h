// The DHCP server's decisions, free of sockets: parse one received datagram
// against the lease table and build the reply and where it goes.
//
// Addresses here are in host byte order unless a name says otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::size_t kDhcpReplySize = 268;
constexpr std::size_t kDhcpOptionsOffset = 240;
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpClientPort = 68;
constexpr uint32_t kDhcpLeaseSeconds = 3600;
extern const char kDhcpServerName[];

enum DhcpMessageType : uint8_t {
    kDhcpDiscover = 1,
    kDhcpOffer = 2,
    kDhcpRequest = 3,
    kDhcpDecline = 4,
    kDhcpAck = 5,
    kDhcpNak = 6,
    kDhcpRelease = 7,
    kDhcpInform = 8,
};

/// The addresses the server leases: from network | 2 to the highest address
/// of the subnet with its lowest bit cleared (.2 to .254 for a /24).
struct DhcpPool {
    uint32_t first = 0;
    uint32_t last = 0;
    /// Number of addresses in the pool (0 when first > last, e.g. a /31 or /32).
    uint64_t size() const { return last >= first ? uint64_t(last) - first + 1 : 0; }
    bool contains(uint32_t a) const { return a >= first && a <= last; }
};
DhcpPool ComputePool(uint32_t address, uint32_t mask);

/// One row of the lease table. A row with an empty key (the server's own)
/// never matches a client.
struct LeaseEntry {
    uint32_t address = 0;
    std::vector<uint8_t> clientKey;
};
using LeaseTable = std::vector<LeaseEntry>;

/// A table holding only the server's own address, so that it is never offered.
/// False when memory runs out.
bool CreateLeaseTable(LeaseTable &table, uint32_t serverAddress);
bool MatchClientId(const LeaseEntry &row, const uint8_t *key, std::size_t keyLength);
int FindLeaseIndex(const LeaseTable &table, const uint8_t *key, std::size_t keyLength);
/// False when memory runs out (the table is unchanged then).
bool AppendLease(LeaseTable &table, LeaseEntry row);

/// One option's value inside a received datagram (points into it).
struct DhcpOption {
    const uint8_t *value = nullptr;
    std::size_t length = 0;
};
/// First occurrence of `code` among the options after the magic cookie. Every
/// read stays below `length`; an option whose value would pass the end counts
/// as absent.
std::optional<DhcpOption> FindOption(const uint8_t *request, std::size_t length, uint8_t code);

/// What the server knows about itself.
struct DhcpServerFacts {
    std::string hostName;   ///< this PC's host name ("" when unknown)
    uint32_t address = 0;   ///< the adapter's address
    uint32_t mask = 0;      ///< the adapter's subnet mask
};

struct DhcpReply {
    std::array<uint8_t, kDhcpReplySize> bytes{};
    uint32_t destination = 0;  ///< IPv4 address the datagram goes to
    uint16_t port = kDhcpClientPort;
};

/// Handles one datagram. `lastOffered` is the library-wide "last offered
/// address" (0 = nothing offered yet); it is read and updated here. Returns the
/// reply to send, or nothing when the datagram gets no answer.
std::optional<DhcpReply> HandleClientMessage(const uint8_t *request, std::size_t length, LeaseTable &table,
                                             const DhcpServerFacts &facts, const DhcpPool &pool,
                                             uint32_t &lastOffered);

/// The library-wide last offered address, shared by every server of the
/// process (0 = none yet).
uint32_t LoadLastOfferedAddress();
void StoreLastOfferedAddress(uint32_t address);
