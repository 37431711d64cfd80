#include "host/ipc/blocking_request.h"

#include "host/ipc/host_frame.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace host_ipc {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::optional<QCborMap> blockingRequest(const QString &socketPath, const QCborMap &message,
                                        std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path))) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    Fd sock;
    sock.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) {
        return std::nullopt;
    }
    if (::connect(sock.fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        return std::nullopt;
    }

    const QByteArray frame = encodeFrame(message);
    qsizetype sent = 0;
    while (sent < frame.size()) {
        pollfd p {sock.fd, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(end)) <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::send(sock.fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        sent += n;
    }

    FrameDecoder decoder;
    char buffer[4096];
    for (;;) {
        if (std::optional<QCborMap> answer = decoder.next()) {
            return answer;
        }
        if (decoder.failed()) {
            return std::nullopt;
        }
        pollfd p {sock.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(end));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::recv(sock.fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            return std::nullopt;
        }
        decoder.append(QByteArray(buffer, qsizetype(n)));
    }
}

} // namespace host_ipc
