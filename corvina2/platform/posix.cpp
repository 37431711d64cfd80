// Linux stand-in for the Windows calls of the hotspot library.
//
// The "hosted network" is a network interface named by the environment
// variable CORVINA2_HOSTED_INTERFACE (for tests and demos). Without it no
// hosted network exists, as on a PC without one, and a start fails. The
// interface plays the hosted network's adapter: its name is the adapter's
// device name and, padded into 16 bytes, its GUID. The settings the library
// gives are kept in this process, as the Wi-Fi service would keep them.
#include "corvina2/platform/platform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char kHostedInterfaceVariable[] = "CORVINA2_HOSTED_INTERFACE";

struct HostedNetworkStandIn {
    std::mutex mutex;
    bool running = false;
    bool hasSettings = false;
    HostedConnectionSettings settings;
    bool hasKey = false;
    std::string key;
};

HostedNetworkStandIn &StandIn() {
    static HostedNetworkStandIn state;
    return state;
}

std::string HostedInterface() {
    const char *name = std::getenv(kHostedInterfaceVariable);
    return name ? std::string(name) : std::string();
}

NetGuid GuidOfInterface(const std::string &name) {
    NetGuid guid;
    std::memcpy(guid.bytes.data(), name.data(), std::min(name.size(), guid.bytes.size()));
    return guid;
}

// The token handed out as the open client handle.
char g_clientToken;

uint8_t PrefixLength(uint32_t maskNetworkOrder) {
    uint32_t m = ntohl(maskNetworkOrder);
    uint8_t n = 0;
    while (m & 0x80000000u) {
        ++n;
        m <<= 1;
    }
    return n;
}

struct IfAddrs {
    ifaddrs *list = nullptr;
    IfAddrs() {
        if (getifaddrs(&list) != 0)
            list = nullptr;
    }
    ~IfAddrs() {
        if (list)
            freeifaddrs(list);
    }
};

// The interface that holds an IPv4 address (network order), "" when none.
std::string InterfaceOfAddress(uint32_t address) {
    IfAddrs ifs;
    for (ifaddrs *i = ifs.list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == address)
            return i->ifa_name;
    }
    return std::string();
}

// Whether the interface of that name holds an IPv4 address (network order).
bool InterfaceHolds(const std::string &name, uint32_t address) {
    IfAddrs ifs;
    for (ifaddrs *i = ifs.list; i; i = i->ifa_next) {
        if (i->ifa_name && name == i->ifa_name && i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == address)
            return true;
    }
    return false;
}

// The interface the DHCP server's socket is tied to. With a hosted network
// it is the hosted network's own interface, which must hold the address:
// another interface may hold the same address (a bridge, a VPN, a second
// adapter on the same subnet), and a server tied to that one would lease
// addresses on a network that is not the hotspot's while the phones on the
// hotspot got none. Without a hosted network (a server made directly) it is
// the first interface that holds the address. "" when there is none.
std::string ServerInterface(uint32_t address) {
    const std::string hosted = HostedInterface();
    if (!hosted.empty())
        return InterfaceHolds(hosted, address) ? hosted : std::string();
    return InterfaceOfAddress(address);
}

} // namespace

// ---- Hosted network stand-in.

bool WlanOpen(WlanHandle *handle) {
    if (HostedInterface().empty())
        return false;
    *handle = &g_clientToken;
    return true;
}

void WlanClose(WlanHandle) {}

bool HostedInitSettings(WlanHandle handle) { return handle != nullptr; }
bool HostedRefreshSecuritySettings(WlanHandle handle) { return handle != nullptr; }
bool HostedSetEnabled(WlanHandle handle, bool) { return handle != nullptr; }

bool HostedSetConnectionSettings(WlanHandle handle, const HostedConnectionSettings &settings) {
    if (!handle)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    s.settings = settings;
    s.hasSettings = true;
    return true;
}

bool HostedSetSecondaryKey(WlanHandle handle, const std::string &key) {
    if (!handle)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    s.key = key;
    s.hasKey = true;
    return true;
}

bool HostedForceStop(WlanHandle handle) {
    if (!handle)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    s.running = false;
    return true;
}

bool HostedStartUsing(WlanHandle handle) {
    const std::string name = HostedInterface();
    if (!handle || name.empty() || if_nametoindex(name.c_str()) == 0)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    s.running = true;
    return true;
}

bool HostedQueryStatus(WlanHandle handle, NetGuid *ipDeviceId) {
    const std::string name = HostedInterface();
    if (!handle || name.empty())
        return false;
    *ipDeviceId = GuidOfInterface(name);
    return true;
}

bool HostedQueryConnectionSettings(WlanHandle handle, HostedConnectionSettings *settings) {
    if (!handle)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    if (!s.hasSettings)
        return false;
    *settings = s.settings;
    return true;
}

bool HostedQuerySecondaryKey(WlanHandle handle, std::string *key, bool *isPassphrase) {
    if (!handle)
        return false;
    auto &s = StandIn();
    std::lock_guard lock(s.mutex);
    if (!s.hasKey)
        return false;
    *key = s.key;
    *isPassphrase = true;
    return true;
}

// ---- Connections and adapters: the system's interfaces.

