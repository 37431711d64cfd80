// libFuzzer target: one datagram through the DHCP server's request handling.
// The input is copied into a buffer of exactly its length, so any read past
// what was "received" is caught by AddressSanitizer. The same datagram is
// handled twice (a known client the second time) against a table that
// already holds a few clients and a nearly full small pool.
#include "corvina2/dhcp_message.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(datagram.get(), data, size);

    DhcpServerFacts facts{"Pellandor-PC", 0xC0A88901u /* 192.168.137.1 */, 0xFFFFFFF0u /* /28 */};
    const DhcpPool pool = ComputePool(facts.address, facts.mask);
    LeaseTable table;
    if (!CreateLeaseTable(table, facts.address))
        return 0;
    for (uint8_t i = 0; i < 3; ++i)
        AppendLease(table, LeaseEntry{pool.first + i, {1, i}});
    uint32_t lastOffered = size > 0 ? pool.first + data[0] % 20 : 0;

    for (int round = 0; round < 2; ++round) {
        const auto reply = HandleClientMessage(datagram.get(), size, table, facts, pool, lastOffered);
        if (reply) {
            // Every reply is complete and well formed.
            if (reply->bytes[0] != 2 || reply->bytes[267] != 255)
                __builtin_trap();
            const uint8_t type = reply->bytes[242];
            if (type != kDhcpOffer && type != kDhcpAck && type != kDhcpNak)
                __builtin_trap();
        }
        if (table.size() > pool.size() + 1)
            __builtin_trap();
    }
    return 0;
}
