#include "app/transfer/airdrop/discovery.h"

#include "app/common/async.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/message/json_read.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QHostAddress plainAddress(QHostAddress address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(v4);
    }
    address.setScopeId(QString());
    return address;
}

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isAnyAddress(const QHostAddress &a) {
    return a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::Any)
           || a == QHostAddress(QHostAddress::AnyIPv6);
}

// The source address the system would use to reach the target: a datagram
// socket connected to it tells (nothing is sent). None when there is no
// route; an error when no socket can be made at all.
std::optional<QHostAddress> systemSourceToward(const QHostAddress &target, quint16 port) {
    sockaddr_storage to{};
    socklen_t toLength = 0;
    int family = AF_INET;
    if (target.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&to);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(target.toIPv4Address());
        toLength = sizeof(sockaddr_in);
    } else if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&to);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        toLength = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    std::optional<QHostAddress> result;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), toLength) == 0) {
        sockaddr_storage local{};
        socklen_t localLength = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) == 0) {
            QHostAddress address(reinterpret_cast<sockaddr *>(&local));
            if (!address.isNull() && !isAnyAddress(address)) {
                result = plainAddress(address);
            }
        }
    }
    ::close(fd);
    return result;
}

} // namespace

DiscoveryDatagram DiscoveryDatagram::read(const QByteArray &bytes) {
    DiscoveryDatagram out;
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!JsonRead::isValidUtf8(text)) {
        out.kind = Kind::badEncoding;
        out.failure = QStringLiteral("the datagram is not UTF-8 text");
        return out;
    }
    std::optional<JsonRead::Json> json = JsonRead::parseText(text);
    if (!json) {
        out.kind = Kind::badEncoding;
        out.failure = QStringLiteral("the datagram is not a JSON text");
        return out;
    }
    if (!json->is_object()) {
        return out;
    }
    try {
        out.message = UserPresenceMessage::fromJson(*json);
        out.kind = Kind::presence;
    } catch (const std::exception &) {
        out.message.reset(); // JSON that is no presence: dropped
    }
    return out;
}

Discovery &Discovery::shared() {
    static Discovery *instance = new Discovery();
    return *instance;
}

Discovery::Discovery(Options options, QObject *parent) : QObject(parent), _options(std::move(options)) {}

Discovery::~Discovery() {
    for (auto &b : _sockets) {
        if (b->socket) {
            b->socket->disconnect(this);
            b->socket->close();
        }
    }
}

QList<QNetworkAddressEntry> Discovery::interfaceAddresses() {
    QList<QNetworkAddressEntry> out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.isNull() || a.isLoopback() || a.isLinkLocal()) {
                continue;
            }
            if (a.protocol() != QAbstractSocket::IPv4Protocol && a.protocol() != QAbstractSocket::IPv6Protocol) {
                continue;
            }
            out.append(e);
        }
    }
    return out;
}

QList<QNetworkAddressEntry> Discovery::listAddresses() const {
    return _options.addresses ? _options.addresses() : interfaceAddresses();
}

QList<QHostAddress> Discovery::boundAddresses() const {
    QList<QHostAddress> out;
    for (const auto &b : _sockets) {
        out.append(b->address);
    }
    return out;
}

void Discovery::addDelegate(DiscoveryDelegate *delegate) {
    if (delegate && std::find(_delegates.begin(), _delegates.end(), delegate) == _delegates.end()) {
        _delegates.push_back(delegate);
    }
}

void Discovery::removeDelegate(DiscoveryDelegate *delegate) { std::erase(_delegates, delegate); }

