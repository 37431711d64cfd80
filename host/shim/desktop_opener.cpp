#include "host/shim/desktop_opener.h"

#include "host/common/host_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace desktop_opener {

namespace {

QString unquoted(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

bool isExplorer(const QString &file) {
    QString name = toLocalPath(file);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return name.compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("explorer"), Qt::CaseInsensitive) == 0;
}

bool isWebAddress(const QString &file) {
    const QUrl url(file, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

} // namespace

std::optional<QString> target(const QString &file, const std::optional<QString> &parameters) {
    const QString params = parameters.value_or(QString()).trimmed();
    if (isExplorer(file)) {
        if (params.isEmpty()) return QDir::homePath();
        if (params.startsWith(QLatin1String("/select,"), Qt::CaseInsensitive)) {
            const QFileInfo item(toLocalPath(unquoted(params.mid(8))));
            if (!item.exists()) return std::nullopt;
            return item.absoluteDir().absolutePath();
        }
        const QFileInfo folder(toLocalPath(unquoted(params)));
        if (!folder.isDir()) return std::nullopt;
        return folder.absoluteFilePath();
    }
    if (isWebAddress(file)) return file;
    if (!params.isEmpty()) return std::nullopt; // a Windows program with its switches
    const QFileInfo path(toLocalPath(file));
    if (file.isEmpty() || !path.exists()) return std::nullopt;
    return path.absoluteFilePath(); // absolute: never taken for an option
}

bool open(const QString &target) {
    QString opener = qEnvironmentVariable(host_env::kOpener);
    if (opener.isEmpty()) opener = QStringLiteral("xdg-open");
    return QProcess::startDetached(opener, {target});
}

std::optional<QString> program(const QString &file, const std::optional<QString> &parameters) {
    const QString params = parameters.value_or(QString()).trimmed();
    if (params.isEmpty() || isExplorer(file) || isWebAddress(file)) return std::nullopt;
    const QFileInfo path(toLocalPath(file));
    if (!path.isFile()) return std::nullopt;
    return path.absoluteFilePath();
}

bool startProgram(const QString &program, const QString &parameters) {
    const QString starter = qEnvironmentVariable(host_env::kProgramStarter);
    if (starter.isEmpty()) return false;
    QProcess process;
    process.setProgram(starter);
    process.setArguments({program, parameters});
    process.start();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace desktop_opener
