// Windows implementation of the hotspot library's platform layer: Native
// Wi-Fi's hosted network (looked up at run time), the network sharing
// manager's connection enumeration, the IP Helper adapter list, ANSI
// conversions and a Winsock datagram socket.
#include "corvina2/platform/platform.h"

#include "corvina2/platform/win32_hosted_network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <netcon.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Casts a looked-up entry point to its declared type.
template <typename Fn>
Fn ProcAs(HMODULE module, const char *name) {
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// A system DLL by its full path in the system folder, never by a bare name
// that the search order could resolve to a planted copy.
HMODULE LoadSystemLibrary(const wchar_t *name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    std::wstring path(folder, n);
    path += L"\\";
    path += name;
    return LoadLibraryW(path.c_str());
}

struct WlanApi {
    WlanOpenHandleFn open = nullptr;
    WlanCloseHandleFn close = nullptr;
    WlanFreeMemoryFn freeMemory = nullptr;
    WlanHostedNetworkSimpleFn initSettings = nullptr;
    WlanHostedNetworkSimpleFn refreshSecuritySettings = nullptr;
    WlanHostedNetworkSetPropertyFn setProperty = nullptr;
    WlanHostedNetworkSetSecondaryKeyFn setSecondaryKey = nullptr;
    WlanHostedNetworkSimpleFn forceStop = nullptr;
    WlanHostedNetworkSimpleFn startUsing = nullptr;
    WlanHostedNetworkQueryStatusFn queryStatus = nullptr;
    WlanHostedNetworkQueryPropertyFn queryProperty = nullptr;
    WlanHostedNetworkQuerySecondaryKeyFn querySecondaryKey = nullptr;
};

// Loaded once per process and kept: where wlanapi.dll or its hosted-network
// functions are missing, the pointers stay null and every call fails.
const WlanApi &Wlan() {
    static const WlanApi api = [] {
        WlanApi a;
        HMODULE m = LoadSystemLibrary(L"wlanapi.dll");
        a.open = ProcAs<WlanOpenHandleFn>(m, "WlanOpenHandle");
        a.close = ProcAs<WlanCloseHandleFn>(m, "WlanCloseHandle");
        a.freeMemory = ProcAs<WlanFreeMemoryFn>(m, "WlanFreeMemory");
        a.initSettings = ProcAs<WlanHostedNetworkSimpleFn>(m, "WlanHostedNetworkInitSettings");
        a.refreshSecuritySettings = ProcAs<WlanHostedNetworkSimpleFn>(m, "WlanHostedNetworkRefreshSecuritySettings");
        a.setProperty = ProcAs<WlanHostedNetworkSetPropertyFn>(m, "WlanHostedNetworkSetProperty");
        a.setSecondaryKey = ProcAs<WlanHostedNetworkSetSecondaryKeyFn>(m, "WlanHostedNetworkSetSecondaryKey");
        a.forceStop = ProcAs<WlanHostedNetworkSimpleFn>(m, "WlanHostedNetworkForceStop");
        a.startUsing = ProcAs<WlanHostedNetworkSimpleFn>(m, "WlanHostedNetworkStartUsing");
        a.queryStatus = ProcAs<WlanHostedNetworkQueryStatusFn>(m, "WlanHostedNetworkQueryStatus");
        a.queryProperty = ProcAs<WlanHostedNetworkQueryPropertyFn>(m, "WlanHostedNetworkQueryProperty");
        a.querySecondaryKey = ProcAs<WlanHostedNetworkQuerySecondaryKeyFn>(m, "WlanHostedNetworkQuerySecondaryKey");
        return a;
    }();
    return api;
}

// Memory that Native Wi-Fi hands out goes back through WlanFreeMemory.
struct WlanMemory {
    void *p = nullptr;
    ~WlanMemory() {
        if (p && Wlan().freeMemory)
            Wlan().freeMemory(p);
    }
};

using NcFreeNetconPropertiesFn = VOID(WINAPI *)(NETCON_PROPERTIES *);

NcFreeNetconPropertiesFn FreeNetconProperties() {
    static const NcFreeNetconPropertiesFn fn =
        ProcAs<NcFreeNetconPropertiesFn>(LoadSystemLibrary(L"netshell.dll"), "NcFreeNetconProperties");
    return fn;
}

template <typename T>
struct ComRef {
    T *p = nullptr;
    ~ComRef() {
        if (p)
            p->Release();
    }
    T **out() { return &p; }
};

} // namespace

// ---- Native Wi-Fi hosted network.

