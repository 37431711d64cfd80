#include "corvina2/hosted_adapter.h"

#include "corvina2/dhcp_server.h"

#include <new>

bool FindAdapterIPv4(const WideText &deviceName, uint32_t *address, uint32_t *mask) {
    std::vector<AdapterRecord> adapters;
    if (!platform::ListAdapters(&adapters))
        return false;
    const auto choice = SelectAdapterIPv4(adapters, deviceName);
    if (!choice)
        return false;
    uint32_t m = 0;
    if (!platform::Ipv4MaskFromLength(choice->prefixLength, &m))
        return false;
    *address = choice->address;
    *mask = m;
    return true;
}

bool MatchHostedAdapter::operator()(const platform::ConnectionProperties &connection) const {
    if (!(connection.guid == _ipDeviceId))
        return false;
    uint32_t address = 0;
    uint32_t mask = 0;
    if (!FindAdapterIPv4(connection.deviceName, &address, &mask))
        return false;
    try {
        *_server = std::make_shared<DHCPServer>(address, mask);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
