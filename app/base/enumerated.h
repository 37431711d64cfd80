// Base of the string-valued enumerations that are stored in the databases
// and sent on the wire (transfer state and direction, backup categories,
// download file types). A value holds exactly one text, its wire string, and
// is written as that text, never as an index.
//
// Two values are equal only when they are of exactly the same class and hold
// the same text: a TransferState "send" never equals a TransferType "send".
// Values of one class order by their texts (UTF-16 code units, a proper
// prefix first); ordering values of two different classes is a type error.
//
// Subclasses add nothing but a constructor and their constants:
//
//     class CategoryType : public Enumerated {
//     public:
//         explicit CategoryType(QString value) : Enumerated(std::move(value)) {}
//         static const CategoryType photos;
//     };
#pragma once

#include <QDebug>
#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <stdexcept>

/// Thrown when two Enumerated values of different classes are ordered.
class EnumeratedTypeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Enumerated {
public:
    virtual ~Enumerated() = default;

    /// The wire string.
    const QString &value() const { return _value; }

    /// Negative, zero or positive by the order of the two wire strings.
    /// Throws EnumeratedTypeError when `other` is of another class.
    int compareTo(const Enumerated &other) const;

    /// Same class and same text. Never throws.
    bool equals(const Enumerated &other) const;

    friend bool operator==(const Enumerated &a, const Enumerated &b) { return a.equals(b); }
    // Ordering goes through compareTo, so it throws across classes.
    friend bool operator<(const Enumerated &a, const Enumerated &b) { return a.compareTo(b) < 0; }
    friend bool operator>(const Enumerated &a, const Enumerated &b) { return a.compareTo(b) > 0; }
    friend bool operator<=(const Enumerated &a, const Enumerated &b) { return a.compareTo(b) <= 0; }
    friend bool operator>=(const Enumerated &a, const Enumerated &b) { return a.compareTo(b) >= 0; }

    /// Agrees with equality: the class and the text both count.
    friend size_t qHash(const Enumerated &e, size_t seed = 0) noexcept { return e.hash(seed); }
    size_t hash(size_t seed = 0) const noexcept;

    friend QDebug operator<<(QDebug debug, const Enumerated &e);

protected:
    explicit Enumerated(QString value) : _value(std::move(value)) {}
    Enumerated(const Enumerated &) = default;
    Enumerated(Enumerated &&) noexcept = default;
    Enumerated &operator=(const Enumerated &) = default;
    Enumerated &operator=(Enumerated &&) noexcept = default;

private:
    QString _value;
};

/// std::unordered_* support for any Enumerated subclass: `std::unordered_set<TransferState, EnumeratedHash>`.
struct EnumeratedHash {
    size_t operator()(const Enumerated &e) const noexcept { return e.hash(); }
};
