// The sink of one fetched item of an ordinary transfer (and of the
// self-update's package): a local file, written from its start, then renamed
// to its final place.
#pragma once

#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/transfer_data.h"

class FileTransferDataWriter : public TransferDataWriter {
public:
    /// `file` is the file written to (a Windows path text). When `boundary`
    /// is given, move() refuses every target whose canonical path does not
    /// lie inside that folder. `factory` is told when a final path it handed
    /// out has been used (DocumentFactory::release).
    explicit FileTransferDataWriter(QString file, std::optional<QString> boundary = std::nullopt,
                                    std::weak_ptr<DocumentFactory> factory = {});

    const QString &file() const { return _file; }
    const std::optional<QString> &boundary() const { return _boundary; }

    /// Opens the file for writing from its start (truncating it). Throws
    /// LocalFileError when it cannot be opened.
    std::shared_ptr<ByteSink> openWrite() override;
    /// Closes the sink (when one was opened), makes the folder part of
    /// `path` with its missing parents, renames the file there and gives
    /// `path`. Never overwrites: a target that exists fails the move. On a
    /// failure (a target outside the boundary included) "error-receiveMoveFile"
    /// is reported, none is given and the file stays where it was.
    QCoro::Task<std::optional<QString>> move(QString path) override;
    /// Closes the sink (when one was opened) and removes the file, unless a
    /// move has put it in its final place.
    QCoro::Task<> discard() override;

    /// The receiver's maker for an ordinary transfer: a temporary file from
    /// `factory` named after the last component of the task's path (a part)
    /// or of the record's full name (a whole item), bounded by the record's
    /// document folder, else the factory's receive folder.
    static TransferDataWriterGenerator generator(std::shared_ptr<DocumentFactory> factory);

private:
    QString _file;
    std::optional<QString> _boundary;
    std::weak_ptr<DocumentFactory> _factory;
    std::shared_ptr<ByteSink> _sink;
    bool _moved = false;
};
