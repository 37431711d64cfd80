// The open-file and browse-folder dialogs, shown without a nested event
// loop: the answer arrives later through a callback. For tests the answers
// can be scripted (PELLANDOR_DIALOG_ANSWERS, a JSON list: each element, a
// path or null for "cancelled", answers one dialog in turn; when the list is
// used up every further dialog is cancelled). Then no dialog is shown.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

class FileDialogs : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<QString>)>;

    explicit FileDialogs(QObject *parent = nullptr);
    ~FileDialogs() override;

    /// Filters in pairs (description, pattern); "*.*" matches every file.
    void openFile(const QStringList &filters, const QString &folder, QWindow *over, Answer answer);
    void browseFolder(const QString &folder, QWindow *over, Answer answer);

    /// The name filters of a Qt file dialog for the pairs the application sends.
    static QStringList nameFilters(const QStringList &pairs);

private:
    bool answerFromScript(const Answer &answer);

    std::optional<QList<std::optional<QString>>> _script;
    qsizetype _scriptPosition = 0;
    QList<QPointer<QWidget>> _open;
};
