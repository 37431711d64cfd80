// The host's zip engine and native file handles for one window: archives
// written or read entry by entry (minizip, Zip64) and files written through
// integer handles. Every call is synchronous and must come from one thread
// at a time; the window shim runs them in order on one worker thread, so the
// calls on a handle are served in the order they were sent.
//
// Handles are small positive integers, never reused within the window; a
// handle of one kind is unknown to the calls of another kind. Statuses are
// minizip's: 0 success, negative failures; zipErrorMessage describes them.
#pragma once

#include "app/utility/host_transport.h"

#include <QCborValue>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class HandleEngine {
public:
    HandleEngine();
    ~HandleEngine(); // closes every handle still open (a window that ends)
    HandleEngine(const HandleEngine &) = delete;
    HandleEngine &operator=(const HandleEngine &) = delete;

    /// True for the methods this engine answers.
    static bool answers(const QString &method);

    /// Answers one call; bad arguments give an error reply, an unknown
    /// handle the method's failure value.
    HostReply call(const QString &method, const QCborValue &argument);

    /// Closes every open handle (archives are finished so that what was
    /// written stays readable).
    void closeAll();

    std::size_t openHandles() const { return _handles.size(); }

    /// The host's description of a zip status.
    static QString errorText(qint64 code);

    /// An entry name as the engine stores and looks it up: its parts joined
    /// by "/", where "/" and "\" both separate parts, and empty, "." and
    /// ".." parts and a drive prefix ("C:") are left out, so that no tool
    /// that extracts the archive writes outside the folder it extracts to.
    /// None when no part is left or the name holds a NUL character (such an
    /// entry is refused with ZIP_PARAMERROR). Writing and reading apply the
    /// same rule, so an entry is found again by the name it was written under.
    static std::optional<QString> entryName(const QString &name);

private:
    struct Handle;
    qint64 add(std::unique_ptr<Handle> handle);
    Handle *find(qint64 id, int kind);

    std::map<qint64, std::unique_ptr<Handle>> _handles;
    qint64 _next = 1;
};
