// UDP discovery: a phone looking for the PC sends presence datagrams to port
// 55526; the PC answers those that ask for an answer with its own presence,
// which carries the PC's address and the port of its file server. The PC
// never probes by itself.
//
// A probe is answered only at its own source address (the one it announced
// in "ip", or among its "#"-joined addresses), on the discovery port, and at
// most a few times in a row per source and socket, so nobody can turn the PC
// into a reflector towards a third host.
#pragma once

#include "app/transfer/message/user_presence_message.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QUdpSocket;

/// Told after every readable presence datagram (once its answer, if any, has
/// been started).
class DiscoveryDelegate {
public:
    virtual ~DiscoveryDelegate() = default;
    virtual void onDiscovered() = 0;
};

/// What one received datagram holds.
struct DiscoveryDatagram {
    enum class Kind {
        presence,    ///< a readable presence
        notPresence, ///< JSON, but no readable presence: dropped quietly
        badEncoding, ///< not UTF-8 or not JSON: reported
    };
    Kind kind = Kind::notPresence;
    std::optional<UserPresenceMessage> message;
    QString failure; ///< for badEncoding

    /// Reads one datagram (at most Discovery::maxDatagramSize bytes are ever
    /// given to it).
    static DiscoveryDatagram read(const QByteArray &bytes);
};

struct DiscoveryOptions {
    static constexpr quint16 defaultPort = 55526;
    static constexpr int defaultAnswerBurst = 8;
    static constexpr std::chrono::milliseconds defaultAnswerRefill{250};

    /// The port bound, and the port answers go to (0 is not allowed).
    quint16 port = defaultPort;
    /// The PC's addresses with their netmasks: every one is bound, and an
    /// asker's subnet is looked up among them. Unset: the interfaces'
    /// IPv4 and IPv6 addresses, without loopback and link-local ones.
    std::function<QList<QNetworkAddressEntry>()> addresses;
    /// Also bind the IPv4 any-address (broadcasts reach only that one).
    bool bindAnyAddress = true;
    /// Answers per (source, socket): a burst, then one per refill interval.
    int answerBurst = defaultAnswerBurst;
    std::chrono::milliseconds answerRefill = defaultAnswerRefill;
};

class Discovery : public QObject {
public:
    using Options = DiscoveryOptions;
    /// The PC's presence for a local address and the asker's device id.
    using Provider = std::function<QCoro::Task<UserPresenceMessage>(QString localAddress, QString askerId)>;

    /// The largest datagram read; longer ones are cut (and then unreadable).
    static constexpr qint64 maxDatagramSize = 65536;
    /// Sources remembered per socket for the answer limit.
    static constexpr std::size_t maxTrackedSources = 1024;

    /// The application's instance (the product's port and interfaces).
    static Discovery &shared();

    explicit Discovery(Options options = {}, QObject *parent = nullptr);
    ~Discovery() override;

    /// Binds the sockets and starts answering with this provider. A later
    /// call keeps the sockets of addresses still present, closes those of
    /// vanished ones and binds new ones: one socket per address, always.
    /// Fails when the addresses cannot be listed.
    QCoro::Task<void> startService(Provider provider);

    void addDelegate(DiscoveryDelegate *delegate);
    void removeDelegate(DiscoveryDelegate *delegate);

    /// The bound sockets' addresses, in binding order (the any-address last).
    QList<QHostAddress> boundAddresses() const;
    bool hasProvider() const { return bool(_provider); }

    /// The default address list: interface addresses without loopback and
    /// link-local ones.
    static QList<QNetworkAddressEntry> interfaceAddresses();

private:
    struct Bucket {
        double tokens = 0;
        qint64 stamp = 0; // steady ms of the last refill
        bool refused = false;
    };
    struct Bound {
        QHostAddress address; // the any-address for the any-address socket
        QPointer<QUdpSocket> socket;
        std::map<QString, Bucket> buckets;
    };

    Bound *bind(const QHostAddress &address);
    void drop(QUdpSocket *socket);
    void onReadable(QUdpSocket *socket);
    void _received(Bound &bound, const QByteArray &bytes, const QHostAddress &source);
    bool takeAnswerToken(Bound &bound, const QHostAddress &source);
    QList<QNetworkAddressEntry> listAddresses() const;
    /// The address to announce to an asker from this socket.
    QHostAddress localAddressFor(const Bound &bound, const QHostAddress &source) const;
    /// Answers one probe; true when the answer went out.
    static QCoro::Task<bool> _send(QPointer<Discovery> self, QPointer<QUdpSocket> socket, QHostAddress target,
                                   QString askerId);
    Bound *find(QUdpSocket *socket);

    Options _options;
    std::vector<std::unique_ptr<Bound>> _sockets;
    std::vector<DiscoveryDelegate *> _delegates;
    Provider _provider;
};
