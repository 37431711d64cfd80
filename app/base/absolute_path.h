// The converter that paths stored in the transfer history pass through. It
// follows Windows path rules (backslash and slash both separate components,
// the backslash is written) against a base folder; the shared instance has
// the empty base, so drive-letter paths are stored and read back unchanged.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

/// Using the shared instance before setup, or setting it up twice.
class LateInitializationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class AbsolutePath {
public:
    explicit AbsolutePath(QString base = QString()) : _base(std::move(base)) {}

    /// Creates the shared instance (empty base). Fails when it exists already.
    static QCoro::Task<> setup();

    /// The shared instance. Fails before setup.
    static const AbsolutePath &documents();

    const QString &base() const { return _base; }

    /// The stored form: a text with a URI scheme (a drive letter counts as
    /// one) unchanged; a rooted or network path normalized; anything else
    /// unchanged.
    QString relative(const QString &path) const;

    /// The form in which a stored path is used again: a text with a URI
    /// scheme unchanged; a relative path joined to the base; anything else
    /// unchanged.
    QString absolute(const QString &path) const;

    /// A letter, then letters, digits, '+', '-' or '.', then a colon.
    static bool hasScheme(const QString &text);
    /// Windows rules: a separator, or a drive letter, colon and separator, first.
    static bool isAbsolute(const QString &path);
    /// Backslashes, no repeated separators, no "." segments, ".." resolved
    /// against the segment before it, no trailing separator.
    static QString normalize(const QString &path);

private:
    QString _base;
    static std::unique_ptr<AbsolutePath> _documents;
};
