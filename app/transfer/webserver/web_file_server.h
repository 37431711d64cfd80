// The PC's file server: the registry of outgoing records that the linked
// phone pulls with "/download" on the shared web server. Records of a send
// session are registered with it; a request for one streams its bytes out of
// a TransferDataReader made by the installed generator, moves the record's
// state and tells the history interceptor and the record's listener at each
// step.
//
// Only the linked phone is served: "/download" answers 404 to every request
// that does not come from the allowed peer (the control link's peer address,
// set by the controller when a link is attached). The route table is shared by
// every port of the web server, so this holds on all of them.
//
// One controller at a time uses the shared file server. A controller passes
// its owner token to what it installs and to close: clearing what another
// controller installed, or closing the server while a newer link uses it,
// does nothing.
//
// Records end with the link that offered them: when the file server stops
// serving them (close, or a newer link taking it over), every one that has
// not finished, failed or been cancelled becomes "cancelled", as a cancel of
// its whole session would make it: its history row is written so by the
// intercepter that saved it (whatever is installed by then), its listener is
// told and a response still under way stops. Finished and failed records,
// and the records of the link that uses the server now, are left alone.
//
// Everything runs on the instance's event loop; there are no locks.
#pragma once

#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_data.h"
#include "app/transfer/api/transfer_intercept.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/webserver/x_web_server.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ByteStream;

/// The length and the bytes of one response.
struct TransferData {
    qint64 length = 0;
    std::shared_ptr<ByteStream> stream;
};

class WebFileServer : public std::enable_shared_from_this<WebFileServer> {
public:
    /// Who installed something: a controller takes one token with
    /// newOwner() and passes it to every call it makes. kNoOwner acts
    /// whoever installed (the main window's close and start use it).
    using Owner = quint64;
    static constexpr Owner kNoOwner = 0;
    /// A token never given before.
    static Owner newOwner();

    /// The one instance, on the default web server.
    static WebFileServer &shared();
    /// A file server on its own web server (the shared one uses the
    /// default web server).
    static std::shared_ptr<WebFileServer> create(XWebServer &web);

    ~WebFileServer();
    WebFileServer(const WebFileServer &) = delete;
    WebFileServer &operator=(const WebFileServer &) = delete;

    /// Binds a port chosen by the system on any IPv4 address and mounts
    /// "/download", unless bound already. A start that overlaps one still
    /// binding waits for it (one port). Fails when the port cannot be bound,
    /// leaving the server unbound. With an owner, the owner's link now uses
    /// the file server.
    QCoro::Task<> start(Owner owner = kNoOwner);
    /// Unregisters every record and unbinds (responses in progress are cut
    /// off); the records that had not ended are cancelled first, and close
    /// completes once their history rows are written. With an owner, does
    /// nothing when a newer link uses the file server (another owner
    /// installed, started or set the peer since and has not closed).
    QCoro::Task<> close(Owner owner = kNoOwner);
    /// The bound port; 0 when not bound.
    int port() const;

