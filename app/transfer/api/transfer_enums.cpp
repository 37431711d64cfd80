#include "app/transfer/api/transfer_enums.h"

#include <array>

namespace {
constexpr std::array<const char *, 4> kUserStatusNames{"IDLE", "SEND", "RECEIVE", "GROUP"};
constexpr std::array<const char *, 2> kShareTypeNames{"ShareType_SEND", "ShareType_RECEIVE"};
constexpr std::array<const char *, 2> kRecordTypeNames{"ITEM", "COLLECTION"};
constexpr std::array<const char *, 2> kConnectionStateNames{"connected", "notConnected"};
constexpr std::array<const char *, 1> kTransferWayNames{"socket"};

template <typename E, std::size_t N>
QString textForm(const char *type, const std::array<const char *, N> &names, E value) {
    return QLatin1String(type) + QLatin1Char('.') + QLatin1String(names.at(static_cast<std::size_t>(value)));
}
} // namespace

QString userStatusName(UserStatus status) {
    return QLatin1String(kUserStatusNames.at(static_cast<std::size_t>(status)));
}

std::optional<UserStatus> userStatusFromName(const QString &name) {
    for (std::size_t i = 0; i < kUserStatusNames.size(); ++i) {
        if (name == QLatin1String(kUserStatusNames[i])) {
            return static_cast<UserStatus>(i);
        }
    }
    return std::nullopt;
}

std::optional<ShareType> shareTypeFromIndex(long long index) {
    if (index < 0 || index >= static_cast<long long>(kShareTypeNames.size())) {
        return std::nullopt;
    }
    return static_cast<ShareType>(index);
}

std::optional<RecordType> recordTypeFromIndex(long long index) {
    if (index < 0 || index >= static_cast<long long>(kRecordTypeNames.size())) {
        return std::nullopt;
    }
    return static_cast<RecordType>(index);
}

QString toString(UserStatus v) { return textForm("UserStatus", kUserStatusNames, v); }
QString toString(ShareType v) { return textForm("ShareType", kShareTypeNames, v); }
QString toString(RecordType v) { return textForm("RecordType", kRecordTypeNames, v); }
QString toString(ADConnectionState v) { return textForm("ADConnectionState", kConnectionStateNames, v); }
QString toString(TransferWay v) { return textForm("TransferWay", kTransferWayNames, v); }
