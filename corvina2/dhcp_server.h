// The small DHCP server on the hosted network's adapter: one per successful
// start, serving on a detached thread of its own until its socket is closed.
#pragma once

#include "corvina2/platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>

class DHCPServer {
public:
    static constexpr std::size_t kReceiveBufferSize = 65528;

    /// `address` and `mask` in network byte order.
    DHCPServer(uint32_t address, uint32_t mask);
    ~DHCPServer();
    DHCPServer(const DHCPServer &) = delete;
    DHCPServer &operator=(const DHCPServer &) = delete;

    /// Host name, socket, bind to port 67, broadcast permission.
    bool Open();
    /// Closes the socket (from any thread), which ends a running Serve().
    void Close();
    /// The serving loop; returns once the socket has been closed.
    void Serve();

    bool IsOpen() const { return _socket.IsOpen(); }
    uint32_t address() const { return _address; }
    uint32_t mask() const { return _mask; }
    const std::string &hostName() const { return _hostName; }

private:
    platform::ServerSocket _socket;
    std::string _hostName;
    uint32_t _address;
    uint32_t _mask;
};

/// Body of the serving thread: holds its own reference while serving.
void ServerThreadMain(std::shared_ptr<DHCPServer> server);
/// Starts ServerThreadMain on a detached thread; false when no thread could
/// be created.
bool StartServerThread(const std::shared_ptr<DHCPServer> &server);