bool WlanOpen(WlanHandle *handle) {
    if (!Wlan().open)
        return false;
    DWORD negotiated = 0;
    HANDLE h = nullptr;
    if (Wlan().open(2, nullptr, &negotiated, &h) != ERROR_SUCCESS)
        return false;
    *handle = h;
    return true;
}

void WlanClose(WlanHandle handle) {
    if (handle && Wlan().close)
        Wlan().close(handle, nullptr);
}

namespace {
bool Simple(WlanHostedNetworkSimpleFn fn, WlanHandle handle) {
    CorvinaHostedNetworkReason reason = 0;
    return fn && fn(handle, &reason, nullptr) == ERROR_SUCCESS;
}
} // namespace

bool HostedInitSettings(WlanHandle handle) { return Simple(Wlan().initSettings, handle); }
bool HostedRefreshSecuritySettings(WlanHandle handle) { return Simple(Wlan().refreshSecuritySettings, handle); }
bool HostedForceStop(WlanHandle handle) { return Simple(Wlan().forceStop, handle); }
bool HostedStartUsing(WlanHandle handle) { return Simple(Wlan().startUsing, handle); }

bool HostedSetEnabled(WlanHandle handle, bool enabled) {
    if (!Wlan().setProperty)
        return false;
    BOOL value = enabled ? TRUE : FALSE;
    CorvinaHostedNetworkReason reason = 0;
    return Wlan().setProperty(handle, kHostedNetworkOpcodeEnable, sizeof value, &value, &reason, nullptr) ==
           ERROR_SUCCESS;
}

bool HostedSetConnectionSettings(WlanHandle handle, const HostedConnectionSettings &settings) {
    if (!Wlan().setProperty)
        return false;
    CorvinaHostedNetworkConnectionSettings native{};
    native.hostedNetworkSSID.uSSIDLength = settings.ssidLength;
    std::memcpy(native.hostedNetworkSSID.ucSSID, settings.ssid, sizeof native.hostedNetworkSSID.ucSSID);
    native.dwMaxNumberOfPeers = settings.maxPeers;
    CorvinaHostedNetworkReason reason = 0;
    return Wlan().setProperty(handle, kHostedNetworkOpcodeConnectionSettings, sizeof native, &native, &reason,
                              nullptr) == ERROR_SUCCESS;
}

bool HostedSetSecondaryKey(WlanHandle handle, const std::string &key) {
    if (!Wlan().setSecondaryKey)
        return false;
    std::string bytes = key;  // the call takes a writable buffer
    CorvinaHostedNetworkReason reason = 0;
    return Wlan().setSecondaryKey(handle, DWORD(bytes.size()), reinterpret_cast<PUCHAR>(bytes.data()), TRUE, FALSE,
                                  &reason, nullptr) == ERROR_SUCCESS;
}

bool HostedQueryStatus(WlanHandle handle, NetGuid *ipDeviceId) {
    if (!Wlan().queryStatus)
        return false;
    WlanMemory status;
    CorvinaHostedNetworkStatus *record = nullptr;
    if (Wlan().queryStatus(handle, &record, nullptr) != ERROR_SUCCESS || !record)
        return false;
    status.p = record;
    static_assert(sizeof(GUID) == 16, "GUID");
    std::memcpy(ipDeviceId->bytes.data(), &record->IPDeviceID, 16);
    return true;
}

bool HostedQueryConnectionSettings(WlanHandle handle, HostedConnectionSettings *settings) {
    if (!Wlan().queryProperty)
        return false;
    DWORD size = 0;
    PVOID data = nullptr;
    CorvinaOpcodeValueType valueType = 0;
    if (Wlan().queryProperty(handle, kHostedNetworkOpcodeConnectionSettings, &size, &data, &valueType, nullptr) !=
            ERROR_SUCCESS ||
        !data)
        return false;
    WlanMemory memory;
    memory.p = data;
    if (size < sizeof(CorvinaHostedNetworkConnectionSettings))
        return false;
    const auto *native = static_cast<const CorvinaHostedNetworkConnectionSettings *>(data);
    settings->ssidLength = native->hostedNetworkSSID.uSSIDLength;
    std::memcpy(settings->ssid, native->hostedNetworkSSID.ucSSID, sizeof settings->ssid);
    settings->maxPeers = native->dwMaxNumberOfPeers;
    return true;
}

