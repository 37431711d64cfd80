// Feeds arbitrary bytes to the discovery's datagram reader. Reading never
// fails other than by its outcome; a presence it reads writes a datagram that
// reads back as the same presence; only readable presences carry a message.
#include "app/transfer/airdrop/discovery.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (qint64(size) > Discovery::maxDatagramSize) {
        return 0; // the socket never hands over more
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const DiscoveryDatagram d = DiscoveryDatagram::read(bytes);
    if (d.message.has_value() != (d.kind == DiscoveryDatagram::Kind::presence)) {
        std::abort();
    }
    if (d.kind == DiscoveryDatagram::Kind::badEncoding && d.failure.isEmpty()) {
        std::abort();
    }
    if (d.message) {
        const std::string written = d.message->toJson().dump(-1, ' ', false,
                                                             nlohmann::ordered_json::error_handler_t::replace);
        const DiscoveryDatagram again = DiscoveryDatagram::read(QByteArray::fromStdString(written));
        if (!again.message || again.message->toJson() != d.message->toJson()) {
            std::abort();
        }
    }
    return 0;
}
