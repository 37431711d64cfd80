#include "app/utility/preferences/preferences_store.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/utility/user_directory.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

const QString PreferencesStore::fileName = QStringLiteral("preferences.json");

namespace {

// Never destroyed by the static destructors (a thread pool must not be waited
// for there): the application object's post routine lets the store finish
// its writes while the application still exists.
std::unique_ptr<LazyShared<std::shared_ptr<PreferencesStore>>> &sharedStore() {
    static auto *store = [] {
        auto *holder = new std::unique_ptr<LazyShared<std::shared_ptr<PreferencesStore>>>();
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] { PreferencesStore::resetShared(); });
        }
        return holder;
    }();
    return *store;
}

} // namespace

PreferencesStore::PreferencesStore(QString path) : _path(std::move(path)), _writer(std::make_unique<QThreadPool>()) {
    _writer->setMaxThreadCount(1);
    _writer->setExpiryTimeout(-1);
}

PreferencesStore::~PreferencesStore() {
    _writer->waitForDone();
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::shared() {
    auto &store = sharedStore();
    if (!store) {
        store = std::make_unique<LazyShared<std::shared_ptr<PreferencesStore>>>(
            []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
                QString path;
                try {
                    const QString folder = co_await WindowsUserDirectory::data();
                    path = StringPathExtension::nativePath(folder + QStringLiteral("\\") + fileName);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "PreferencesStore: values kept in memory only:" << e.what();
                }
                co_return co_await open(path);
            });
    }
    auto *lazy = store.get();
    co_return co_await lazy->get();
}

void PreferencesStore::resetShared() {
    sharedStore().reset();
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString nativePath) {
    std::shared_ptr<PreferencesStore> store(new PreferencesStore(nativePath));
    if (nativePath.isEmpty()) {
        co_return store;
    }
    auto read = [nativePath]() -> QMap<QString, QString> {
        QMap<QString, QString> values;
        QFile file(nativePath);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes) {
            return values;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isString()) {
                values.insert(it.key(), it.value().toString());
            }
        }
        return values;
    };
    QFuture<QMap<QString, QString>> job = QtConcurrent::run(store->_writer.get(), read);
    store->_values = co_await job;
    co_return store;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const {
    auto it = _values.constFind(key);
    if (it == _values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<> PreferencesStore::setString(QString key, QString value) {
    _values.insert(key, value);
    if (_path.isEmpty()) {
        co_return;
    }
    QJsonObject o;
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        o.insert(it.key(), it.value());
    }
    const QByteArray content = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QString path = _path;
    auto write = [path, content]() -> bool {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(content);
        return file.commit();
    };
    QFuture<bool> job = QtConcurrent::run(_writer.get(), write);
    const bool ok = co_await job;
    if (!ok) {
        qWarning().noquote() << "PreferencesStore: could not write" << path;
    }
}