bool HostedQuerySecondaryKey(WlanHandle handle, std::string *key, bool *isPassphrase) {
    if (!Wlan().querySecondaryKey)
        return false;
    DWORD length = 0;
    PUCHAR data = nullptr;
    BOOL passphrase = FALSE;
    BOOL persistent = FALSE;
    CorvinaHostedNetworkReason reason = 0;
    if (Wlan().querySecondaryKey(handle, &length, &data, &passphrase, &persistent, &reason, nullptr) !=
        ERROR_SUCCESS)
        return false;
    WlanMemory memory;
    memory.p = data;
    key->assign(data ? reinterpret_cast<const char *>(data) : "", data ? length : 0);
    *isPassphrase = passphrase != FALSE;
    return true;
}

// ---- Connections and adapters.

void ForEachConnectedConnection(const std::function<bool(const ConnectionProperties &)> &callback) {
    const NcFreeNetconPropertiesFn freeProperties = FreeNetconProperties();
    if (!freeProperties)
        return;  // properties could not be given back: do not take any
    ComRef<INetSharingManager> manager;
    if (FAILED(CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL, IID_INetSharingManager,
                                reinterpret_cast<void **>(manager.out()))) ||
        !manager.p)
        return;
    ComRef<INetSharingEveryConnectionCollection> collection;
    if (FAILED(manager.p->get_EnumEveryConnection(collection.out())) || !collection.p)
        return;
    ComRef<IUnknown> enumUnknown;
    if (FAILED(collection.p->get__NewEnum(enumUnknown.out())) || !enumUnknown.p)
        return;
    ComRef<IEnumVARIANT> items;
    if (FAILED(enumUnknown.p->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void **>(items.out()))) || !items.p)
        return;

    for (;;) {
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        if (items.p->Next(1, &item, &fetched) != S_OK) {
            VariantClear(&item);
            break;
        }
        bool stop = false;
        if ((item.vt == VT_UNKNOWN || item.vt == VT_DISPATCH) && item.punkVal) {
            ComRef<INetConnection> connection;
            if (SUCCEEDED(item.punkVal->QueryInterface(IID_INetConnection,
                                                       reinterpret_cast<void **>(connection.out()))) &&
                connection.p) {
                NETCON_PROPERTIES *props = nullptr;
                if (SUCCEEDED(connection.p->GetProperties(&props)) && props) {
                    if (props->Status == NCS_CONNECTED) {
                        ComRef<INetSharingConfiguration> sharing;
                        if (SUCCEEDED(manager.p->get_INetSharingConfigurationForINetConnection(connection.p,
                                                                                               sharing.out())) &&
                            sharing.p) {
                            ConnectionProperties info;
                            std::memcpy(info.guid.bytes.data(), &props->guidId, 16);
                            if (props->pszwDeviceName)
                                info.deviceName = props->pszwDeviceName;
                            stop = callback(info);
                        }
                    }
                    freeProperties(props);
                }
            }
        }
        VariantClear(&item);
        if (stop)
            break;
    }
}

bool ListAdapters(std::vector<AdapterRecord> *adapters) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST;
    ULONG size = 0;
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return false;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer)
        return false;
    auto *list = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.get());
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size) != NO_ERROR)
        return false;
    adapters->clear();
    for (const IP_ADAPTER_ADDRESSES *a = list; a; a = a->Next) {
        AdapterRecord record;
        record.up = a->OperStatus == IfOperStatusUp;
        record.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        if (a->Description)
            record.description = a->Description;
        for (const IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u; u = u->Next) {
            AdapterAddress address;
            const sockaddr *sa = u->Address.lpSockaddr;
            address.ipv4 = sa && sa->sa_family == AF_INET && u->Address.iSockaddrLength >= int(sizeof(sockaddr_in));
            address.preferred = u->DadState == IpDadStatePreferred;
            if (address.ipv4)
                address.address = reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr;
            address.prefixLength = u->OnLinkPrefixLength;
            record.unicast.push_back(address);
        }
        adapters->push_back(std::move(record));
    }
    return true;
}

bool Ipv4MaskFromLength(uint8_t length, uint32_t *mask) {
    ULONG m = 0;
    if (ConvertLengthToIpv4Mask(length, &m) != NO_ERROR)
        return false;
    *mask = m;
    return true;
}

// ---- Text.