QCoro::Task<void> Discovery::startService(Provider provider) {
    // Listing the addresses may fail: then nothing changes.
    const QList<QNetworkAddressEntry> entries = listAddresses();
    QList<QHostAddress> wanted;
    for (const QNetworkAddressEntry &e : entries) {
        const QHostAddress a = plainAddress(e.ip());
        if (!a.isNull() && !wanted.contains(a)) {
            wanted.append(a);
        }
    }
    if (_options.bindAnyAddress) {
        wanted.append(QHostAddress(QHostAddress::AnyIPv4));
    }

    // Sockets of addresses that went away, or that the system closed, go.
    std::vector<std::unique_ptr<Bound>> kept;
    for (auto &b : _sockets) {
        if (b->socket && b->socket->state() == QAbstractSocket::BoundState && wanted.contains(b->address)) {
            kept.push_back(std::move(b));
        } else if (b->socket) {
            b->socket->disconnect(this);
            b->socket->close();
            b->socket->deleteLater();
        }
    }
    _sockets.clear();
    for (const QHostAddress &address : wanted) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](const auto &b) { return b && b->address == address; });
        if (it != kept.end()) {
            _sockets.push_back(std::move(*it));
            continue;
        }
        if (Bound *b = bind(address)) {
            _sockets.emplace_back(b);
        }
    }
    if (!_sockets.empty()) {
        _provider = std::move(provider);
    }
    co_return;
}

Discovery::Bound *Discovery::bind(const QHostAddress &address) {
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(address, _options.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qInfo().noquote() << socket->errorString();
        delete socket;
        return nullptr;
    }
    // Broadcast is on for every datagram socket here (SO_BROADCAST), so
    // answers may go to any address a probe came from.
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    auto *b = new Bound{address, socket, {}};
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // A failed send (no route to one asker) leaves the socket working;
        // only a socket that is no longer bound is dropped, and closed.
        if (socket->state() != QAbstractSocket::BoundState) {
            drop(socket);
        }
    });
    return b;
}

void Discovery::drop(QUdpSocket *socket) {
    auto it = std::find_if(_sockets.begin(), _sockets.end(), [&](const auto &b) { return b->socket == socket; });
    if (it != _sockets.end()) {
        _sockets.erase(it);
    }
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

Discovery::Bound *Discovery::find(QUdpSocket *socket) {
    for (auto &b : _sockets) {
        if (b->socket == socket) {
            return b.get();
        }
    }
    return nullptr;
}

void Discovery::onReadable(QUdpSocket *socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(maxDatagramSize);
        Bound *bound = find(socket);
        if (!bound) {
            return;
        }
        if (!datagram.isValid()) {
            continue;
        }
        _received(*bound, datagram.data(), plainAddress(datagram.senderAddress()));
        if (!find(socket)) {
            return; // a delegate restarted the service
        }
    }
}

void Discovery::_received(Bound &bound, const QByteArray &bytes, const QHostAddress &source) {
    DiscoveryDatagram datagram = DiscoveryDatagram::read(bytes);
    if (datagram.kind == DiscoveryDatagram::Kind::badEncoding) {
        TransferErrorStatistics::event(TransferError::discoveryStart(datagram.failure));
        qInfo().noquote() << QStringLiteral("Discovery Receive:");
        qInfo().noquote() << QStringLiteral("Exception: ") + datagram.failure;
        return;
    }
    if (datagram.kind != DiscoveryDatagram::Kind::presence) {
        return;
    }
    const UserPresenceMessage &probe = *datagram.message;
    if (probe.forceResponse) {
        // Answered only at the address it came from, when it announced that
        // address itself: a forged "ip" gets nothing.
        bool announced = false;
        for (const QString &part : probe.ip.split(QLatin1Char('#'))) {
            QHostAddress a;
            if (a.setAddress(part.trimmed()) && plainAddress(a) == source) {
                announced = true;
                break;
            }
        }
        if (!announced) {
            qInfo().noquote() << QStringLiteral("Discovery: probe from ") + source.toString()
                                     + QStringLiteral(" announced ip = ") + probe.ip + QStringLiteral(", no answer");
        } else if (takeAnswerToken(bound, source)) {
            detach(_send(QPointer<Discovery>(this), bound.socket, source, probe.from()),
                   QStringLiteral("Discovery send"));
        }
    }
    auto delegates = _delegates;
    for (DiscoveryDelegate *d : delegates) {
        d->onDiscovered();
    }
}

