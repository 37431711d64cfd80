// Windows console program for the wine test of the DHCP server: serves DHCP
// with the Windows socket layer on the given adapter address and mask until
// the stop file appears (or a deadline passes), then closes the server from
// the main thread and reports how long the serving thread took to end.
//   corvina2_wine_probe.exe <address> <mask> <stop file> <seconds>
#include "corvina2/dhcp_server.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <address> <mask> <stop file> <seconds>\n", argv[0]);
        return 64;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);  // for inet_addr before the server starts Winsock
    auto server = std::make_shared<DHCPServer>(inet_addr(argv[1]), inet_addr(argv[2]));
    if (!server->Open()) {
        std::printf("open failed\n");
        std::fflush(stdout);
        return 2;
    }
    std::thread serving([server] { server->Serve(); });
    std::printf("serving\n");
    std::fflush(stdout);

    // Wait for the stop file, at most the given time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < deadline)
        Sleep(20);

    const auto closing = std::chrono::steady_clock::now();
    server->Close();
    serving.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count();
    std::printf("stopped %lld\n", static_cast<long long>(ms));
    std::fflush(stdout);
    WSACleanup();
    return 0;
}
