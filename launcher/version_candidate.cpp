#include "launcher/version_candidate.h"

#include <algorithm>
#include <cstdint>

namespace {

void appendNumber(std::string &key, std::uint32_t number) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4)
        key.push_back(kHex[(number >> shift) & 0xF]);
    key.push_back('.');
}

} // namespace

std::string MakeVersionKey(const std::wstring &folderName) {
    std::string key;
    std::uint32_t number = 0;
    bool open = false;
    // The name is scanned as if it ended with one more ".", which closes the
    // last number (and rejects a name that ends with a dot).
    const std::wstring text = folderName + L'.';
    for (const wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            const auto digit = static_cast<std::uint32_t>(c - L'0');
            number = open ? number * 10u + digit : digit; // unsigned: wraps
            open = true;
        } else if (c == L'.') {
            if (!open)
                return {};
            appendNumber(key, number);
            open = false;
        }
    }
    return key;
}

void SortVersionCandidates(std::vector<VersionCandidate> &candidates) {
    // std::string compares through char_traits<char>, whose ordering is that
    // of unsigned char, and a prefix sorts before the longer key.
    std::sort(candidates.begin(), candidates.end(),
              [](const VersionCandidate &a, const VersionCandidate &b) { return a.key > b.key; });
}
