#pragma once

#include <QByteArrayView>
#include <QString>

namespace lv {

// Lowercase hexadecimal text of a digest: two digits per byte, no separator.
QString hexString(QByteArrayView digest);

} // namespace lv
