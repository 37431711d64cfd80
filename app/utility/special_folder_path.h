// Windows special folders by their CSIDL, resolved by the host.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class PlatformWindowsSpecialFolderPath {
public:
    constexpr explicit PlatformWindowsSpecialFolderPath(int csidl) : _csidl(csidl) {}

    constexpr int csidl() const { return _csidl; }
    /// The folder's path as the host gives it, or none.
    QCoro::Task<std::optional<QString>> path() const;

    static const PlatformWindowsSpecialFolderPath personal;        // CSIDL_PERSONAL: Documents
    static const PlatformWindowsSpecialFolderPath localAppData;    // CSIDL_LOCAL_APPDATA
    static const PlatformWindowsSpecialFolderPath commonDocuments; // CSIDL_COMMON_DOCUMENTS

private:
    int _csidl;
};

inline constexpr PlatformWindowsSpecialFolderPath PlatformWindowsSpecialFolderPath::personal{5};
inline constexpr PlatformWindowsSpecialFolderPath PlatformWindowsSpecialFolderPath::localAppData{28};
inline constexpr PlatformWindowsSpecialFolderPath PlatformWindowsSpecialFolderPath::commonDocuments{46};
