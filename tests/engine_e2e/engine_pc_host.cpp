// A PC for phones to talk to: the connection service, the shared file server
// and discovery on the product's fixed ports, with the real controllers,
// receiver and history database. Every listener call is printed as one line
// on standard output, for a test (or a person) driving it with a phone:
//
//   READY <data folder>
//   LINK connected <phone id> | LINK ended <phone id>
//   SESSION <sid>
//   RECORD <sid> <record id> <name>
//   STARTED|COMPLETED|FAILED|CANCELED|EXISTED <sid> <record id> <state>
//   PROGRESS <record id> <completed> <total>       (first and last of a record)
//   OFFERED <sid> <record id> <name>
//   CLOSING                                      (--close-after)
//   CANCELLING <record id> | CANCEL-DONE <record id>
//   NO-LINK <command>                            (a command with no phone linked)
//   UNKNOWN <line>
//
// Commands, one a line on standard input, act on the phone linked last:
//
//   CANCEL <record id>    cancel a record this PC serves or receives (the
//                         phone hears which of the two)
//   OFFER <file>          offer one more file (the rest of the line is its path)
//
// Options: --data DIR (the receive folder is DIR/received, the history
// database DIR/pellandor.db; default a new temporary folder), --offer FILE
// (repeatable: files offered to every phone that links), --close-after MS
// (this PC ends every link that long after taking it over: the goodbye).
#include "app/base/absolute_path.h"
#include "app/common/async.h"
#include "app/database/controller/database_controller.h"
#include "app/service/transfer_connect_service.h"
#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/airdrop/discovery.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/webserver/web_file_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>

namespace {

void say(const QString &line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

// The screen's role: prints every call.
class PrintingListener : public TransferListener {
public:
    void transferSession(const std::shared_ptr<TransferSession> &s) override { say("SESSION " + s->sessionId()); }
    void transferRecord(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("RECORD " + s->sessionId() + " " + r->id() + " " + r->name());
    }
    void transferStarted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("STARTED " + s->sessionId() + " " + r->id() + " " + r->state().value());
    }
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &r, qint64 completed, qint64 total) override {
        // Only the first and the last: a big file makes thousands.
        const bool first = _progressing.insert(r->id()).second;
        if (first || completed >= total) {
            say(QStringLiteral("PROGRESS %1 %2 %3").arg(r->id()).arg(completed).arg(total));
        }
    }
    void transferCompleted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("COMPLETED " + s->sessionId() + " " + r->id() + " " + r->state().value());
    }
    void transferFailed(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("FAILED " + s->sessionId() + " " + r->id() + " " + r->state().value());
    }
    void transferCanceled(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("CANCELED " + s->sessionId() + " " + r->id() + " " + r->state().value());
    }
    void notifyExisted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        say("EXISTED " + s->sessionId() + " " + r->id() + " " + r->state().value());
    }

private:
    std::set<QString> _progressing;
};

ADUser pcUser(const QString &ip, const QString &port) {
    ADUser u;
    u.id = QStringLiteral("u.engine-pc");
    u.userName = QStringLiteral("engine-pc");
    u.ip = ip;
    u.httpPort = port;
    u.osVer = QStringLiteral("10");
    return u;
}

QCoro::Task<> offer(std::shared_ptr<AndroidTransferController> controller, QStringList files,
                    std::shared_ptr<TransferListener> listener) {
    auto list = std::make_shared<TransferRecordList>();
    for (const QString &file : files) {
        auto making = FileTransferRecord::fromPath(file, QStringLiteral("u.engine-pc"), std::nullopt, listener,
                                                   QFileInfo(file).fileName());
        std::shared_ptr<FileTransferRecord> record = co_await std::move(making);
        list->push_back(record);
    }
    auto sending = controller->send(list);
    std::shared_ptr<TransferSession> session = co_await std::move(sending);
    if (!session) {
        say("OFFER-FAILED");
        co_return;
    }
    for (const auto &record : *list) {
        say("OFFERED " + session->sessionId() + " " + record->id() + " " + record->name());
    }
}

// The phone linked last, with its listener: what the commands act on.
std::weak_ptr<AndroidTransferController> currentLink;
std::weak_ptr<TransferListener> currentListener;

QCoro::Task<> cancelRecord(std::shared_ptr<AndroidTransferController> controller, QString id) {
    say("CANCELLING " + id);
    // The controller finds the record by its id, served or received.
    TransferRecord::Init init;
    init.id = id;
    auto record = std::make_shared<FileTransferRecord>(std::move(init), FileTransferRecord::Fields{});
    auto cancelling = controller->cancel(record);
    co_await std::move(cancelling);
    say("CANCEL-DONE " + id);
}

