#include "corvina2/connection_settings.h"

#include <algorithm>
#include <cstring>

HostedConnectionSettings BuildConnectionSettings(const std::string &ssidBytes) {
    HostedConnectionSettings s;
    if (ssidBytes.size() < kSsidFieldSize) {
        std::memcpy(s.ssid, ssidBytes.c_str(), ssidBytes.size() + 1);
        s.ssidLength = uint32_t(ssidBytes.size());
    } else {
        std::memcpy(s.ssid, ssidBytes.data(), kSsidFieldSize);
        s.ssidLength = uint32_t(kSsidFieldSize);
    }
    s.maxPeers = kHostedMaxPeers;
    return s;
}

std::string SsidBytes(const HostedConnectionSettings &settings) {
    const std::size_t n = std::min<std::size_t>(settings.ssidLength, kSsidFieldSize);
    return std::string(reinterpret_cast<const char *>(settings.ssid), n);
}

std::string SecondaryKeyBytes(const std::string &passphraseBytes) {
    std::string key = passphraseBytes;
    key.push_back('\0');
    return key;
}
