// What a controller of a phone link asks of the two parts that move the
// bytes: the PC's shared file server (outgoing records, served at
// "/download") and the receiver of its link (incoming records, pulled from
// the phone). The controllers speak to them through these two interfaces;
// the file server and the receiver implement them through small adapters
// (app/transfer/socket/link_services.cpp makes the product's ones over
// WebFileServer::shared and Receiver), and the controllers' tests put their
// own in.
//
// The file server is shared by every link the application ever has, while a
// link's controller only borrows it: what a controller installs (the send
// interceptor, the data reader generator, the allowed peer) is marked with
// that controller as its owner, and only the owner can take it away again. A
// link that is being set up, or attached, "uses" the server; an older link
// that says goodbye later never stops the server under a newer one.
#pragma once

#include "app/transfer/api/transfer_config.h"
#include "app/transfer/api/transfer_data.h"
#include "app/transfer/api/transfer_intercept.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AndroidTransferSession;
class Receiver;
class ContentItemsMessage;
class ContentNotifyMessage;
class SocketTransferController;
class TransferListener;
class TransferSession;

class LinkFileServer {
public:
    virtual ~LinkFileServer() = default;

    /// The one file server of the application.
    static std::shared_ptr<LinkFileServer> shared();
    /// Replaces the shared one (start-up wiring, tests). Returns the old one.
    static std::shared_ptr<LinkFileServer> setShared(std::shared_ptr<LinkFileServer> server);

    /// The bound port, 0 when not bound.
    virtual quint16 port() const = 0;
    /// Binds when not bound yet; does nothing while bound. `owner`: the link
    /// that starts it (none: whoever).
    virtual QCoro::Task<> start(const void *owner = nullptr) = 0;
    /// Forgets every registered record and unbinds. `owner`: the link that
    /// stops it (none: whoever).
    virtual QCoro::Task<> close(const void *owner = nullptr) = 0;
    /// `owner` (a link that has ended) is never named again.
    virtual void forget(const void *owner) { (void)owner; }
    /// Registers every record of a send session for serving and writes its
    /// history rows.
    virtual QCoro::Task<> registTransferSession(std::shared_ptr<TransferSession> session, QString peerName) = 0;
    /// True when a registered record with that id was found (and cancelled
    /// unless it had ended).
    virtual QCoro::Task<bool> cancel(QString recordId) = 0;
    /// The ids of every record of the registered session (empty when
    /// unknown); cancels those that have not ended.
    virtual QCoro::Task<QStringList> cancelSession(QString sessionId) = 0;
    /// The phone already holds that record's item.
    virtual void notifyExisted(QString recordId) = 0;

    // What a controller installs, each marked with its owner -------------

    void setupIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, const void *owner);
    /// Clears the interceptor only when `owner` installed the present one.
    void clearIntercepter(const void *owner);
    void setupDataReaderGenerator(TransferDataReaderGenerator generator, const void *owner);
    /// Clears the generator only when `owner` installed the present one.
    void clearDataReaderGenerator(const void *owner);

    /// `owner` is now the link that uses the server: a link being set up
    /// (`peer` none: the allowed peer is left as it is) or an attached one
    /// (`peer`: only that address may download).
    void claim(const void *owner, std::optional<QHostAddress> peer = std::nullopt);
    /// `owner` is done with the server: the allowed peer it set is cleared.
    /// True when it was the link using it (the caller may stop the server);
    /// false when a newer link uses it.
    bool release(const void *owner);

    const void *intercepterOwner() const { return _intercepterOwner; }
    const void *dataReaderGeneratorOwner() const { return _generatorOwner; }
    const void *user() const { return _user; }

protected:
    // Called only for what the owner may change; `owner` is passed on for a
    // server that keeps its own book of owners.
    virtual void applyIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, const void *owner) = 0;
    virtual void applyDataReaderGenerator(std::optional<TransferDataReaderGenerator> generator,
                                          const void *owner) = 0;
    /// None: nobody is allowed peer now.
    virtual void applyAllowedPeer(std::optional<QHostAddress> peer, const void *owner) = 0;

private:
    const void *_intercepterOwner = nullptr;
    const void *_generatorOwner = nullptr;
    const void *_user = nullptr;
    const void *_peerOwner = nullptr;
};

/// What a receiver is made with (the receiver's own constructor arguments).
struct ReceiverSettings {
    static constexpr int defaultMaxConcurrentCount = 5;

    /// Items whose raw extension is "apk" (or of type app) are received.
    bool allowApk = false;
    /// Where the phone is pulled from: the control link's peer address
    /// (never an address the phone names) and its announced HTTP port; the
    /// receiver checks the port.
    QHostAddress peerAddress;
    /// The presence's "ip", as announced (for comparison only).
    QString announcedIp;
    QString httpPort;
    TransferConfig config;
    TransferDataWriterGenerator dataWriterGenerator;
    std::shared_ptr<TransferListener> listener;
    QString peerName;
    /// None: no history rows.
    std::shared_ptr<ReceiveTransferIntercept> intercepter;
    int maxConcurrentCount = defaultMaxConcurrentCount;
};

class LinkReceiver {
public:
    using Factory = std::function<std::shared_ptr<LinkReceiver>(ReceiverSettings)>;

    virtual ~LinkReceiver() = default;

    /// The maker of the product's receivers; tests replace it. Returns the
    /// old one.
    static Factory factory();
    static Factory setFactory(Factory factory);
    /// The receiver of the transfer engine behind this interface (the
    /// backup's session state makes its own Receiver and installs it so).
    static std::shared_ptr<LinkReceiver> of(std::shared_ptr<Receiver> receiver);
    /// The product's receiver made with `settings`.
    static std::shared_ptr<LinkReceiver> make(ReceiverSettings settings);

    virtual void receiveSession(std::shared_ptr<AndroidTransferSession> session) = 0;
    virtual QCoro::Task<> receiveContentItems(std::shared_ptr<SocketTransferController> controller,
                                              ContentItemsMessage message) = 0;
    virtual QCoro::Task<> receiveContentNotify(std::shared_ptr<SocketTransferController> controller,
                                               ContentNotifyMessage message) = 0;
    /// True when a record with that id was found.
    virtual QCoro::Task<bool> cancel(QString recordId) = 0;
    /// The ids of every record of that session (empty when unknown).
    virtual QCoro::Task<QStringList> cancelSession(QString sessionId) = 0;
};
