#pragma once

#include <QString>

namespace Encrypt {

/// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString getMd5(const QString &text);

} // namespace Encrypt
