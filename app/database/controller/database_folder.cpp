#include "app/database/controller/database_folder.h"

#include "app/common/string_path_extension.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace DatabaseFolder {

QCoro::Task<> createFor(QString path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0) {
        co_return;
    }
    const QString folder = StringPathExtension::nativePath(path.left(cut));
    auto make = [folder] { return folder.isEmpty() || QDir().mkpath(folder); };
    QFuture<bool> made = QtConcurrent::run(make);
    if (!co_await made) {
        throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
    }
}

} // namespace DatabaseFolder
