/*
 * Fills a library with a fixed set of assets and albums and keeps the ids that the writer returns.
 * The assets come first, because the albums are filled by asset id.
 */
#include "support/marchaprillibrary.h"

#include <QDateTime>

namespace lv::test {

void MarchAprilLibrary::fill(LibraryBuilder& builder)
{
    favorite = builder.add({.creationDate = march(1), .favorite = true, .stem = QStringLiteral("Favorite")});
    edited = builder.add({.creationDate = march(2), .edited = true, .stem = QStringLiteral("Edited")});
    live = builder.add({.creationDate = march(3), .livePhoto = true, .stem = QStringLiteral("Live")});
    video = builder.add(
        {.mediaType = AssetMediaType::video, .creationDate = march(4), .stem = QStringLiteral("Clip")});
    april = builder.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 4, 10), QTime(12, 0), Qt::UTC)),
                         .stem = QStringLiteral("Spring")});
    LibraryWriter& writer = builder.writer();
    const QString travel = writer.createFolder(QStringLiteral("Travel"));
    trip = writer.createAlbum(QStringLiteral("Trip"), travel);
    writer.addToAlbum(trip, {favorite, video});
    family = writer.createSharedAlbum(QStringLiteral("Family"));
    writer.addToAlbum(family, {edited});
}

Date MarchAprilLibrary::march(int day)
{
    // Noon UTC is the same calendar day in zones from UTC-12 to just under UTC+12, so march(1)
    // does not slip into February there.
    return Date::fromQDateTime(QDateTime(QDate(2024, 3, day), QTime(12, 0), Qt::UTC));
}

} // namespace lv::test
