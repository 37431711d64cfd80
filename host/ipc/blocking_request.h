// A request on the running product's control socket from a place without an
// event loop (the launcher's thread, a second start): connect, send one
// message, wait for one answer, all within a deadline.
#pragma once

#include <QCborMap>
#include <QString>

#include <chrono>
#include <optional>

namespace host_ipc {

/// The answer, or none when nothing listens there or no answer came in time.
std::optional<QCborMap> blockingRequest(const QString &socketPath, const QCborMap &message,
                                        std::chrono::milliseconds deadline);

} // namespace host_ipc
