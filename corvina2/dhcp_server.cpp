#include "corvina2/dhcp_server.h"

#include "corvina2/dhcp_message.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {
uint32_t HostOrder(uint32_t networkOrder) {
    const auto *b = reinterpret_cast<const uint8_t *>(&networkOrder);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
} // namespace

DHCPServer::DHCPServer(uint32_t address, uint32_t mask) : _address(address), _mask(mask) { platform::NetStartup(); }

DHCPServer::~DHCPServer() {
    _socket.Close();
    platform::NetCleanup();
}

bool DHCPServer::Open() {
    std::string hostName = platform::HostName();
    if (!_socket.Create())
        return false;
    // A socket that cannot be set up is given back at once rather than held
    // until the server is dropped.
    if (!_socket.Bind(_address, kDhcpServerPort) || !_socket.AllowBroadcast()) {
        _socket.Close();
        return false;
    }
    _hostName = std::move(hostName);
    return true;
}

void DHCPServer::Close() { _socket.Close(); }

void DHCPServer::Serve() {
    DhcpServerFacts facts;
    facts.hostName = _hostName;
    facts.address = HostOrder(_address);
    facts.mask = HostOrder(_mask);
    const DhcpPool pool = ComputePool(facts.address, facts.mask);

    LeaseTable table;
    if (CreateLeaseTable(table, facts.address)) {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReceiveBufferSize]);
        if (buffer) {
            for (;;) {
                const long received = _socket.Receive(buffer.get(), kReceiveBufferSize);
                if (received == platform::ServerSocket::kClosed)
                    break;
                if (received < 0)
                    continue;
                uint32_t lastOffered = LoadLastOfferedAddress();
                const auto reply = HandleClientMessage(buffer.get(), std::size_t(received), table, facts, pool,
                                                       lastOffered);
                StoreLastOfferedAddress(lastOffered);
                if (reply)
                    _socket.Send(reply->bytes.data(), reply->bytes.size(), reply->destination, reply->port);
            }
        }
    }
    _socket.Close();
}

void ServerThreadMain(std::shared_ptr<DHCPServer> server) {
    server->Serve();
    server.reset();
}

bool StartServerThread(const std::shared_ptr<DHCPServer> &server) {
    try {
        std::thread(ServerThreadMain, server).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
