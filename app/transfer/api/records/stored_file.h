// One file that the receiver downloads, and the (session, record) pairs that
// wait for it. The receiver reports a download's start, progress and end
// through it, so every waiting record gets its new state and its listener
// the call.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class TransferRecordCallback;
class TransferSession;

class StoredFile {
public:
    struct Notifier {
        std::shared_ptr<TransferSession> session;
        std::shared_ptr<TransferRecordCallback> record;
    };

    StoredFile(std::shared_ptr<TransferSession> session, std::shared_ptr<TransferRecordCallback> record,
               qint64 length);

    const QString &identifier() const { return _identifier; }
    /// The total of every progress report.
    qint64 length() const { return _length; }
    const std::vector<Notifier> &notifiers() const { return _notifiers; }

    /// One more waiting pair.
    void add(std::shared_ptr<TransferSession> session, std::shared_ptr<TransferRecordCallback> record);

    // The fan-out, over the waiting pairs in order. A record that has been
    // cancelled stays cancelled: it is skipped, so nothing of a pull that
    // was still under way changes its state or reaches its listener.

    /// "transfering", then the record's transferStarted.
    void transferStarted();
    /// The record's transferProgressChanged with this file's length as total.
    void transferProgressChanged(qint64 completed);
    /// "finished", then the record's transferCompleted.
    void transferCompleted();
    /// "failure", then the record's transferFailed.
    void transferFailed();

private:
    QString _identifier;
    qint64 _length;
    std::vector<Notifier> _notifiers;
};
