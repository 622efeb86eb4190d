/*
 * Makes the keys under which file names collide, with a short route for plain ASCII names and a
 * Unicode one for the rest.
 */
#include "persistence/files/filenameclaims.h"

namespace lv::filenameclaims {

bool containsNonASCII(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return true;
    }
    return false;
}

QString claimKey(QStringView filename)
{
    // "IMG_1.JPG" becomes "img_1.jpg": 'A' is 65, and adding 32 gives 97, 'a'.
    if (!containsNonASCII(filename)) {
        QString key = filename.toString();
        for (QChar& c : key) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + (u'a' - u'A'));
        }
        return key;
    }
    return nfc(nameComparisonKey(filename));
}

void logBuildTime(const Logger& logger, qint64 recordCount, qint64 elapsedNanoseconds)
{
    // Dividing by 1e6 turns 2,500,000 ns into 2.5 ms.
    logger.debug("Built filename claims for %{public}ld records in %{public}.1f ms", recordCount,
                 double(elapsedNanoseconds) / 1e6);
}

} // namespace lv::filenameclaims
