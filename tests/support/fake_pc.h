// Scripts the facts about the PC that the product's service requests carry:
// system version, country, screen, version, channels, the registry (for the
// device identifier) and the local application data folder.
#pragma once

#include "fake_host_transport.h"

#include <QCborArray>
#include <QHash>
#include <QString>

#include <memory>

struct FakePcFacts {
    QString osVersion = QStringLiteral("10.0.19045");
    QString nation = QStringLiteral("DE");
    qint64 screenWidth = 1920;
    qint64 screenHeight = 1080;
    QString appVersion = QStringLiteral("3.0.12.7");
    QString releaseChannel = QStringLiteral("stable");
    QString promotionChannel = QStringLiteral("web");
    /// The local application data folder as the host gives it (a path of
    /// this machine is fine: the product turns "\" into "/").
    QString localAppData;
};

/// Installs the answers on the fake host; registry values live in `registry`.
inline void scriptPc(FakeHostTransport &host, const FakePcFacts &facts,
                     std::shared_ptr<QHash<QString, QCborValue>> registry =
                         std::make_shared<QHash<QString, QCborValue>>()) {
    host.reply(QStringLiteral("osVersion"), FakeReply::of(facts.osVersion));
    host.reply(QStringLiteral("nation"), FakeReply::of(facts.nation));
    host.reply(QStringLiteral("screenWidth"), FakeReply::of(facts.screenWidth));
    host.reply(QStringLiteral("screenHeight"), FakeReply::of(facts.screenHeight));
    host.reply(QStringLiteral("appVersion"), FakeReply::of(facts.appVersion));
    host.reply(QStringLiteral("releaseChannel"), FakeReply::of(facts.releaseChannel));
    host.reply(QStringLiteral("promotionChannel"), FakeReply::of(facts.promotionChannel));
    host.respond(QStringLiteral("regReadKey"), [registry](const RecordedCall &call) {
        const QCborArray a = call.arguments();
        return FakeReply::of(registry->value(a.at(0).toString() + '|' + a.at(1).toString(), QCborValue(nullptr)));
    });
    host.respond(QStringLiteral("regWriteKey"), [registry](const RecordedCall &call) {
        const QCborArray a = call.arguments();
        registry->insert(a.at(0).toString() + '|' + a.at(1).toString(), a.at(2));
        return FakeReply::of(true);
    });
    const QString appData = facts.localAppData;
    host.respond(QStringLiteral("specialFolderPath"), [appData](const RecordedCall &call) {
        const int csidl = int(call.arguments().at(0).toInteger());
        return csidl == 28 && !appData.isEmpty() ? FakeReply::of(appData) : FakeReply::null();
    });
}
