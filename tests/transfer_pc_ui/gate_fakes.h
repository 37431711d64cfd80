// Stand-ins for the transfer screen's two neighbours: the link's controller
// (answers like the real one: a send makes a session and reports it back)
// and the main window as agent (records every call).
#pragma once

#include "app/common/async.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/uuid.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_link.h"

#include <QList>

#include <nlohmann/json.hpp>

struct RecordedEvent {
    QString name;
    nlohmann::ordered_json parameters;
};

class FakeGateLink : public TransferGateLink {
public:
    std::weak_ptr<TransferListener> listener;
    int listenCalls = 0;
    QList<TransferRecordList> sent;
    QList<std::shared_ptr<TransferRecord>> cancelled;
    int closeCalls = 0;
    std::vector<ConnectionListener> connectionListeners;
    QString receiveFolder = QStringLiteral("/tmp/receive");
    ADUser local;
    std::optional<ADUser> phone;

    void listen(std::shared_ptr<TransferListener> l) override {
        listener = l;
        ++listenCalls;
    }
    QCoro::Task<std::shared_ptr<TransferSession>> send(TransferRecordList records) override {
        sent.append(records);
        auto session = std::make_shared<AndroidTransferSession>(QStringLiteral("S-%1").arg(sent.size()),
                                                                TransferType::send,
                                                                std::make_shared<TransferRecordList>(records));
        if (auto l = listener.lock()) {
            l->transferSession(session);
            for (const auto &r : records) {
                l->transferRecord(session, r);
            }
        }
        co_return session;
    }
    QCoro::Task<> cancel(std::shared_ptr<TransferRecord> record) override {
        cancelled.append(record);
        co_return;
    }
    /// When set, close() waits for it (a goodbye still under way).
    std::optional<SharedFuture<void>> closeGate;
    bool closeFinished = false;
    QCoro::Task<> close() override {
        ++closeCalls;
        if (closeGate) {
            co_await *closeGate;
        }
        // Touches the link after the wait: it must still be alive.
        closeFinished = true;
    }
    void addConnectionListener(ConnectionListener l) override { connectionListeners.push_back(std::move(l)); }
    QCoro::Task<QString> validFileDirPath() override {
        const QString folder = receiveFolder;
        co_return folder;
    }
    const ADUser &localUser() const override { return local; }
    std::optional<ADUser> peer() const override { return phone; }

    void drop() {
        for (auto &l : connectionListeners) {
            l(ADConnectionState::notConnected, QStringLiteral("PHONE"));
        }
    }
};

class FakeGateAgent : public GateExternalAgent {
public:
    double width = 698;
    QList<RecordedEvent> events;
    QList<ADConnectionState> connectionChanges;
    int reconnects = 0;
    QStringList openedFiles;
    QStringList openedDirs;
    QList<std::optional<QString>> selectStarts;
    QList<QStringList> selectAnswers;

    double windowWidth() override { return width; }
    void event(const QString &name, const nlohmann::ordered_json &parameters) override {
        events.append({name, parameters});
    }
    void onConnectionChanged(ADConnectionState state) override { connectionChanges.append(state); }
    void reconnect() override { ++reconnects; }
    QCoro::Task<> openFile(QString path) override {
        openedFiles.append(path);
        co_return;
    }
    QCoro::Task<> openDir(QString path) override {
        openedDirs.append(path);
        co_return;
    }
    QCoro::Task<QStringList> selectFiles(std::optional<QString> folder) override {
        selectStarts.append(folder);
        const QStringList answer = selectAnswers.isEmpty() ? QStringList() : selectAnswers.takeFirst();
        co_return answer;
    }
    QCoro::Task<QString> getBorviId() override {
        const QString id = QStringLiteral("PC-DEVICE");
        co_return id;
    }

    QStringList eventNames() const {
        QStringList names;
        for (const auto &e : events) {
            names.append(e.name);
        }
        return names;
    }
};

namespace gatefake {

/// A received or sent record as the engine makes it: a plain file record.
inline std::shared_ptr<FileTransferRecord> file(const QString &name, qint64 length,
                                                MediaType fileType = MediaType::file,
                                                MediaType type = MediaType::file,
                                                const QString &source = QString()) {
    TransferRecord::Init init;
    init.name = name;
    init.length = length;
    init.type = type;
    init.metadataid = source.isEmpty() ? QStringLiteral("C:\\Users\\me\\") + name : source;
    FileTransferRecord::Fields fields;
    fields.rawExt = name.section(QLatin1Char('.'), -1);
    fields.fileType = fileType;
    fields.time = QDateTime::fromMSecsSinceEpoch(1700000000000);
    fields.modified = fields.time;
    return std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
}

inline std::shared_ptr<FileTransferRecord> photo(const QString &name, qint64 length = 2048,
                                                 const QString &source = QString()) {
    return file(name, length, MediaType::photo, MediaType::photo, source);
}

inline std::shared_ptr<CollectionTransferRecord> folder(const QString &name, MediaType type, qint64 items) {
    TransferRecord::Init init;
    init.name = name;
    init.length = 4096;
    init.type = type;
    ContentCollectionChild child;
    child.type = type;
    child.name = name;
    child.itemCount = items;
    init.child = child;
    return std::make_shared<CollectionTransferRecord>(std::move(init), nullptr,
                                                      QDateTime::fromMSecsSinceEpoch(1700000001000));
}

inline std::shared_ptr<AndroidTransferSession> session(const QString &id, const TransferType &type,
                                                       TransferRecordList records = {}) {
    return std::make_shared<AndroidTransferSession>(id, type, std::make_shared<TransferRecordList>(std::move(records)));
}

} // namespace gatefake
