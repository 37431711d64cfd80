#include "corvina2/hotspot.h"

#include "corvina2/dhcp_server.h"
#include "corvina2/hosted_adapter.h"

#include <cstring>

std::string NarrowAnsi(const WideText &text) { return text.empty() ? std::string() : platform::ToNarrow(text, 0); }
WideText WidenAnsi(const std::string &text) { return text.empty() ? WideText() : platform::ToWide(text, 0); }

Hotspot::~Hotspot() {
    CloseWlan();
    _server.reset();
}

bool Hotspot::OpenWlan() { return platform::WlanOpen(&_wlan); }

void Hotspot::CloseWlan() {
    if (_wlan) {
        platform::WlanClose(_wlan);
        _wlan = nullptr;
    }
}

bool Hotspot::InitSettings() { return platform::HostedInitSettings(_wlan); }
bool Hotspot::RefreshSecuritySettings() { return platform::HostedRefreshSecuritySettings(_wlan); }
bool Hotspot::SetEnabled(bool enabled) { return platform::HostedSetEnabled(_wlan, enabled); }
bool Hotspot::SetConnectionSettings(const std::string &ssidBytes) {
    return platform::HostedSetConnectionSettings(_wlan, BuildConnectionSettings(ssidBytes));
}
bool Hotspot::SetSecondaryKey(const std::string &passphraseBytes) {
    return platform::HostedSetSecondaryKey(_wlan, SecondaryKeyBytes(passphraseBytes));
}
bool Hotspot::ForceStop() { return platform::HostedForceStop(_wlan); }
bool Hotspot::StartUsing() { return platform::HostedStartUsing(_wlan); }
bool Hotspot::QueryStatus(NetGuid *ipDeviceId) { return platform::HostedQueryStatus(_wlan, ipDeviceId); }
bool Hotspot::QueryConnectionSettings(HostedConnectionSettings *settings) {
    return platform::HostedQueryConnectionSettings(_wlan, settings);
}
bool Hotspot::QuerySecondaryKey(std::string *key, bool *isPassphrase) {
    return platform::HostedQuerySecondaryKey(_wlan, key, isPassphrase);
}

const HotspotChar *Hotspot::GetPassphrase() {
    if (_wlan) {
        std::string key;
        bool isPassphrase = false;
        if (QuerySecondaryKey(&key, &isPassphrase) && isPassphrase) {
            // The key is kept with its terminating zero.
            _passphrase = WidenAnsi(std::string(key.c_str(), strnlen(key.c_str(), key.size())));
        } else {
            _passphrase.clear();
        }
    }
    return _passphrase.c_str();
}

const HotspotChar *Hotspot::GetSSID() {
    if (_wlan) {
        HostedConnectionSettings settings;
        if (QueryConnectionSettings(&settings))
            _ssid = WidenAnsi(SsidBytes(settings));
    }
    return _ssid.c_str();
}

bool Hotspot::SetPassphrase(const WideText &passphrase) {
    _passphrase = passphrase;
    if (!_wlan)
        return true;
    return SetSecondaryKey(NarrowAnsi(_passphrase));
}

bool Hotspot::SetSSID(const WideText &ssid) {
    _ssid = ssid;
    if (!_wlan)
        return true;
    return SetConnectionSettings(NarrowAnsi(_ssid));
}

bool Hotspot::Start() {
    const std::string passphrase = NarrowAnsi(_passphrase);
    const std::string ssid = NarrowAnsi(_ssid);
    if (!_wlan && !OpenWlan())
        return false;
    if (!InitSettings() || !RefreshSecuritySettings() || !SetEnabled(true) || !SetConnectionSettings(ssid) ||
        !SetSecondaryKey(passphrase))
        return false;
    ForceStop();
    if (!StartUsing())
        return false;
    // The hosted network is running from here on, whatever follows.

    NetGuid ipDeviceId;
    if (!QueryStatus(&ipDeviceId))
        return false;
    std::shared_ptr<DHCPServer> found;
    const MatchHostedAdapter match(ipDeviceId, &found);
    platform::ForEachConnectedConnection(match);
    if (!found)
        return false;

    // A server that an earlier start left running holds port 67 on the same
    // adapter; close it so that the new one can bind.
    if (_server)
        _server->Close();
    _server = found;

    if (_server->Open() && !StartServerThread(_server)) {
        // No thread to serve it: give the port back; the network stays up
        // without DHCP, as when the server cannot open.
        _server->Close();
    }
    return true;
}

bool Hotspot::Stop() {
    if (!_wlan)
        return false;
    if (_server)
        _server->Close();
    return ForceStop();
}
