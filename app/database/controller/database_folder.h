// Making the folder of a database file before it is opened. Both database
// controllers take a full file path in the product's Windows form.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace DatabaseFolder {

/// When the path holds a backslash, creates the folder made of the path up
/// to its last backslash, with every missing parent, off the event loop.
/// A path without a backslash creates nothing. Fails with std::runtime_error
/// when the folder cannot be made.
QCoro::Task<> createFor(QString path);

} // namespace DatabaseFolder
