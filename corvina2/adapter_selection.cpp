#include "corvina2/adapter_selection.h"

std::optional<AdapterChoice> SelectAdapterIPv4(const std::vector<AdapterRecord> &adapters, const WideText &deviceName) {
    for (const AdapterRecord &adapter : adapters) {
        if (!adapter.up || adapter.loopback || adapter.description != deviceName)
            continue;
        for (const AdapterAddress &a : adapter.unicast) {
            if (a.preferred && a.ipv4)
                return AdapterChoice{a.address, a.prefixLength};
        }
        // Same description but no usable address yet: keep looking.
    }
    return std::nullopt;
}
