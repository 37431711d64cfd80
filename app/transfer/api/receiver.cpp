#include "app/transfer/api/receiver.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/record_names.h"
#include "app/transfer/api/transfer_error.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFuture>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

bool isCancelled(const TransferRecord &record) {
    return record.state() == TransferState::cancelled;
}

/// How many bytes the phone may still send for one record: what it
/// announced. Shared by the entries of a folder.
struct Allowance {
    qint64 limit = 0;
    qint64 admitted = 0;
    bool exceeded = false;
};

/// The phone sent more than it announced.
class OverLengthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A sink that takes no more than the record's announced length: the first
/// chunk beyond it ends the sink with a failure instead of being written, so
/// the pull fails and nothing beyond the announcement reaches the disk.
class AnnouncedLengthSink : public ByteSink {
public:
    AnnouncedLengthSink(std::shared_ptr<ByteSink> inner, std::shared_ptr<Allowance> allowance)
        : _inner(std::move(inner)), _allowance(std::move(allowance)) {}

    void add(QByteArray chunk) override {
        if (_allowance->exceeded) {
            return;
        }
        if (chunk.size() > _allowance->limit - _allowance->admitted) {
            _allowance->exceeded = true;
            _inner->addError(std::make_exception_ptr(
                OverLengthError("the phone sent more than the " + std::to_string(_allowance->limit) +
                                " bytes it announced")));
            return;
        }
        _allowance->admitted += chunk.size();
        _inner->add(std::move(chunk));
    }
    void addError(std::exception_ptr error) override { _inner->addError(std::move(error)); }
    QCoro::Task<> flush() override { return _inner->flush(); }
    QCoro::Task<> close() override { return _inner->close(); }
    QCoro::Task<> done() override { return _inner->done(); }

private:
    std::shared_ptr<ByteSink> _inner;
    std::shared_ptr<Allowance> _allowance;
};

} // namespace

/// One download task's worth: a single item or one entry of a folder.
struct Receiver::ItemPull {
    std::shared_ptr<TransferDataWriter> writer;
    std::shared_ptr<Allowance> allowance;
    std::optional<DownloadTask> task;
    qint64 received = 0;
    /// `completed` has come: the completion decides what becomes of the file.
    bool completing = false;
    bool discarded = false;
};

/// The bookkeeping of one folder (or app in parts) being pulled.
struct Receiver::FolderPull {
    RecordPtr record;
    std::shared_ptr<StoredFile> stored;
    ResultCallback result;
    QString path;
    /// Entries not finished yet, told apart by their task.
    std::vector<std::shared_ptr<TransferRecordTask>> pending;
    qint64 received = 0;
    bool allGood = true;
    bool started = false;
    bool concluded = false;
    std::shared_ptr<Allowance> allowance;
    std::unique_ptr<Downloader> downloader;
};

namespace {

using ItemPullPtr = std::shared_ptr<Receiver::ItemPull>;

QCoro::Task<> discardTemp(ItemPullPtr pull) {
    if (pull->discarded || !pull->writer) {
        co_return;
    }
    pull->discarded = true;
    std::shared_ptr<TransferDataWriter> writer = pull->writer;
    try {
        co_await writer->discard();
    } catch (...) {
        qWarning().noquote() << "Receiver: the temporary data could not be removed:"
                             << describe(std::current_exception());
    }
}

/// A record's cancel action for one download task: the task stops (a
/// queued one never starts), then its temporary data goes, unless a
/// completion already holds it.
QCoro::Task<> cancelPull(ItemPullPtr pull) {
    if (pull->task) {
        DownloadTask task = *pull->task;
        co_await task.cancel();
    }
    if (!pull->completing) {
        co_await discardTemp(pull);
    }
}

QCoro::Task<std::shared_ptr<ByteSink>> openSink(ItemPullPtr pull) {
    if (!pull->writer) {
        co_return std::shared_ptr<ByteSink>();
    }
    std::shared_ptr<ByteSink> sink = pull->writer->openWrite();
    if (!sink) {
        co_return std::shared_ptr<ByteSink>();
    }
    co_return std::make_shared<AnnouncedLengthSink>(std::move(sink), pull->allowance);
}

} // namespace

ReceiverPeer ReceiverPeer::of(const ADUser &user, const QHostAddress &linkPeer) {
    return ReceiverPeer{linkPeer, user.ip, user.httpPort};
}

