// One row of the transfer history (table "transfer"): an item sent to or
// received from a phone. Each field has the name of its column.
#pragma once

#include "app/base/media_type.h"
#include "app/base/transfer_state.h"
#include "app/base/transfer_type.h"
#include "app/common/sql/sql_value.h"

#include <QString>

#include <optional>

class TransferModel {
public:
    TransferModel(QString id, QString session, TransferType mode, TransferState state)
        : id(std::move(id)), session(std::move(session)), mode(std::move(mode)), state(std::move(state)) {}

    /// The record's id; the row's key.
    QString id;
    /// The session that carried the item.
    QString session;
    TransferType mode;
    TransferState state;
    /// The peer's operating system. The column is NOT NULL, so a model
    /// without it cannot be saved.
    std::optional<QString> os;
    std::optional<QString> host;
    std::optional<QString> nickname;
    std::optional<QString> metadataid;
    std::optional<QString> name;
    /// In its stored form (AbsolutePath::relative).
    std::optional<QString> path;
    MediaType type = MediaType::file;
    std::optional<qint64> size;
    /// Epoch milliseconds.
    std::optional<qint64> changetime;
    /// Epoch milliseconds of the last state change; absent until the first update.
    std::optional<qint64> timestamp;
    /// "external" for an item sent from outside the transfer screen.
    std::optional<QString> source;

    /// All fifteen columns, absent values as NULL, in the order "id",
    /// "session", "mode", "state", "os", "host", "nickname", "metadataid",
    /// "path", "name", "type", "size", "changetime", "timestamp", "source".
    SqlRow toJson() const;

    /// Reads a stored row. Throws SqlTypeError when "id", "session", "mode"
    /// or "state" is not text, or another column holds a value of the wrong
    /// kind. Stored state and mode texts are kept as they are; a missing or
    /// unknown media type reads as file; numbers stored as reals are cut
    /// toward zero.
    static TransferModel fromJson(const SqlRow &row);

    /// Reads the rows of a result as fromJson does, finding the columns'
    /// positions once per result instead of searching them per field.
    class Reader {
    public:
        Reader();
        TransferModel read(const SqlRow &row);

    private:
        SqlColumnIndex _index;
    };

    friend bool operator==(const TransferModel &, const TransferModel &) = default;
};

QDebug operator<<(QDebug debug, const TransferModel &model);
