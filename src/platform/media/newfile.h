#pragma once

#include <QByteArray>
#include <QString>

namespace lv {

// Writes `data` to a new file: an existing file is never replaced, and a failed
// write leaves nothing behind. Throws MediaError unwritable (POSIX underneath).
void writeNewFile(const QString& path, const QByteArray& data);

} // namespace lv