std::optional<QString> Receiver::authorityOf(const Peer &peer) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(peer.httpPort).hasMatch()) {
        return std::nullopt;
    }
    const int port = peer.httpPort.toInt();
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    QHostAddress address = peer.address;
    if (address.isNull()) {
        return std::nullopt;
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        address = QHostAddress(v4);
    }
    QString host;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        address.setScopeId(QString());
        host = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    } else {
        host = address.toString();
    }
    return host + QLatin1Char(':') + QString::number(port);
}

std::shared_ptr<Receiver> Receiver::create(bool allowApk, Peer peer, TransferConfig config,
                                           TransferDataWriterGenerator dataWriterGenerator,
                                           std::shared_ptr<TransferListener> listener, QString peerName,
                                           Options options) {
    return std::make_shared<Receiver>(allowApk, std::move(peer), std::move(config), std::move(dataWriterGenerator),
                                      std::move(listener), std::move(peerName), std::move(options));
}

Receiver::Receiver(bool allowApk, Peer peer, TransferConfig config, TransferDataWriterGenerator dataWriterGenerator,
                   std::shared_ptr<TransferListener> listener, QString peerName, Options options)
    : _intercepter(std::move(options.intercepter)),
      _authority(authorityOf(peer)),
      _peerName(std::move(peerName)),
      _dataWriterGenerator(std::move(dataWriterGenerator)),
      _config(std::move(config)),
      _maxConcurrentCount(options.maxConcurrentCount),
      _downloader(options.maxConcurrentCount),
      _allowApk(allowApk),
      _listener(std::move(listener)),
      _inactivityTimeout(options.inactivityTimeout) {
    if (!_authority) {
        qWarning().noquote() << "Receiver: the phone announced no usable HTTP port (" + peer.httpPort +
                                    "); its items will fail";
    } else if (!peer.announcedIp.isEmpty()) {
        bool same = false;
        for (const QString &part : peer.announcedIp.split(QLatin1Char('#'))) {
            if (QHostAddress(part.trimmed()).isEqual(peer.address, QHostAddress::TolerantConversion)) {
                same = true;
            }
        }
        if (!same) {
            qInfo().noquote() << "Receiver: the phone announced " + peer.announcedIp +
                                     "; pulling from the link's peer " + *_authority;
        }
    }
}

std::vector<std::shared_ptr<TransferSession>> Receiver::sessions() const {
    std::vector<std::shared_ptr<TransferSession>> out;
    for (const auto &entry : _sessions) {
        out.push_back(entry.second);
    }
    return out;
}

std::shared_ptr<TransferSession> Receiver::session(const QString &sessionId) const {
    for (const auto &entry : _sessions) {
        if (entry.first == sessionId) {
            return entry.second;
        }
    }
    return nullptr;
}

// --- announcements ----------------------------------------------------------

