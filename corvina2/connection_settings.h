// The hosted network's connection settings as Native Wi-Fi takes them: the
// SSID (length and a 32-byte field) and the maximum number of peers.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kHostedMaxPeers = 100;
constexpr std::size_t kSsidFieldSize = 32;

/// Same layout as the 40-byte Windows structure (DOT11_SSID + peer count).
struct HostedConnectionSettings {
    uint32_t ssidLength = 0;
    uint8_t ssid[kSsidFieldSize] = {};
    uint32_t maxPeers = 0;
};
static_assert(sizeof(HostedConnectionSettings) == 40, "connection settings are 40 bytes");

/// The SSID rule: an SSID shorter than 32 bytes is copied with its
/// terminating zero and its length is its byte count; a longer one is cut to
/// its first 32 bytes, length 32, with no terminating zero. 100 peers.
HostedConnectionSettings BuildConnectionSettings(const std::string &ssidBytes);
/// The first SSID-length bytes of the field (never more than the field holds).
std::string SsidBytes(const HostedConnectionSettings &settings);
/// A passphrase as the secondary key: its bytes and the terminating zero.
std::string SecondaryKeyBytes(const std::string &passphraseBytes);
