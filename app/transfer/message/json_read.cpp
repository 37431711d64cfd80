#include "app/transfer/message/json_read.h"

#include "app/transfer/api/uuid.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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

// Builds the document from the parser's events. nlohmann's own builder adds
// each key of an ordered object with a search through the keys already there,
// which makes an object of n keys cost n*n; here a key is looked up through a
// hash index once its object has more than a few keys, so building is linear
// in the text. Every value is counted, and the parse stops at the bound.
class BoundedDomBuilder {
public:
    using Json = JsonRead::Json;
    using Members = Json::object_t::Container; // the ordered object's vector

    BoundedDomBuilder(Json &root, std::size_t maxValues) : _root(root), _maxValues(maxValues) {}

    bool limitReached() const { return _limitReached; }

    bool null() { return place(nullptr) != nullptr; }
    bool boolean(bool v) { return place(v) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return place(v) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return place(v) != nullptr; }
    bool number_float(Json::number_float_t v, const std::string &) { return place(v) != nullptr; }
    bool string(std::string &v) { return place(std::move(v)) != nullptr; }
    bool binary(Json::binary_t &) { return false; } // never produced from JSON text

    bool start_object(std::size_t) {
        Json *object = place(Json::value_t::object);
        if (!object) {
            return false;
        }
        _open.push_back(object);
        if (_indexes.size() < _open.size()) {
            _indexes.resize(_open.size());
        }
        _indexes[_open.size() - 1].clear();
        return true;
    }

    bool key(std::string &name) {
        Members &members = _open.back()->get_ref<Json::object_t &>();
        KeyIndex &index = _indexes[_open.size() - 1];
        if (const std::size_t at = index.find(members, name); at != KeyIndex::none) {
            _member = &members[at].second; // a repeated key: first place, last value
            return true;
        }
        members.emplace_back(std::move(name), nullptr);
        index.added(members);
        _member = &members.back().second;
        return true;
    }

    bool end_object() {
        _indexes[_open.size() - 1].clear();
        _open.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        Json *array = place(Json::value_t::array);
        if (!array) {
            return false;
        }
        _open.push_back(array);
        if (_indexes.size() < _open.size()) {
            _indexes.resize(_open.size());
        }
        return true;
    }

    bool end_array() {
        _open.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &) {
        return false;
    }

private:
    // Open addressing over the positions of an object's members. Small
    // objects are searched directly; the index is built when an object
    // grows past `threshold` keys and kept at most half full.
    class KeyIndex {
    public:
        static constexpr std::size_t none = std::size_t(-1);
        static constexpr std::size_t threshold = 16;

        void clear() {
            _slots.clear();
            // A huge index is not kept for the next object at this depth.
            if (_slots.capacity() > 4096) {
                _slots.shrink_to_fit();
            }
        }

        std::size_t find(const Members &members, const std::string &name) const {
            if (_slots.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == name) {
                        return i;
                    }
                }
                return none;
            }
            const std::size_t mask = _slots.size() - 1;
            for (std::size_t s = hash(name) & mask;; s = (s + 1) & mask) {
                const std::uint32_t slot = _slots[s];
                if (slot == 0) {
                    return none;
                }
                if (members[slot - 1].first == name) {
                    return slot - 1;
                }
            }
        }

        // The last member was just appended.
        void added(const Members &members) {
            if (_slots.empty()) {
                if (members.size() > threshold) {
                    rebuild(members, 64);
                }
                return;
            }
            if (2 * members.size() > _slots.size()) {
                rebuild(members, 2 * _slots.size());
                return;
            }
            insert(members, members.size() - 1);
        }

    private:
        static std::size_t hash(const std::string &name) { return std::hash<std::string_view>{}(name); }

        void rebuild(const Members &members, std::size_t size) {
            _slots.assign(size, 0);
            for (std::size_t i = 0; i < members.size(); ++i) {
                insert(members, i);
            }
        }

        void insert(const Members &members, std::size_t at) {
            const std::size_t mask = _slots.size() - 1;
            std::size_t s = hash(members[at].first) & mask;
            while (_slots[s] != 0) {
                s = (s + 1) & mask;
            }
            _slots[s] = std::uint32_t(at + 1);
        }

        std::vector<std::uint32_t> _slots; // position + 1; 0 is a free slot
    };

    // Puts a new value where the parser is: the root, the end of the open
    // array, or the member whose key came last.
    template <typename Value>
    Json *place(Value &&value) {
        if (++_count > _maxValues) {
            _limitReached = true;
            return nullptr;
        }
        if (_open.empty()) {
            _root = Json(std::forward<Value>(value));
            return &_root;
        }
        Json &top = *_open.back();
        if (top.is_array()) {
            auto &items = top.get_ref<Json::array_t &>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *_member = Json(std::forward<Value>(value));
        return _member;
    }

    Json &_root;
    const std::size_t _maxValues;
    std::size_t _count = 0;
    bool _limitReached = false;
    std::vector<Json *> _open;       // the containers being filled, innermost last
    std::vector<KeyIndex> _indexes;  // by depth, for the objects among them
    Json *_member = nullptr;         // where the value of the last key goes
};

} // namespace

JsonLimitError::JsonLimitError(std::size_t limit)
    : MessageFormatError("JSON text holds more than " + std::to_string(limit) + " values"), _limit(limit) {}

std::optional<JsonRead::Json> JsonRead::parseText(std::string_view text) {
    if (!isValidUtf8(text) || !nestingWithinLimit(text, maxNestingDepth)) {
        return std::nullopt;
    }
    Json value;
    BoundedDomBuilder builder(value, maxValues);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        if (builder.limitReached()) {
            throw JsonLimitError(maxValues);
        }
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

qint64 JsonRead::requiredSize(const Json &object, const char *key) {
    const qint64 n = requiredNumber(object, key);
    // -0.5 truncates to 0 but is still a negative size.
    const Json *v = present(object, key);
    if (n < 0 || (v->is_number_float() && v->get<double>() < 0)) {
        fail(key, "a size that is not negative");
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
