#include "app/pc/protected_text.h"

#include "app/common/string_path_extension.h"
#include "app/utility/user_directory.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

const QString ProtectedText::prefix = QStringLiteral("protected:1:");
const QString ProtectedText::keyFile = QStringLiteral("user.key");

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Reads the key, or makes one: written to a new file of mode 0600 and then
// linked into place, so a reader never sees half a key and two windows that
// make one at the same time end up with the same (the first one linked).
std::optional<QByteArray> readKey(const QString &path, bool *exists) {
    QFile file(path);
    *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray key = file.readAll();
    return key.size() == kKeyBytes ? std::optional<QByteArray>(key) : std::nullopt;
}

QByteArray loadOrMakeKey(const QString &path) {
    bool exists = false;
    if (std::optional<QByteArray> key = readKey(path, &exists)) {
        return *key;
    }
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1) {
        throw std::runtime_error("ProtectedText: no random bytes for the key");
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new." + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("ProtectedText: the key file cannot be written");
    }
    ::fchmod(fd, 0600);
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == kKeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    if (written) {
        if (exists) {
            // A damaged key file: nothing it sealed can be opened any more.
            qWarning() << "ProtectedText: the key file is damaged; a new key replaces it";
            placed = ::rename(temp.constData(), target.constData()) == 0;
        } else {
            placed = ::link(temp.constData(), target.constData()) == 0;
            if (!placed && errno == EEXIST) {
                ::unlink(temp.constData());
                bool again = false;
                if (std::optional<QByteArray> theirs = readKey(path, &again)) {
                    return *theirs; // another window made it first
                }
            }
        }
    }
    ::unlink(temp.constData());
    if (!placed) {
        throw std::runtime_error("ProtectedText: the key file cannot be written");
    }
    return key;
}

} // namespace

QString ProtectedText::seal(const QString &plain, const QByteArray &key) {
    if (key.size() != kKeyBytes) {
        throw std::invalid_argument("ProtectedText: a key has 32 bytes");
    }
    const QByteArray data = plain.toUtf8();
    QByteArray out(kNonceBytes + data.size() + kTagBytes, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    if (RAND_bytes(nonce, kNonceBytes) != 1) {
        throw std::runtime_error("ProtectedText: no random bytes for the nonce");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                              reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
                    && EVP_EncryptUpdate(ctx.get(), nonce + kNonceBytes, &length,
                                         reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.get(), nonce + kNonceBytes + length, &length) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, nonce + kNonceBytes + data.size()) == 1;
    if (!ok) {
        throw std::runtime_error("ProtectedText: the text cannot be sealed");
    }
    return prefix + QString::fromLatin1(out.toBase64());
}

std::optional<QString> ProtectedText::open(const QString &stored, const QByteArray &key) {
    if (!stored.startsWith(prefix)) {
        return stored;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes || key.size() != kKeyBytes) {
        return std::nullopt;
    }
    const QByteArray &bytes = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int dataSize = int(bytes.size()) - kNonceBytes - kTagBytes;
    QByteArray plain(dataSize, Qt::Uninitialized);
    QByteArray tag = bytes.right(kTagBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                              reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
                    && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                                         nonce + kNonceBytes, dataSize) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length, &length) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

QCoro::Task<QByteArray> ProtectedText::userKey() {
    const QString folder = co_await WindowsUserDirectory::data();
    co_return loadOrMakeKey(StringPathExtension::nativePath(folder + QStringLiteral("\\") + keyFile));
}

QCoro::Task<QString> ProtectedText::protect(QString plain) {
    const QByteArray key = co_await userKey();
    co_return seal(plain, key);
}

QCoro::Task<QString> ProtectedText::unprotect(QString stored) {
    if (!stored.startsWith(prefix)) {
        co_return stored;
    }
    const QByteArray key = co_await userKey();
    const std::optional<QString> plain = open(stored, key);
    if (!plain) {
        qWarning() << "ProtectedText: a protected value does not open with this user's key; it reads as empty";
        co_return QString();
    }
    co_return *plain;
}
