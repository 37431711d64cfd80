// Reading the JSON objects of the control link. Every reader of a message
// states, key by key, which JSON kinds it accepts; these helpers carry those
// rules so that a message that breaks one fails with MessageFormatError (the
// "not readable" outcome) instead of yielding a half-read message.
#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

/// A JSON object that breaks the reading rules of its message.
class MessageFormatError : public std::runtime_error {
public:
    explicit MessageFormatError(const std::string &what) : std::runtime_error(what) {}
};

/// A JSON text that holds more values than a reader accepts. It is refused
/// while it is parsed, before the document grows any further, so memory
/// stays bounded whatever the text's shape. A message whose payload breaks
/// the bound is not readable (hence the base class); a frame whose body
/// breaks it is thrown by SocketMessagePacket::decode, and the link treats it
/// like a frame longer than the reader's ceiling.
class JsonLimitError : public MessageFormatError {
public:
    explicit JsonLimitError(std::size_t limit);
    std::size_t limit() const { return _limit; }

private:
    std::size_t _limit;
};

class JsonRead {
public:
    using Json = nlohmann::ordered_json;

    /// JSON texts nested deeper than this are refused before they are
    /// parsed, so printing or walking a received value can never exhaust the
    /// stack. Well above what any message of the link needs.
    static constexpr int maxNestingDepth = 512;

    /// Values (objects, arrays, texts, numbers, flags, nulls; an object's
    /// member counts once, by its value) one JSON text may hold. The largest
    /// real message, a folder of 20,000 files, holds about 120,000, and a
    /// realistic folder tree of 16 MiB fewer than 800,000. Building a document
    /// at the bound costs at most about 120 MiB, whatever its shape.
    static constexpr std::size_t maxValues = 1'000'000;

    /// Parses a UTF-8 JSON text in time linear in its length (objects of
    /// any number of keys included). Invalid UTF-8, invalid JSON and nesting
    /// deeper than maxNestingDepth give none; more than maxValues values
    /// throw JsonLimitError. Keys keep their order; a key that appears twice
    /// keeps its first place and takes its last value.
    static std::optional<Json> parseText(std::string_view text);

    /// True when the bytes are well-formed UTF-8 (no overlong forms, no
    /// surrogates, nothing above U+10FFFF).
    static bool isValidUtf8(std::string_view text);

    /// Fails unless the value is a JSON object.
    static const Json &object(const Json &value, const char *what);

    /// The value under the key, or nullptr when the key is missing.
    static const Json *find(const Json &object, const char *key);
    /// The value under the key, or nullptr when missing or null.
    static const Json *present(const Json &object, const char *key);

    // Text ----------------------------------------------------------------
    /// Required text: missing, null or another kind fails.
    static QString requiredText(const Json &object, const char *key);
    /// Text or none: missing or null gives none, another kind fails.
    static std::optional<QString> optionalText(const Json &object, const char *key);
    /// Text or the fallback when missing or null; another kind fails.
    static QString textOr(const Json &object, const char *key, const QString &fallback);

    // Flags ---------------------------------------------------------------
    static bool requiredBool(const Json &object, const char *key);
    static bool boolOr(const Json &object, const char *key, bool fallback);

    // Integers: only JSON integers (within 64 bits) -------------------------
    static qint64 requiredInteger(const Json &object, const char *key);
    static std::optional<qint64> optionalInteger(const Json &object, const char *key);

    // Numbers: any JSON number, a fractional one truncated towards zero -----
    static qint64 requiredNumber(const Json &object, const char *key);
    static std::optional<qint64> optionalNumber(const Json &object, const char *key);
    /// A size in bytes: a required number as above that is not negative.
    static qint64 requiredSize(const Json &object, const char *key);

    /// Lenient integer: null or missing gives none; an integer as it is; a
    /// real number truncated towards zero; true 1, false 0; a text parsed as
    /// a decimal integer, 0 when it does not parse; anything else 0.
    static std::optional<qint64> lenientInteger(const Json &object, const char *key);

    /// A decimal integer with an optional sign, nothing else around it.
    static std::optional<qint64> parseDecimal(const QString &text);

    // Times: integer epoch milliseconds within +-8.64e15 ------------------
    static QDateTime requiredTime(const Json &object, const char *key);
    static std::optional<QDateTime> optionalTime(const Json &object, const char *key);
    static Json writeTime(const QDateTime &time);
    static QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0); }

    /// A payload under "message": a text is decoded as JSON first (a text
    /// that is not valid JSON fails, one beyond maxValues throws
    /// JsonLimitError), any other value is taken as it is.
    static Json payload(const Json &value, const char *key);

    static QString toQString(const Json &stringValue);
    static std::string toStd(const QString &text) { return text.toStdString(); }

    [[noreturn]] static void fail(const char *key, const char *expected);
};