void Receiver::receiveSession(std::shared_ptr<TransferSession> session) {
    if (!session) {
        return;
    }
    bool replaced = false;
    for (auto &entry : _sessions) {
        if (entry.first == session->sessionId()) {
            entry.second = session;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        _sessions.emplace_back(session->sessionId(), session);
    }
    if (auto listener = _listener.lock()) {
        listener->transferSession(session);
    }
}

bool Receiver::isUnSupportedFile(const ContentItem &item) const {
    if (_allowApk) {
        return false;
    }
    if (item.type == MediaType::app) {
        return true;
    }
    QString ext = item.rawfileExt;
    while (ext.startsWith(QLatin1Char('.'))) {
        ext.remove(0, 1);
    }
    if (ext.isEmpty()) {
        const QString name = item.rawfilename.isEmpty() ? item.name : item.rawfilename;
        ext = RecordNames::extensionWithoutDot(name);
    }
    return ext.compare(QLatin1String("apk"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<> Receiver::receiveContentItems(TransferController *controller, ContentItemsMessage message) {
    auto self = shared_from_this();
    for (const ContentItem &item : message.message()) {
        if (isUnSupportedFile(item)) {
            continue;
        }
        std::shared_ptr<TransferSession> session = this->session(item.sid);
        if (!session) {
            session = std::make_shared<AndroidTransferSession>(item.sid, TransferType::receive);
            _sessions.emplace_back(item.sid, session);
        }
        std::optional<QString> folder;
        std::optional<QString> failure;
        try {
            std::shared_ptr<DocumentFactory> factory = _config.documentFactory;
            if (!factory) {
                throw std::runtime_error("no document factory");
            }
            folder = co_await factory->validFileDirPath();
        } catch (...) {
            failure = QStringLiteral("no receive folder: ") + describe(std::current_exception());
        }
        RecordPtr record = AssetTransferRecord::genetateRecord(item, _listener.lock(), folder);
        detach(registerRecord(session, record, failure), QStringLiteral("Receiver record"));
    }
    Q_UNUSED(controller);
}

std::shared_ptr<CollectionTransferRecord> Receiver::buildCollectionRecord(const ContentNotifyMessage &message,
                                                                          const ContentCollectionRecord &entry) const {
    TransferRecord::Init init;
    init.id = entry.recordId;
    init.host = message.basic().from.value_or(QString());
    init.metadataid = entry.collection.id;
    init.length = entry.collection.size;
    init.name = entry.collection.name;
    init.type = entry.collection.type;
    init.child = entry.collection;
    return std::make_shared<CollectionTransferRecord>(std::move(init), _listener.lock(), entry.timestamp);
}

void Receiver::receiveContentNotify(TransferController *controller, const ContentNotifyMessage &message) {
    for (const ContentCollectionRecord &entry : message.collection().records) {
        std::shared_ptr<TransferSession> session = this->session(entry.sid);
        if (!session) {
            continue;
        }
        detach(receiveRecord(controller, session, buildCollectionRecord(message, entry)),
               QStringLiteral("Receiver folder"));
    }
}

QCoro::Task<> Receiver::receiveRecord(TransferController *controller, std::shared_ptr<TransferSession> session,
                                      std::shared_ptr<TransferRecordCallback> record) {
    Q_UNUSED(controller);
    co_await registerRecord(std::move(session), std::move(record), std::nullopt);
}

namespace {
/// Lets the next record go on once this one's pull is queued, however this
/// one's steps end.
struct TurnDone {
    Promise<void> promise;
    ~TurnDone() { promise.setValue(); }
};
} // namespace

QCoro::Task<> Receiver::registerRecord(std::shared_ptr<TransferSession> session, RecordPtr record,
                                       std::optional<QString> earlyFailure) {
    auto self = shared_from_this();
    session->records().push_back(record);
    // Rows are written side by side, but records are told and their pulls
    // queued in the order they were announced.
    const SharedFuture<void> before = _queueTail;
    TurnDone turn;
    _queueTail = turn.promise.future();
    if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
        const QString sessionId = session->sessionId();
        const QString peerName = _peerName;
        auto hook = [intercepter, record, sessionId, peerName] {
            return intercepter->transferSaveDb(record, sessionId, peerName);
        };
        co_await history(QStringLiteral("save"), hook);
    }
    if (before.isValid()) {
        co_await before;
    }
    if (isCancelled(*record)) {
        // Cancelled while its row was written: nothing more of it is told.
        co_return;
    }
    qInfo().noquote() << QStringLiteral("RECORD: ") + record->metadataid();
    if (auto listener = _listener.lock()) {
        listener->transferRecord(session, record);
    }
    std::shared_ptr<StoredFile> stored = record->asStoredFile(session);
    _storedFiles.push_back(stored);
    ResultCallback nothing = [](bool) {};
    if (earlyFailure) {
        co_await failRecord(record, stored, nothing, DownloadErrorName::openWrite, std::nullopt, *earlyFailure);
        co_return;
    }
    if (record->isCollection()) {
        // A folder queues its entries on its own queue; the records after it
        // need not wait for that.
        detach(downloadCollection(record, stored, nothing), QStringLiteral("Receiver folder pull"));
    } else {
        // Completes once the pull is queued.
        co_await download(record, stored, nothing);
    }
}

QCoro::Task<QString> Receiver::createLocalPath(std::optional<QString> documentPath, QString fileName) {
    std::shared_ptr<DocumentFactory> factory = _config.documentFactory;
    if (!factory) {
        throw std::runtime_error("no document factory");
    }
    const QString path = co_await factory->getFilePath(fileName, documentPath);
    co_return path;
}

QCoro::Task<> Receiver::history(QString step, std::function<QCoro::Task<>()> hook) {
    try {
        co_await hook();
    } catch (...) {
        qWarning().noquote() << "Receiver: the history row (" + step + ") failed:" << describe(std::current_exception());
    }
}

void Receiver::dropStoredFile(const std::shared_ptr<StoredFile> &stored) {
    auto it = std::find(_storedFiles.begin(), _storedFiles.end(), stored);
    if (it != _storedFiles.end()) {
        _storedFiles.erase(it);
    }
}

void Receiver::removeStoredFileOf(const TransferRecord &record) {
    // By the record itself rather than by content identity: two records of
    // the same item pulled at once each keep their own stored file, and a
    // folder's (whose identity is empty) is found too.
    auto it = std::find_if(_storedFiles.begin(), _storedFiles.end(), [&](const std::shared_ptr<StoredFile> &f) {
        return std::any_of(f->notifiers().begin(), f->notifiers().end(),
                           [&](const StoredFile::Notifier &n) { return n.record.get() == &record; });
    });
    if (it != _storedFiles.end()) {
        _storedFiles.erase(it);
    }
}

QCoro::Task<> Receiver::failRecord(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                                   QString name, std::optional<QString> code, QString message) {
    auto self = shared_from_this();
    if (isCancelled(*record)) {
        co_return;
    }
    TransferErrorStatistics::event(TransferError(name, message, code));
    record->setError(name, message);
    record->setState(TransferState::failure);
    if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
        auto hook = [intercepter, record] { return intercepter->transferDidFailure(record); };
        co_await history(QStringLiteral("failure"), hook);
    }
    stored->transferFailed();
    dropStoredFile(stored);
    if (result) {
        result(false);
    }
}

// --- one item -----------------------------------------------------------------

QCoro::Task<QUrl> Receiver::itemAddress(RecordPtr record, QString address) {
    auto self = shared_from_this();
    if (!isCancelled(*record)) {
        record->setState(TransferState::transfering);
        if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
            auto hook = [intercepter, record] { return intercepter->transferWillStart(record); };
            co_await history(QStringLiteral("start"), hook);
        }
    }
    co_return QUrl(address);
}

QCoro::Task<> Receiver::download(std::shared_ptr<TransferRecordCallback> record,
                                 std::shared_ptr<StoredFile> storedFile, ResultCallback result) {
    auto self = shared_from_this();
    const auto tasks = record->tasklist();
    if (tasks.empty()) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::request, std::nullopt,
                            QStringLiteral("nothing to download"));
        co_return;
    }
    if (!_authority) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::request, std::nullopt,
                            QStringLiteral("the phone announced no usable HTTP port"));
        co_return;
    }
    std::shared_ptr<TransferRecordTask> task = tasks.front();
    QString address;
    std::optional<QString> failure;
    try {
        address = co_await task->uri(*_authority, 0);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (failure) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::request, std::nullopt, *failure);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("ADD DOWNLOAD: ") + address;
    const QString fileName = RecordNames::baseName(record->fullName());

    auto pull = std::make_shared<ItemPull>();
    pull->allowance = std::make_shared<Allowance>();
    pull->allowance->limit = record->length();
    try {
        TransferDataWriterGenerator generator = _dataWriterGenerator;
        if (!generator) {
            throw std::runtime_error("no writer maker");
        }
        pull->writer = co_await generator(record, nullptr);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (failure) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::openWrite, std::nullopt, *failure);
        co_return;
    }
    if (isCancelled(*record)) {
        // Cancelled while its writer was being made: it is never queued.
        co_await discardTemp(pull);
        co_return;
    }

    DownloadTask::Callbacks callbacks;
    callbacks.started = [address, storedFile] {
        qInfo().noquote() << QStringLiteral("DOWNLOAD: ") + address;
        storedFile->transferStarted();
    };
    callbacks.createSink = [pull] { return openSink(pull); };
    callbacks.progress = [pull, storedFile](qint64 length, qint64) {
        if (pull->allowance->exceeded) {
            return;
        }
        pull->received += length;
        storedFile->transferProgressChanged(pull->received);
    };
    callbacks.completed = [self, record, storedFile, result, pull, fileName] {
        detach(self->completeItem(record, storedFile, result, pull, fileName), QStringLiteral("Receiver completion"));
    };
    callbacks.failed = [self, record, storedFile, result, pull](const QString &name, const std::optional<QString> &code,
                                                                const QString &message) {
        detach(self->failItem(record, storedFile, result, pull, name, code, message),
               QStringLiteral("Receiver failure"));
    };
    DownloadTask::Options options;
    options.followRedirects = false;
    options.inactivityTimeout = _inactivityTimeout;
    DownloadUriProvider uri = [self, record, address] { return self->itemAddress(record, address); };
    pull->task = _downloader.add(std::move(uri), std::move(callbacks), options);
    record->addCancelAction([pull] { detach(cancelPull(pull), QStringLiteral("Receiver cancel")); });
}

