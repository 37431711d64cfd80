#include "app/common/async.h"

namespace async_detail {

QString describeException(std::exception_ptr error) {
    if (!error) {
        return QStringLiteral("no error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportDetachedFailure(const QString &context, std::exception_ptr error) {
    qWarning().noquote() << context << "failed:" << describeException(error);
}

} // namespace async_detail
