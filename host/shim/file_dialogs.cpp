#include "host/shim/file_dialogs.h"

#include "host/common/host_environment.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWindow>

FileDialogs::FileDialogs(QObject *parent) : QObject(parent) {
    const QByteArray script = qgetenv(host_env::kDialogAnswers);
    if (!script.isEmpty()) {
        QList<std::optional<QString>> answers;
        for (const QJsonValue &v : QJsonDocument::fromJson(script).array()) {
            answers.append(v.isString() ? std::optional<QString>(v.toString()) : std::nullopt);
        }
        _script = answers;
    }
}

FileDialogs::~FileDialogs() {
    for (const QPointer<QWidget> &dialog : _open) {
        delete dialog.data();
    }
}

QStringList FileDialogs::nameFilters(const QStringList &pairs) {
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        QStringList patterns = pairs.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*"); // Windows: every file
        }
        filters.append(QStringLiteral("%1 (%2)").arg(pairs.at(i), patterns.join(QLatin1Char(' '))));
    }
    return filters;
}

bool FileDialogs::answerFromScript(const Answer &answer) {
    if (!_script) return false;
    std::optional<QString> value;
    if (_scriptPosition < _script->size()) value = _script->at(_scriptPosition++);
    QTimer::singleShot(0, this, [answer, value] { answer(value); });
    return true;
}

namespace {

void showDialog(QFileDialog *dialog, QWindow *over, FileDialogs::Answer answer) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            answer(QDir::toNativeSeparators(chosen.first()));
        } else {
            answer(std::nullopt);
        }
    });
    dialog->winId();
    if (over && dialog->windowHandle()) dialog->windowHandle()->setTransientParent(over);
    dialog->open(); // shown window-modal, without a loop of its own
}

} // namespace

void FileDialogs::openFile(const QStringList &filters, const QString &folder, QWindow *over, Answer answer) {
    if (answerFromScript(answer)) return;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QTimer::singleShot(0, this, [answer] { answer(std::nullopt); });
        return;
    }
    auto *dialog = new QFileDialog(nullptr, QString(), toLocalPath(folder));
    dialog->setFileMode(QFileDialog::ExistingFile);
    const QStringList names = nameFilters(filters);
    if (!names.isEmpty()) dialog->setNameFilters(names);
    _open.append(dialog);
    showDialog(dialog, over, std::move(answer));
}

void FileDialogs::browseFolder(const QString &folder, QWindow *over, Answer answer) {
    if (answerFromScript(answer)) return;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QTimer::singleShot(0, this, [answer] { answer(std::nullopt); });
        return;
    }
    auto *dialog = new QFileDialog(nullptr, QString(), folder.isEmpty() ? QDir::homePath() : toLocalPath(folder));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    _open.append(dialog);
    showDialog(dialog, over, std::move(answer));
}