QCoro::Task<> Receiver::completeItem(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                                     std::shared_ptr<ItemPull> pull, QString fileName) {
    auto self = shared_from_this();
    pull->completing = true;
    if (isCancelled(*record)) {
        co_await discardTemp(pull);
        co_return;
    }
    std::optional<QString> moved;
    try {
        const QString path = co_await createLocalPath(record->documentPath(), fileName);
        if (isCancelled(*record)) {
            // Cancelled while the name was chosen: the item is not kept.
            if (auto factory = _config.documentFactory) {
                factory->release(path);
            }
            co_await discardTemp(pull);
            co_return;
        }
        std::shared_ptr<TransferDataWriter> writer = pull->writer;
        moved = co_await writer->move(path);
    } catch (...) {
        TransferErrorStatistics::event(TransferError::receiveMoveFile(describe(std::current_exception())));
        moved.reset();
    }
    if (!moved) {
        co_await discardTemp(pull);
        if (isCancelled(*record)) {
            co_return;
        }
        record->setState(TransferState::failure);
        if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
            auto hook = [intercepter, record] { return intercepter->transferDidFailure(record); };
            co_await history(QStringLiteral("failure"), hook);
        }
        stored->transferFailed();
        dropStoredFile(stored);
        if (result) {
            result(false);
        }
        co_return;
    }
    if (isCancelled(*record)) {
        // Cancelled while the item was being moved: the file is complete and
        // stays, the record stays cancelled.
        dropStoredFile(stored);
        co_return;
    }
    record->setPath(*moved);
    record->setState(TransferState::finished);
    if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
        const QString path = *moved;
        const TransferConfig config = _config;
        auto hook = [intercepter, record, path, config] { return intercepter->transferDidFinish(record, path, config); };
        co_await history(QStringLiteral("finish"), hook);
    }
    stored->transferCompleted();
    dropStoredFile(stored);
    if (result) {
        result(true);
    }
}