void command(const QString &line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if ((verb != "CANCEL" && verb != "OFFER") || rest.isEmpty()) {
        if (!line.isEmpty()) {
            say("UNKNOWN " + line);
        }
        return;
    }
    auto controller = currentLink.lock();
    auto listener = currentListener.lock();
    if (!controller || !listener) {
        say("NO-LINK " + verb);
        return;
    }
    if (verb == "CANCEL") {
        detach(cancelRecord(controller, rest), QStringLiteral("engine_pc_host cancel"));
    } else {
        detach(offer(controller, {QFileInfo(rest).absoluteFilePath()}, listener),
               QStringLiteral("engine_pc_host offer"));
    }
}

// Reads the commands from standard input as they come.
void readCommands() {
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pending] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            notifier->setEnabled(false); // no more commands
            return;
        }
        pending->append(buffer, int(got));
        int end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            command(line);
        }
    });
}

QCoro::Task<> run(QString data, QStringList offers, int closeAfter) {
    co_await AbsolutePath::setup();
    co_await DatabaseController::setupWindows(data + "\\pellandor.db");
    const QString received = data + "\\received";
    const QString temporary = data + "\\temp";

    TransferConnectService::Options o;
    o.makeUser = [](QString ip, QString port) -> QCoro::Task<ADUser> { co_return pcUser(ip, port); };
    o.makeDocumentFactory = [temporary, received]() -> QCoro::Task<std::shared_ptr<DocumentFactory>> {
        co_return std::make_shared<WindowsDocumentFactory>(temporary, received);
    };
    static TransferConnectService service(std::move(o));
    service.registerHandler<AndroidTransferController>([offers, closeAfter](std::shared_ptr<AndroidTransferController> c) {
        const QString phone = c->remoteUser() ? c->remoteUser()->id : QString();
        say("LINK connected " + phone);
        std::weak_ptr<AndroidTransferController> weak = c;
        // The screen holds its listener (the engine holds it weakly).
        auto listener = std::make_shared<PrintingListener>();
        auto closing = std::make_shared<bool>(false);
        currentLink = c;
        currentListener = listener;
        // The screen's part when the phone goes: let go of the link, say
        // goodbye, and the listener takes the next phone.
        c->addConnectionStateListener([weak, phone, listener, closing](ADConnectionState state, const QString &) {
            if (state != ADConnectionState::notConnected) {
                return;
            }
            if (auto controller = weak.lock()) {
                say("LINK ended " + phone);
                if (auto *connection = service.serverConnection()) {
                    connection->release(controller);
                }
                if (!*closing) {
                    *closing = true;
                    detach(controller->close(), QStringLiteral("engine_pc_host close"));
                }
            }
        });
        c->listen(listener);
        if (!offers.isEmpty()) {
            detach(offer(c, offers, listener), QStringLiteral("engine_pc_host offer"));
        }
        if (closeAfter >= 0) {
            // The screen's disconnect: this PC ends the link.
            // Its close ends the link, and the state listener above then
            // lets go of it.
            QTimer::singleShot(closeAfter, [weak, closing] {
                auto controller = weak.lock();
                if (controller && !*closing) {
                    *closing = true;
                    say("CLOSING");
                    detach(controller->close(), QStringLiteral("engine_pc_host close"));
                }
            });
        }
    });
    co_await service.start();

    static Discovery discovery;
    co_await discovery.startService([](QString local, QString asker) -> QCoro::Task<UserPresenceMessage> {
        ADUser::PresenceOptions options;
        options.to = asker;
        const QString port = QString::number(WebFileServer::shared().port());
        co_return pcUser(local, port).presenceMessage(port, options);
    });
    readCommands();
    say("READY " + data);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"data", "folder of the receive folder and the history database", "DIR"});
    parser.addOption({"close-after", "end every link this many milliseconds after it is taken over", "MS"});
    parser.addOption({"offer", "a file offered to every phone that links (repeatable)", "FILE"});
    parser.process(app);
    std::unique_ptr<QTemporaryDir> temporary;
    QString data = parser.value("data");
    if (data.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        data = temporary->path();
    }
    QDir().mkpath(data);
    QStringList offers;
    for (const QString &file : parser.values("offer")) {
        offers << QFileInfo(file).absoluteFilePath();
    }
    QString dataWindows = QFileInfo(data).absoluteFilePath();
    detach(run(dataWindows, offers, parser.isSet("close-after") ? parser.value("close-after").toInt() : -1), QStringLiteral("engine_pc_host"));
    return app.exec();
}
