// JSON literals for the transfer tests, written with single quotes so the
// tables stay readable: j("{'a':'b'}") is {"a":"b"}. A quote inside a string
// is written \\' and becomes \" (so "{'m':'{\\'a\\':1}'}" is the object whose
// "m" holds the text {"a":1}).
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>

inline QByteArray jtext(const char *text) {
    QByteArray out(text);
    out.replace('\'', '"');
    return out;
}

inline nlohmann::ordered_json j(const char *text) { return nlohmann::ordered_json::parse(jtext(text).toStdString()); }

/// The base with a patch applied: each key of the patch replaces the base's
/// value; the text "<absent>" removes the key instead.
inline nlohmann::ordered_json patched(nlohmann::ordered_json base, const QByteArray &patch) {
    const auto changes = nlohmann::ordered_json::parse(patch.toStdString());
    for (const auto &[key, value] : changes.items()) {
        if (value == "<absent>") {
            base.erase(key);
        } else {
            base[key] = value;
        }
    }
    return base;
}