QCoro::Task<> Receiver::failItem(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                                 std::shared_ptr<ItemPull> pull, QString name, std::optional<QString> code,
                                 QString message) {
    auto self = shared_from_this();
    if (pull->allowance->exceeded) {
        name = DownloadErrorName::stream;
        code.reset();
        message = QStringLiteral("the phone sent more than the %1 bytes it announced").arg(pull->allowance->limit);
    }
    co_await discardTemp(pull);
    co_await failRecord(record, stored, result, name, code, message);
}

// --- a folder -----------------------------------------------------------------

QCoro::Task<QUrl> Receiver::entryAddress(std::shared_ptr<FolderPull> folder, std::shared_ptr<TransferRecordTask> task) {
    auto self = shared_from_this();
    const RecordPtr record = folder->record;
    if (!isCancelled(*record)) {
        record->setState(TransferState::transfering);
        if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
            auto hook = [intercepter, record] { return intercepter->transferWillStart(record); };
            co_await history(QStringLiteral("start"), hook);
        }
    }
    const QString address = co_await task->uri(_authority.value_or(QString()), folder->received);
    co_return QUrl(address);
}

QCoro::Task<> Receiver::downloadCollection(std::shared_ptr<TransferRecordCallback> record,
                                           std::shared_ptr<StoredFile> storedFile, ResultCallback result) {
    auto self = shared_from_this();
    if (!_authority) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::request, std::nullopt,
                            QStringLiteral("the phone announced no usable HTTP port"));
        co_return;
    }
    QString path;
    std::optional<QString> failure;
    try {
        path = co_await createLocalPath(record->documentPath(), RecordNames::baseName(record->fullName()));
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (failure) {
        co_await failRecord(record, storedFile, result, DownloadErrorName::openWrite, std::nullopt, *failure);
        co_return;
    }
    if (isCancelled(*record)) {
        if (auto factory = _config.documentFactory) {
            factory->release(path);
        }
        co_return;
    }
    record->setPath(path);

    auto folder = std::make_shared<FolderPull>();
    folder->record = record;
    folder->stored = storedFile;
    folder->result = result;
    folder->path = path;
    folder->allowance = std::make_shared<Allowance>();
    folder->allowance->limit = record->length();
    folder->downloader = std::make_unique<Downloader>(1);
    const auto tasks = record->tasklist();
    folder->pending = tasks;
    {
        std::weak_ptr<DocumentFactory> factory = _config.documentFactory;
        record->addCancelAction([factory, path] {
            if (auto f = factory.lock()) {
                f->release(path);
            }
        });
    }
    if (tasks.empty()) {
        co_await concludeFolder(folder);
        co_return;
    }

    DownloadTask::Options options;
    options.followRedirects = false;
    options.inactivityTimeout = _inactivityTimeout;
    for (const std::shared_ptr<TransferRecordTask> &task : tasks) {
        if (isCancelled(*record)) {
            break;
        }
        auto entry = std::make_shared<ItemPull>();
        entry->allowance = folder->allowance;
        bool made = true;
        try {
            TransferDataWriterGenerator generator = _dataWriterGenerator;
            if (!generator) {
                throw std::runtime_error("no writer maker");
            }
            entry->writer = co_await generator(record, task);
        } catch (...) {
            qWarning().noquote() << "Receiver: no writer for the entry " + task->path() + ":"
                                 << describe(std::current_exception());
            made = false;
        }
        if (isCancelled(*record)) {
            co_await discardTemp(entry);
            break;
        }
        if (!made) {
            co_await finishEntry(folder, task, false);
            continue;
        }
        DownloadTask::Callbacks callbacks;
        callbacks.started = [folder] {
            if (!folder->started) {
                folder->started = true;
                folder->stored->transferStarted();
            }
        };
        callbacks.createSink = [entry] { return openSink(entry); };
        callbacks.progress = [folder, entry](qint64 length, qint64) {
            if (entry->allowance->exceeded) {
                return;
            }
            folder->received += length;
            folder->stored->transferProgressChanged(folder->received);
        };
        callbacks.completed = [self, folder, entry, task] {
            detach(self->completeEntry(folder, entry, task), QStringLiteral("Receiver entry"));
        };
        callbacks.failed = [self, folder, entry, task](const QString &, const std::optional<QString> &,
                                                       const QString &) {
            detach(self->failEntry(folder, entry, task), QStringLiteral("Receiver entry"));
        };
        DownloadUriProvider uri = [self, folder, task] { return self->entryAddress(folder, task); };
        entry->task = folder->downloader->add(std::move(uri), std::move(callbacks), options);
        record->addCancelAction([entry] { detach(cancelPull(entry), QStringLiteral("Receiver cancel")); });
    }
}