std::string ToNarrow(const WideText &text, unsigned codePage) {
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

WideText ToWide(const std::string &text, unsigned codePage) {
    if (text.empty())
        return WideText();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0)
        return WideText();
    WideText out(std::size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// ---- Sockets.

void NetStartup() {
    // Winsock 2.2: the server's wake-up on close waits on Winsock 2 event
    // objects.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

void NetCleanup() { WSACleanup(); }

std::string HostName() {
    char buffer[256] = {};
    if (gethostname(buffer, int(sizeof buffer - 1)) != 0)
        return std::string();
    return std::string(buffer);
}

namespace {
SOCKET AsSocket(intptr_t h) { return SOCKET(h); }
constexpr intptr_t kInvalid = intptr_t(INVALID_SOCKET);
} // namespace

ServerSocket::~ServerSocket() {
    std::lock_guard lock(_mutex);
    ReleaseLocked();
    if (_wake)
        CloseHandle(reinterpret_cast<HANDLE>(_wake));
    if (_readable)
        WSACloseEvent(reinterpret_cast<WSAEVENT>(_readable));
    _wake = 0;
    _readable = 0;
}

void ServerSocket::ReleaseLocked() {
    if (_handle != kInvalid) {
        closesocket(AsSocket(_handle));
        _handle = kInvalid;
    }
}

bool ServerSocket::Create() {
    std::lock_guard lock(_mutex);
    if (_handle != kInvalid)
        return false;
    if (!_wake) {
        HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!wake)
            return false;
        _wake = reinterpret_cast<intptr_t>(wake);
    }
    if (!_readable) {
        WSAEVENT readable = WSACreateEvent();
        if (readable == WSA_INVALID_EVENT)
            return false;
        _readable = reinterpret_cast<intptr_t>(readable);
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    _handle = intptr_t(s);
    _closing = false;
    ResetEvent(reinterpret_cast<HANDLE>(_wake));
    return true;
}

bool ServerSocket::Bind(uint32_t address, uint16_t port) {
    std::lock_guard lock(_mutex);
    if (_handle == kInvalid)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    return bind(AsSocket(_handle), reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
}

bool ServerSocket::AllowBroadcast() {
    std::lock_guard lock(_mutex);
    const BOOL on = TRUE;
    return _handle != kInvalid && setsockopt(AsSocket(_handle), SOL_SOCKET, SO_BROADCAST,
                                             reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

long ServerSocket::Receive(uint8_t *buffer, std::size_t capacity) {
    SOCKET s = INVALID_SOCKET;
    WSAEVENT events[2] = {};
    {
        std::lock_guard lock(_mutex);
        if (_closing || _handle == kInvalid)
            return kClosed;
        _receiving = true;
        s = AsSocket(_handle);
        events[0] = reinterpret_cast<WSAEVENT>(_readable);
        events[1] = reinterpret_cast<WSAEVENT>(_wake);
    }
    long result = kFailed;
    // The socket waits on its read event next to the wake-up event, so that
    // Close() ends the wait without closing a handle this thread still uses.
    if (WSAEventSelect(s, events[0], FD_READ) == 0) {
        for (;;) {
            const int n = recvfrom(s, reinterpret_cast<char *>(buffer), int(capacity), 0, nullptr, nullptr);
            if (n >= 0) {
                result = n;
                break;
            }
            const int error = WSAGetLastError();
            if (error == WSAENOTSOCK) {
                result = kClosed;
                break;
            }
            if (error != WSAEWOULDBLOCK)
                break;  // e.g. WSAEMSGSIZE or WSAECONNRESET: this receive failed
            const DWORD woke = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
            if (woke != WSA_WAIT_EVENT_0)
                break;
            WSANETWORKEVENTS happened;
            WSAEnumNetworkEvents(s, events[0], &happened);
        }
    }
    std::unique_lock lock(_mutex);
    _receiving = false;
    if (_closing) {
        ReleaseLocked();
        _receiverLeft.notify_all();
        return kClosed;
    }
    return result;
}

bool ServerSocket::Send(const uint8_t *data, std::size_t length, uint32_t address, uint16_t port) {
    std::lock_guard lock(_mutex);
    if (_closing || _handle == kInvalid)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return sendto(AsSocket(_handle), reinterpret_cast<const char *>(data), int(length), 0,
                  reinterpret_cast<const sockaddr *>(&to), sizeof to) == int(length);
}

void ServerSocket::WaitForReceiverLocked(std::unique_lock<std::mutex> &lock) {
    _receiverLeft.wait_for(lock, std::chrono::seconds(2), [this] { return !_receiving; });
}

void ServerSocket::Close() {
    std::unique_lock lock(_mutex);
    if (_handle == kInvalid)
        return;
    _closing = true;
    if (_receiving) {
        SetEvent(reinterpret_cast<HANDLE>(_wake));  // the waiter releases the socket
        WaitForReceiverLocked(lock);
    } else {
        ReleaseLocked();
    }
}

bool ServerSocket::IsOpen() const {
    std::lock_guard lock(_mutex);
    return _handle != kInvalid && !_closing;
}

} // namespace platform
