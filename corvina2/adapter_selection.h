// Picking the hosted network's adapter and its IPv4 address out of the
// system's adapter list (the list itself comes from the platform layer).
#pragma once

#include "corvina2/corvina2.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using WideText = std::basic_string<HotspotChar>;

struct AdapterAddress {
    bool ipv4 = false;
    bool preferred = false;       ///< duplicate-address detection finished
    uint32_t address = 0;         ///< network byte order
    uint8_t prefixLength = 0;     ///< on-link prefix length
};

struct AdapterRecord {
    bool up = false;
    bool loopback = false;
    WideText description;
    std::vector<AdapterAddress> unicast;
};

struct AdapterChoice {
    uint32_t address = 0;  ///< network byte order
    uint8_t prefixLength = 0;
};

/// The first adapter, in list order, that is up, is not a loopback, whose
/// description equals `deviceName` exactly and that has a preferred IPv4
/// address; its first such address.
std::optional<AdapterChoice> SelectAdapterIPv4(const std::vector<AdapterRecord> &adapters, const WideText &deviceName);