QCoro::Task<> Receiver::completeEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<ItemPull> entry,
                                      std::shared_ptr<TransferRecordTask> task) {
    auto self = shared_from_this();
    entry->completing = true;
    if (isCancelled(*folder->record)) {
        co_await discardTemp(entry);
        co_return;
    }
    std::optional<QString> moved;
    try {
        std::shared_ptr<TransferDataWriter> writer = entry->writer;
        moved = co_await writer->move(folder->path + task->path());
    } catch (...) {
        TransferErrorStatistics::event(TransferError::receiveMoveFile(describe(std::current_exception())));
    }
    if (!moved) {
        co_await discardTemp(entry);
    }
    co_await finishEntry(folder, task, moved.has_value());
}

QCoro::Task<> Receiver::failEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<ItemPull> entry,
                                  std::shared_ptr<TransferRecordTask> task) {
    auto self = shared_from_this();
    co_await discardTemp(entry);
    co_await finishEntry(folder, task, false);
}

QCoro::Task<> Receiver::finishEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<TransferRecordTask> task,
                                    bool good) {
    if (!good) {
        folder->allGood = false;
    }
    auto it = std::find(folder->pending.begin(), folder->pending.end(), task);
    if (it != folder->pending.end()) {
        folder->pending.erase(it);
    }
    if (!folder->pending.empty() || folder->concluded) {
        co_return;
    }
    co_await concludeFolder(folder);
}

