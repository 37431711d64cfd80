// What the transfer screen needs of its phone link's controller: be told of
// the link's records, send a session of local files, cancel one record, end
// the link, hear the link's state changes, the receive folder, and the two
// users of the link. The controller of an ordinary link provides it (an
// adapter over it), so the screen can be driven by a stand-in in tests.
#pragma once

#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/api/transfer_session.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TransferListener;

class TransferGateLink {
public:
    using ConnectionListener = std::function<void(ADConnectionState state, const QString &remoteId)>;

    virtual ~TransferGateLink() = default;

    /// Makes the listener the one told by the link's file server and
    /// receiver. Called once, before transfers are expected.
    virtual void listen(std::shared_ptr<TransferListener> listener) = 0;
    /// Sends the records as one new send session; none without a live link
    /// or a known peer.
    virtual QCoro::Task<std::shared_ptr<TransferSession>> send(TransferRecordList records) = 0;
    /// Cancels one record on whichever side knows it and tells the phone.
    virtual QCoro::Task<> cancel(std::shared_ptr<TransferRecord> record) = 0;
    /// Ends the link with its goodbye messages.
    virtual QCoro::Task<> close() = 0;
    /// Appends a callback told of every state change of the link.
    virtual void addConnectionListener(ConnectionListener listener) = 0;
    /// The receive folder (made when missing); the document factory's
    /// `validFileDirPath`.
    virtual QCoro::Task<QString> validFileDirPath() = 0;
    /// This PC as announced on the link.
    virtual const ADUser &localUser() const = 0;
    /// The phone, once the identity exchange has told who it is.
    virtual std::optional<ADUser> peer() const = 0;
};
