// The self-update facade: ask which version is offered, download its
// package, check a stored package's checksum. Nothing is kept between calls;
// nothing is installed or run here.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ReleaseUpgradeLogic {
public:
    /// md5, offered version code text, download address, and the package
    /// size the service announced (0 when it gave none).
    using Success = std::function<void(QString md5, QString appVersionCode, QString cdnUrl, qint64 fileSize)>;

    /// Asks the service once and returns at once. onSuccess for a reply of
    /// result code 200 whose version code is 1 to 10 decimal digits;
    /// onFailure for a status other than 200, a failed exchange or another
    /// result code; neither for a reply that cannot be read (not UTF-8, not
    /// a JSON object, no "data" object, a listed key of another kind, an
    /// unusable version code text).
    static void releaseUpgradeData(Success onSuccess, std::function<void()> onFailure);
    /// The same, completing once the answer has been handled (or dropped).
    static QCoro::Task<> releaseUpgradeDataTask(Success onSuccess, std::function<void()> onFailure);

    /// Downloads the address into the file (a product path). onDone(true)
    /// once the file is complete; onError with the failure's message. At
    /// most `sizeCap` bytes are accepted: the service's file size when above
    /// 0, else the package size limit of the service settings.
    static void downloadFile(QString url, QString path, std::function<void(bool)> onDone,
                             std::function<void(QString)> onError, std::function<void(qint64, qint64)> onProgress,
                             qint64 sizeCap = 0);

    /// True when the file's MD5 is exactly the given text (lower case).
    static QCoro::Task<bool> verify(QString path, QString md5);
};
