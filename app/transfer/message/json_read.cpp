#include "app/transfer/message/json_read.h"

#include "app/transfer/api/uuid.h"

#include <cmath>
#include <limits>

bool JsonRead::isValidUtf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        std::uint32_t min;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false; // continuation byte, overlong lead or beyond U+10FFFF
        }
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

namespace {
// Depth of [ and { outside strings; stops early once it is too deep.
bool nestingWithinLimit(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) {
                return false;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}
} // namespace

std::optional<JsonRead::Json> JsonRead::parseText(std::string_view text) {
    if (!isValidUtf8(text) || !nestingWithinLimit(text, maxNestingDepth)) {
        return std::nullopt;
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

void JsonRead::fail(const char *key, const char *expected) {
    throw MessageFormatError(std::string("key \"") + key + "\": expected " + expected);
}

const JsonRead::Json &JsonRead::object(const Json &value, const char *what) {
    if (!value.is_object()) {
        throw MessageFormatError(std::string(what) + ": expected a JSON object");
    }
    return value;
}

const JsonRead::Json *JsonRead::find(const Json &object, const char *key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const JsonRead::Json *JsonRead::present(const Json &object, const char *key) {
    const Json *v = find(object, key);
    return (v && !v->is_null()) ? v : nullptr;
}

QString JsonRead::toQString(const Json &stringValue) {
    const auto &s = stringValue.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString JsonRead::requiredText(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v || !v->is_string()) {
        fail(key, "a text");
    }
    return toQString(*v);
}

std::optional<QString> JsonRead::optionalText(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        fail(key, "a text or null");
    }
    return toQString(*v);
}

QString JsonRead::textOr(const Json &object, const char *key, const QString &fallback) {
    return optionalText(object, key).value_or(fallback);
}

bool JsonRead::requiredBool(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v || !v->is_boolean()) {
        fail(key, "a boolean");
    }
    return v->get<bool>();
}

bool JsonRead::boolOr(const Json &object, const char *key, bool fallback) {
    const Json *v = present(object, key);
    if (!v) {
        return fallback;
    }
    if (!v->is_boolean()) {
        fail(key, "a boolean or null");
    }
    return v->get<bool>();
}

namespace {
std::optional<qint64> integerValue(const JsonRead::Json &v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    return std::nullopt;
}

// A real number truncated towards zero, if it fits in 64 bits.
std::optional<qint64> truncatedValue(double d) {
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    const double t = std::trunc(d);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(t);
}

std::optional<qint64> numberValue(const JsonRead::Json &v) {
    if (v.is_number_integer()) {
        return integerValue(v);
    }
    if (v.is_number_float()) {
        return truncatedValue(v.get<double>());
    }
    return std::nullopt;
}
} // namespace

qint64 JsonRead::requiredInteger(const Json &object, const char *key) {
    const Json *v = present(object, key);
    const auto n = v ? integerValue(*v) : std::nullopt;
    if (!n) {
        fail(key, "an integer");
    }
    return *n;
}

std::optional<qint64> JsonRead::optionalInteger(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) {
        return std::nullopt;
    }
    const auto n = integerValue(*v);
    if (!n) {
        fail(key, "an integer or null");
    }
    return n;
}

qint64 JsonRead::requiredNumber(const Json &object, const char *key) {
    const Json *v = present(object, key);
    const auto n = v ? numberValue(*v) : std::nullopt;
    if (!n) {
        fail(key, "a number");
    }
    return *n;
}

std::optional<qint64> JsonRead::optionalNumber(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) {
        return std::nullopt;
    }
    const auto n = numberValue(*v);
    if (!n) {
        fail(key, "a number or null");
    }
    return n;
}

std::optional<qint64> JsonRead::parseDecimal(const QString &text) {
    bool ok = false;
    // QString::toLongLong accepts surrounding blanks; the wire form does not.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return std::nullopt;
    }
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<qint64> JsonRead::lenientInteger(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_boolean()) {
        return v->get<bool>() ? 1 : 0;
    }
    if (v->is_string()) {
        return parseDecimal(toQString(*v)).value_or(0);
    }
    if (v->is_number()) {
        return numberValue(*v).value_or(0);
    }
    return 0;
}

JsonRead::Json JsonRead::payload(const Json &value, const char *key) {
    if (!value.is_string()) {
        return value;
    }
    auto parsed = parseText(value.get_ref<const std::string &>());
    if (!parsed) {
        fail(key, "a text holding JSON");
    }
    return std::move(*parsed);
}

std::optional<QDateTime> JsonRead::optionalTime(const Json &object, const char *key) {
    const auto ms = optionalInteger(object, key);
    if (!ms) {
        return std::nullopt;
    }
    try {
        return fromMillisecondsSinceEpoch(ms);
    } catch (const std::out_of_range &) {
        fail(key, "milliseconds within the date-time range");
    }
}

QDateTime JsonRead::requiredTime(const Json &object, const char *key) {
    if (!present(object, key)) {
        fail(key, "integer milliseconds");
    }
    return *optionalTime(object, key);
}

JsonRead::Json JsonRead::writeTime(const QDateTime &time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : qint64(0);
}
