#include "host/ipc/host_frame.h"

#include <QCborValue>
#include <QtEndian>

namespace host_ipc {

QByteArray encodeFrame(const QCborMap &message) {
    const QByteArray body = QCborValue(message).toCbor();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

std::optional<QCborMap> FrameDecoder::next() {
    if (_failed || _buffer.size() < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(_buffer.constData());
    if (length > kMaxFrameBytes) {
        _failed = true;
        return std::nullopt;
    }
    if (quint64(_buffer.size()) < 4ull + length) {
        return std::nullopt;
    }
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(_buffer.mid(4, qsizetype(length)), &error);
    _buffer.remove(0, qsizetype(4 + length));
    if (error.error != QCborError::NoError || !value.isMap()) {
        _failed = true;
        return std::nullopt;
    }
    return value.toMap();
}

} // namespace host_ipc
