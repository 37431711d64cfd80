// Version folders beside the launcher: each folder whose name reads as a
// version is a candidate, tried newest first.
#pragma once

#include <string>
#include <vector>

struct VersionCandidate {
    std::wstring name; // the folder's name
    std::string key;   // MakeVersionKey(name); empty for the fixed "bin" folder
};

// The version key of a folder name: every number of the name as eight
// upper-case hexadecimal digits and a ".", so that keys compare as the
// versions do; empty when the name is not a version ("bin", ".", "1..2").
// Characters other than digits and "." are skipped, and a number wraps
// past 4294967295.
std::string MakeVersionKey(const std::wstring &folderName);

// Newest first: by key, descending, comparing bytes as unsigned values, a
// key that is a prefix of another being the smaller.
void SortVersionCandidates(std::vector<VersionCandidate> &candidates);
