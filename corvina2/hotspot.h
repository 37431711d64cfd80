// The object behind a hotspot handle: the Native Wi-Fi client handle, the
// SSID and passphrase, and the DHCP server of the last successful start.
#pragma once

#include "corvina2/platform/platform.h"

#include <memory>
#include <string>

class DHCPServer;

/// Wide text to and from the system ANSI code page (UTF-8 on Linux).
std::string NarrowAnsi(const WideText &text);
WideText WidenAnsi(const std::string &text);

class Hotspot {
public:
    Hotspot() = default;
    ~Hotspot();
    Hotspot(const Hotspot &) = delete;
    Hotspot &operator=(const Hotspot &) = delete;

    const HotspotChar *GetPassphrase();
    const HotspotChar *GetSSID();
    bool SetPassphrase(const WideText &passphrase);
    bool SetSSID(const WideText &ssid);
    bool Start();
    bool Stop();

    /// The server of the last start that found the adapter (may be empty).
    std::shared_ptr<DHCPServer> server() const { return _server; }
    bool hasWlanHandle() const { return _wlan != nullptr; }

    // One thin member per Native Wi-Fi operation.
    bool OpenWlan();
    void CloseWlan();
    bool InitSettings();
    bool RefreshSecuritySettings();
    bool SetEnabled(bool enabled);
    bool SetConnectionSettings(const std::string &ssidBytes);
    bool SetSecondaryKey(const std::string &passphraseBytes);
    bool ForceStop();
    bool StartUsing();
    bool QueryStatus(NetGuid *ipDeviceId);
    bool QueryConnectionSettings(HostedConnectionSettings *settings);
    bool QuerySecondaryKey(std::string *key, bool *isPassphrase);

private:
    platform::WlanHandle _wlan = nullptr;
    WideText _ssid;
    WideText _passphrase;
    std::shared_ptr<DHCPServer> _server;
};
