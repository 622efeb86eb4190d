/*
 * Converts the digest's raw bytes to lowercase hexadecimal digits, held as QString.
 */
#include "model/coding/hexstring.h"

#include <QByteArray>

namespace lv {

QString hexString(QByteArrayView digest)
{
    return QString::fromLatin1(digest.toByteArray().toHex());
}

} // namespace lv