bool Discovery::takeAnswerToken(Bound &bound, const QHostAddress &source) {
    const qint64 now = steadyMs();
    const double burst = std::max(1, _options.answerBurst);
    const double refill = double(std::max<qint64>(1, _options.answerRefill.count()));
    const QString key = source.toString();
    auto it = bound.buckets.find(key);
    if (it == bound.buckets.end()) {
        if (bound.buckets.size() >= maxTrackedSources) {
            // Forget the sources that have been quiet longest.
            auto oldest = std::min_element(bound.buckets.begin(), bound.buckets.end(),
                                           [](const auto &a, const auto &b) { return a.second.stamp < b.second.stamp; });
            bound.buckets.erase(oldest);
        }
        it = bound.buckets.emplace(key, Bucket{burst, now}).first;
    }
    Bucket &bucket = it->second;
    bucket.tokens = std::min(burst, bucket.tokens + double(now - bucket.stamp) / refill);
    bucket.stamp = now;
    if (bucket.tokens < 1.0) {
        if (!bucket.refused) { // one line per run of refusals, not one per probe
            qInfo().noquote() << QStringLiteral("Discovery: too many probes from ") + key + QStringLiteral(", no answer");
        }
        bucket.refused = true;
        return false;
    }
    bucket.refused = false;
    bucket.tokens -= 1.0;
    return true;
}

QHostAddress Discovery::localAddressFor(const Bound &bound, const QHostAddress &source) const {
    const bool anySocket = isAnyAddress(bound.address);
    const QList<QNetworkAddressEntry> entries = listAddresses();
    auto onAskersSubnet = [&](const QNetworkAddressEntry &e) {
        const QHostAddress ip = plainAddress(e.ip());
        return ip.protocol() == source.protocol() && e.prefixLength() >= 0
               && source.isInSubnet(ip, e.prefixLength());
    };
    // A per-address socket on the asker's subnet announces itself.
    if (!anySocket) {
        for (const QNetworkAddressEntry &e : entries) {
            if (plainAddress(e.ip()) == bound.address && onAskersSubnet(e)) {
                return bound.address;
            }
        }
    }
    for (const QNetworkAddressEntry &e : entries) {
        if (onAskersSubnet(e)) {
            return plainAddress(e.ip());
        }
    }
    if (!anySocket) {
        return bound.address;
    }
    if (auto viaRoute = systemSourceToward(source, _options.port)) {
        return *viaRoute;
    }
    // Last resort: the first address of the first interface.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (!interfaces.isEmpty() && !interfaces.first().addressEntries().isEmpty()) {
        return plainAddress(interfaces.first().addressEntries().first().ip());
    }
    return QHostAddress();
}

QCoro::Task<bool> Discovery::_send(QPointer<Discovery> self, QPointer<QUdpSocket> socket, QHostAddress target,
                                   QString askerId) {
    if (!self || !self->_provider || !socket) {
        co_return false;
    }
    const Provider provider = self->_provider;
    const quint16 port = self->_options.port;
    try {
        const Bound *entry = self->find(socket.data());
        if (!entry) {
            co_return false;
        }
        const QHostAddress local = self->localAddressFor(*entry, target);
        if (local.isNull()) {
            co_return false;
        }
        auto making = provider(local.toString(), askerId);
        UserPresenceMessage presence = co_await making;
        if (!self || !socket) {
            co_return false;
        }
        presence.status = UserStatus::RECEIVE;
        presence.forceResponse = false;
        const std::string text =
            presence.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        socket->writeDatagram(QByteArray(text.data(), qsizetype(text.size())), target, port);
        co_return true;
    } catch (const std::system_error &e) {
        const QString text = QString::fromUtf8(e.what());
        TransferErrorStatistics::event(TransferError::discoverySend(text, e.code().value()));
        qInfo().noquote() << text;
        co_return false;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Discovery send: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}