void ForEachConnectedConnection(const std::function<bool(const ConnectionProperties &)> &callback) {
    IfAddrs ifs;
    std::vector<std::string> seen;
    for (ifaddrs *i = ifs.list; i; i = i->ifa_next) {
        const std::string name = i->ifa_name ? i->ifa_name : "";
        if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        if ((i->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;
        ConnectionProperties props;
        props.guid = GuidOfInterface(name);
        props.deviceName = ToWide(name, 0);
        if (callback(props))
            return;
    }
}

bool ListAdapters(std::vector<AdapterRecord> *adapters) {
    IfAddrs ifs;
    if (!ifs.list)
        return false;
    std::vector<std::string> names;
    adapters->clear();
    for (ifaddrs *i = ifs.list; i; i = i->ifa_next) {
        if (!i->ifa_name)
            continue;
        const std::string name = i->ifa_name;
        auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end()) {
            names.push_back(name);
            AdapterRecord record;
            record.up = (i->ifa_flags & IFF_UP) != 0;
            record.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
            record.description = ToWide(name, 0);
            adapters->push_back(std::move(record));
            at = names.end() - 1;
        }
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        AdapterAddress a;
        a.ipv4 = true;
        a.preferred = true;  // IPv4 on Linux has no duplicate-address detection state
        a.address = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
        a.prefixLength =
            i->ifa_netmask ? PrefixLength(reinterpret_cast<const sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr) : 32;
        (*adapters)[std::size_t(at - names.begin())].unicast.push_back(a);
    }
    return true;
}

bool Ipv4MaskFromLength(uint8_t length, uint32_t *mask) {
    if (length > 32)
        return false;
    const uint32_t m = length == 0 ? 0u : ~0u << (32 - length);
    *mask = htonl(m);
    return true;
}

// ---- Text: the "ANSI code page" here is UTF-8.

std::string ToNarrow(const WideText &text, unsigned) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

WideText ToWide(const std::string &text, unsigned) {
    WideText out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        uint32_t c = 0xFFFD;
        std::size_t extra = 0;
        uint32_t minimum = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        std::size_t used = 1;
        if (extra) {
            bool ok = i + extra < n;
            for (std::size_t k = 1; ok && k <= extra; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    c = (c << 6) | (s[i + k] & 0x3F);
            }
            if (ok && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
                used = extra + 1;
            else
                c = 0xFFFD;
        } else if (b >= 0x80) {
            c = 0xFFFD;
        }
        i += used;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(HotspotChar(0xD800 + (c >> 10)));
            out.push_back(HotspotChar(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(HotspotChar(c));
        }
    }
    return out;
}

// ---- Sockets.

void NetStartup() {}
void NetCleanup() {}

std::string HostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::string();
    return std::string(buffer);
}

ServerSocket::~ServerSocket() {
    std::lock_guard lock(_mutex);
    ReleaseLocked();
}

void ServerSocket::ReleaseLocked() {
    if (_handle >= 0) {
        ::close(int(_handle));
        _handle = -1;
    }
}

bool ServerSocket::Create() {
    std::lock_guard lock(_mutex);
    if (_handle >= 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    _handle = fd;
    _closing = false;
    return true;
}

bool ServerSocket::Bind(uint32_t address, uint16_t port) {
    std::lock_guard lock(_mutex);
    if (_handle < 0)
        return false;
    // A socket bound to the adapter's own address never sees a broadcast
    // DISCOVER on Linux: bind the any-address and tie the socket to the
    // adapter's interface instead.
    const std::string name = ServerInterface(address);
    if (name.empty() ||
        setsockopt(int(_handle), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), socklen_t(name.size() + 1)) != 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(int(_handle), reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
}

bool ServerSocket::AllowBroadcast() {
    std::lock_guard lock(_mutex);
    const int on = 1;
    return _handle >= 0 && setsockopt(int(_handle), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

long ServerSocket::Receive(uint8_t *buffer, std::size_t capacity) {
    int fd = -1;
    {
        std::lock_guard lock(_mutex);
        if (_closing || _handle < 0)
            return kClosed;
        _receiving = true;
        fd = int(_handle);
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC: the result is the datagram's real length, so an oversized
    // one is seen as such and dropped instead of handled cut short.
    const ssize_t n =
        ::recvfrom(fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLength);
    const int error = errno;
    std::unique_lock lock(_mutex);
    _receiving = false;
    if (_closing) {
        ReleaseLocked();
        _receiverLeft.notify_all();
        return kClosed;
    }
    if (n < 0)
        return (error == EBADF || error == ENOTSOCK) ? kClosed : kFailed;
    if (std::size_t(n) > capacity)
        return kFailed;
    return long(n);
}

bool ServerSocket::Send(const uint8_t *data, std::size_t length, uint32_t address, uint16_t port) {
    std::lock_guard lock(_mutex);
    if (_closing || _handle < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return ::sendto(int(_handle), data, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
           ssize_t(length);
}

void ServerSocket::WaitForReceiverLocked(std::unique_lock<std::mutex> &lock) {
    _receiverLeft.wait_for(lock, std::chrono::seconds(2), [this] { return !_receiving; });
}

void ServerSocket::Close() {
    std::unique_lock lock(_mutex);
    if (_handle < 0)
        return;
    _closing = true;
    if (_receiving) {
        // Wakes the waiting recvfrom (it returns at once); the waiter then
        // releases the descriptor, so its number is not reused under it.
        ::shutdown(int(_handle), SHUT_RDWR);
        WaitForReceiverLocked(lock);
    } else {
        ReleaseLocked();
    }
}

bool ServerSocket::IsOpen() const {
    std::lock_guard lock(_mutex);
    return _handle >= 0 && !_closing;
}

} // namespace platform
