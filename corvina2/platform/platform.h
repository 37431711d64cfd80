// The narrow layer between the hotspot library and the operating system:
// Native Wi-Fi's hosted network, the network-connection enumeration, the
// adapter list, code-page conversions and the DHCP server's datagram socket.
// win32.cpp implements it with the Windows calls; posix.cpp is the Linux
// stand-in (see README: the hosted network there is an interface named by the
// environment variable CORVINA2_HOSTED_INTERFACE).
#pragma once

#include "corvina2/adapter_selection.h"
#include "corvina2/connection_settings.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/// A GUID as its 16 bytes, compared bytewise.
struct NetGuid {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const NetGuid &other) const { return bytes == other.bytes; }
};

namespace platform {

// ---- Native Wi-Fi hosted network. Each call is true when the system call
// reports no error; failure-reason codes are ignored.
using WlanHandle = void *;
bool WlanOpen(WlanHandle *handle);  ///< client version 2
void WlanClose(WlanHandle handle);
bool HostedInitSettings(WlanHandle handle);
bool HostedRefreshSecuritySettings(WlanHandle handle);
bool HostedSetEnabled(WlanHandle handle, bool enabled);
bool HostedSetConnectionSettings(WlanHandle handle, const HostedConnectionSettings &settings);
/// `key` holds the passphrase bytes and their terminating zero; not persistent.
bool HostedSetSecondaryKey(WlanHandle handle, const std::string &key);
bool HostedForceStop(WlanHandle handle);
bool HostedStartUsing(WlanHandle handle);
bool HostedQueryStatus(WlanHandle handle, NetGuid *ipDeviceId);
bool HostedQueryConnectionSettings(WlanHandle handle, HostedConnectionSettings *settings);
bool HostedQuerySecondaryKey(WlanHandle handle, std::string *key, bool *isPassphrase);

// ---- Network connections and adapters.
struct ConnectionProperties {
    NetGuid guid;
    WideText deviceName;
};
/// Calls `callback` for every connected network connection, in enumeration
/// order, until it returns true.
void ForEachConnectedConnection(const std::function<bool(const ConnectionProperties &)> &callback);
/// The IPv4 adapter list; false when it cannot be read.
bool ListAdapters(std::vector<AdapterRecord> *adapters);
/// Subnet mask (network byte order) of a prefix length; false when invalid.
bool Ipv4MaskFromLength(uint8_t length, uint32_t *mask);

// ---- Text: code page 0 is the system ANSI code page (UTF-8 on Linux).
std::string ToNarrow(const WideText &text, unsigned codePage);
WideText ToWide(const std::string &text, unsigned codePage);

// ---- Sockets.
void NetStartup();
void NetCleanup();
/// This PC's host name, "" when it cannot be read.
std::string HostName();

/// The DHCP server's UDP socket. Close() may be called from any thread: it
/// wakes a Receive() that is waiting and lets that thread release the handle
/// (so it never touches a handle number the system may already have given to
/// someone else), waiting briefly until it has; the port is free once Close()
/// returns.
class ServerSocket {
public:
    static constexpr long kClosed = -1;  ///< the socket has been closed
    static constexpr long kFailed = -2;  ///< this receive failed; the socket stays usable

    ServerSocket() = default;
    ~ServerSocket();
    ServerSocket(const ServerSocket &) = delete;
    ServerSocket &operator=(const ServerSocket &) = delete;

    bool Create();
    /// Binds the server port on the adapter holding `address` (network
    /// order). On Linux that is the hosted network's interface
    /// (CORVINA2_HOSTED_INTERFACE), which must hold the address; without one,
    /// the first interface holding it.
    bool Bind(uint32_t address, uint16_t port);
    bool AllowBroadcast();
    /// One datagram into `buffer`: its length, kClosed or kFailed. A datagram
    /// longer than `capacity` is a failure, never a truncated success.
    long Receive(uint8_t *buffer, std::size_t capacity);
    /// `address` in host byte order.
    bool Send(const uint8_t *data, std::size_t length, uint32_t address, uint16_t port);
    void Close();
    bool IsOpen() const;

private:
    void ReleaseLocked();
    void WaitForReceiverLocked(std::unique_lock<std::mutex> &lock);

    mutable std::mutex _mutex;
    std::condition_variable _receiverLeft;
    intptr_t _handle = -1;
#ifdef _WIN32
    intptr_t _wake = 0;      // the event that ends a wait
    intptr_t _readable = 0;  // the socket's read event
#endif
    bool _closing = false;
    bool _receiving = false;
};

} // namespace platform
