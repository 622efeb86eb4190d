/*
 * Joins a number to its English noun, singular or plural.
 */
#include "ui/design/counttexts.h"

namespace lv {

namespace {

QString countText(qint64 count, const char* one, const char* many)
{
    // Only 1 is singular, so 0 gives "0 photos"; `many` brings its own space.
    if (count == 1)
        return QString::fromLatin1(one);
    return QString::number(count) + QString::fromLatin1(many);
}

} // namespace

QString photoCountText(qint64 count)
{
    return countText(count, "1 photo", " photos");
}

QString albumCountText(qint64 count)
{
    return countText(count, "1 album", " albums");
}

} // namespace lv