QCoro::Task<> Receiver::concludeFolder(std::shared_ptr<FolderPull> folder) {
    auto self = shared_from_this();
    if (folder->concluded) {
        co_return;
    }
    folder->concluded = true;
    const RecordPtr record = folder->record;
    if (isCancelled(*record)) {
        dropStoredFile(folder->stored);
        co_return;
    }
    const auto collection = std::dynamic_pointer_cast<CollectionTransferRecord>(record);
    if (folder->allGood && !folder->path.isEmpty() && collection) {
        // A folder whose entries were all moved exists already; one without
        // entries is made here, so it is there, empty, like on the phone,
        // and so are its empty sub-folders, which no entry makes. An app in
        // parts is no folder: its parts went where its writers put them
        // (into a backup's archive, say), so nothing is made for it.
        QStringList targets{StringPathExtension::nativePath(folder->path)};
        for (const QString &empty : collection->emptyFolders()) {
            targets << StringPathExtension::nativePath(folder->path + empty);
        }
        auto job = [targets] {
            bool made = true;
            for (const QString &target : targets) {
                made = QDir().mkpath(target) && made;
            }
            return made;
        };
        QFuture<bool> future = QtConcurrent::run(job);
        const bool made = co_await future;
        if (!made) {
            qWarning().noquote() << "Receiver: the folder could not be made: " + folder->path;
            folder->allGood = false;
        }
    }
    if (auto factory = _config.documentFactory) {
        factory->release(folder->path);
    }
    if (isCancelled(*record)) {
        dropStoredFile(folder->stored);
        co_return;
    }
    if (folder->allGood) {
        record->setState(TransferState::finished);
        if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
            const QString path = folder->path;
            const TransferConfig config = _config;
            auto hook = [intercepter, record, path, config] {
                return intercepter->transferDidFinish(record, path, config);
            };
            co_await history(QStringLiteral("finish"), hook);
        }
        folder->stored->transferCompleted();
        if (folder->result) {
            folder->result(true);
        }
    } else {
        TransferErrorStatistics::event(TransferError::receiveCollection());
        record->setState(TransferState::failure);
        if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
            auto hook = [intercepter, record] { return intercepter->transferDidFailure(record); };
            co_await history(QStringLiteral("failure"), hook);
        }
        folder->stored->transferFailed();
        if (folder->result) {
            folder->result(false);
        }
    }
    dropStoredFile(folder->stored);
}

// --- cancel -------------------------------------------------------------------

void Receiver::cancelOne(const std::shared_ptr<TransferSession> &session, const RecordPtr &record) {
    record->cancel();
    removeStoredFileOf(*record);
    if (std::shared_ptr<ReceiveTransferIntercept> intercepter = _intercepter) {
        detach(intercepter->transferWillCancelled(record), QStringLiteral("Receiver cancel row"));
    }
    record->transferCanceled(session);
}

bool Receiver::cancel(const QString &recordId) {
    for (const auto &entry : _sessions) {
        const std::shared_ptr<TransferSession> session = entry.second;
        for (const std::shared_ptr<TransferRecord> &candidate : session->records()) {
            if (candidate->id() != recordId) {
                continue;
            }
            auto record = std::dynamic_pointer_cast<TransferRecordCallback>(candidate);
            if (candidate->markCancelled() == CancelOutcome::alreadyEnded || !record) {
                return true;
            }
            cancelOne(session, record);
            return true;
        }
    }
    return false;
}

QStringList Receiver::cancelSession(const QString &sessionId) {
    QStringList ids;
    auto at = std::find_if(_sessions.begin(), _sessions.end(), [&](const auto &e) { return e.first == sessionId; });
    if (at == _sessions.end()) {
        return ids;
    }
    const std::shared_ptr<TransferSession> session = at->second;
    _sessions.erase(at);
    // A copy: a listener told of a cancel may touch the session.
    const TransferRecordList records = session->records();
    for (const std::shared_ptr<TransferRecord> &candidate : records) {
        ids << candidate->id();
        auto record = std::dynamic_pointer_cast<TransferRecordCallback>(candidate);
        if (candidate->isEnded() || !record) {
            // Finished and failed records stay as they are; a cancelled one
            // is not told twice.
            removeStoredFileOf(*candidate);
            continue;
        }
        candidate->setState(TransferState::cancelled);
        cancelOne(session, record);
    }
    return ids;
}
