// The hotspot name: "E", four characters from a 62-character alphabet, a
// hyphen, and the computer name in base64. The name needs no secrecy, so a
// general-purpose random source serves.
#pragma once

#include <QString>

#include <functional>

class SsidHelper {
public:
    /// Draws a uniformly random integer in [0, bound).
    using RandomSource = std::function<int(int bound)>;

    /// Digits, then lower-case letters, then capitals (index 0 is "0", 10
    /// is "a", 36 is "A", 61 is "Z").
    static const QString alphabet;

    SsidHelper();
    explicit SsidHelper(RandomSource random);

    /// "E" + generateRandom() + "-" + base64 of the name's UTF-8 bytes.
    QString generateSsid(const QString &computerName) const;
    QString generateHotspotSSID(const QString &prefix, const QString &random, const QString &computerName) const;
    /// Three base-62 digits of (r & 0x1FF) | 0x1A000 for r = randomInt(65535),
    /// then randomString(1).
    QString generateRandom() const;
    /// count characters from index 1 ("1") to 60 ("Y").
    QString randomString(int count) const;
    /// An integer from 1 to limit - 1.
    int randomInt(int limit) const;

private:
    RandomSource _random;
};
