// Finding the adapter that the system created for the hosted network, and
// the IPv4 address and mask it was given, so the DHCP server can serve there.
#pragma once

#include "corvina2/platform/platform.h"

#include <cstdint>
#include <memory>

class DHCPServer;

/// The adapter whose description equals `deviceName`: its first preferred
/// IPv4 address and the mask of its prefix (both network byte order).
bool FindAdapterIPv4(const WideText &deviceName, uint32_t *address, uint32_t *mask);

/// The enumeration callback of a start: on the connection whose GUID is the
/// hosted network's IP device identifier and whose adapter has an address,
/// it creates the DHCP server for that address in `*server` and stops the walk.
class MatchHostedAdapter {
public:
    MatchHostedAdapter(const NetGuid &ipDeviceId, std::shared_ptr<DHCPServer> *server)
        : _ipDeviceId(ipDeviceId), _server(server) {}
    bool operator()(const platform::ConnectionProperties &connection) const;

private:
    NetGuid _ipDeviceId;
    std::shared_ptr<DHCPServer> *_server;
};