    /// Replaces the intercepter. None clears it: with an owner only when
    /// that owner installed the present one.
    void setupIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, Owner owner = kNoOwner);
    std::shared_ptr<SendTransferIntercept> intercepter() const { return _intercepter; }
    /// Replaces the reader generator; none clears it, as for the intercepter.
    void setupDataReaderGenerator(std::optional<TransferDataReaderGenerator> generator, Owner owner = kNoOwner);
    bool hasDataReaderGenerator() const { return _generator.has_value(); }

    /// "/download" answers only requests from this address (IPv4 and its
    /// IPv6-mapped form are the same), from now on; none is allowed until
    /// the first call.
    void setAllowedPeer(const QHostAddress &peer, Owner owner);
    /// Allows no peer any more, when `owner` set the present one (kNoOwner:
    /// whoever set it).
    void clearAllowedPeer(Owner owner);
    std::optional<QHostAddress> allowedPeer() const { return _allowedPeer; }

    /// For each record in order: the intercepter's row (waited for), then
    /// the record is registered under the session.
    QCoro::Task<> registTransferSession(std::shared_ptr<TransferSession> session, QString peerName);
    /// The phone already holds the item: "finished", the intercepter's
    /// transferExist, the listener's notifyExisted. Unknown ids: nothing.
    QCoro::Task<> notifyExisted(QString recordId);
    /// Cancels one registered record through TransferRecord::markCancelled;
    /// true when the record (and its session) is registered. A record that
    /// had already ended keeps its state and nobody is told.
    QCoro::Task<bool> cancel(QString recordId);
    /// Cancels the records of the first registered session of that id that
    /// have not ended, at once; the ids of all its records (empty when the
    /// session is unknown). The intercepter is not told.
    QStringList cancelSession(const QString &sessionId);

    /// Serves one "/download" request.
    QCoro::Task<> doDownloadRequest(std::shared_ptr<XWebServletRequest> request, std::shared_ptr<HttpResponse> response);
    /// Finds the reader of the whole item and streams it; false when nothing
    /// could be sent (404, the record fails).
    QCoro::Task<bool> send(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record);
    /// The same for one part of a split app, asking for "/" + name + ".apk".
    QCoro::Task<bool> sendApk(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record,
                              QString splitName);
    /// Writes the head and the body and reports the outcome; always true.
    QCoro::Task<bool> sendStream(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record,
                                 TransferData data);

    // The reporting steps: each does nothing unless the record and its
    // session are registered; the last two also leave a record that has been
    // cancelled as it is.
    void sendingStarted(const QString &recordId);
    void sendingProgressChanged(const QString &recordId, qint64 sent, qint64 total);
    QCoro::Task<> sendingCompleted(QString recordId);
    QCoro::Task<> sendingFailed(QString recordId);

    /// The installed generator's reader; none without a generator.
    QCoro::Task<std::shared_ptr<TransferDataReader>> _getDataReader(std::shared_ptr<TransferRecord> record,
                                                                    std::optional<QString> name);

    /// The Content-Disposition value for a record's name: "attachment;
    /// filename*=UTF-8''" + the name's UTF-8 bytes, percent-encoded except
    /// the characters a header parameter may carry as they are (letters,
    /// digits and !#$&+-.^_`|~).
    static QByteArray contentDisposition(const QString &name);

    /// Registered records (for diagnostics and tests).
    std::shared_ptr<TransferRecord> record(const QString &recordId) const { return _records.value(recordId); }
    std::shared_ptr<TransferSession> session(const QString &recordId) const { return _sessions.value(recordId); }

private:
    /// `send` and `sendApk` after the choice of the reader's name: the
    /// reader, its stream and its length, then `sendStream`.
    QCoro::Task<bool> _sendFromReader(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record,
                                      std::optional<QString> name);
    explicit WebFileServer(XWebServer &web);
    /// The record and its session, when both are registered.
    std::optional<std::pair<std::shared_ptr<TransferRecordCallback>, std::shared_ptr<TransferSession>>>
    lookup(const QString &recordId) const;
    /// A record that stopped being served before it had ended.
    struct Unserved {
        std::shared_ptr<TransferRecord> record;
        std::shared_ptr<TransferSession> session;
        /// The intercepter that saved its history row, if one did.
        std::shared_ptr<SendTransferIntercept> rows;
    };
    void claim(Owner owner);
    /// Forgets every record; those that had not ended are "cancelled", their
    /// listeners told and their responses stopped. Gives them for their rows.
    QList<Unserved> unregisterAll();
    /// Writes the cancelled rows, one record after another.
    static QCoro::Task<> writeCancelledRows(QList<Unserved> records);
    bool peerAllowed(const QHostAddress &peer) const;

    XWebServer &_web;
    QHash<QString, std::shared_ptr<TransferSession>> _sessions;
    QHash<QString, std::shared_ptr<TransferRecord>> _records;
    /// Record ids in the order they were first registered.
    QList<QString> _order;
    /// Per record id, the intercepter that saved the record's history row:
    /// the row's later writes go through it, in order with the save.
    QHash<QString, std::shared_ptr<SendTransferIntercept>> _rowWriters;
    std::shared_ptr<SendTransferIntercept> _intercepter;
    Owner _intercepterOwner = kNoOwner;
    std::optional<TransferDataReaderGenerator> _generator;
    Owner _generatorOwner = kNoOwner;
    std::optional<QHostAddress> _allowedPeer;
    Owner _peerOwner = kNoOwner;
    /// The owner whose link uses the file server now.
    Owner _user = kNoOwner;
    std::shared_ptr<HttpServer> _server;
    /// A bind under way: later starts wait for it.
    std::optional<SharedFuture<void>> _starting;
    /// Bumped by every close: a bind that finishes after one is undone.
    quint64 _generation = 0;
    /// Responses under way per record id: the last one to end clears the
    /// record's cancel actions and its cache.
    QHash<QString, int> _active;
};

/// The servlet of "/download": hands the request to its file server.
class WebFileDownloadServlet : public XWebServlet {
public:
    explicit WebFileDownloadServlet(std::weak_ptr<WebFileServer> server) : _server(std::move(server)) {}
    QCoro::Task<> service(std::shared_ptr<XWebServletRequest> request, std::shared_ptr<HttpResponse> response) override;

private:
    std::weak_ptr<WebFileServer> _server;
};
