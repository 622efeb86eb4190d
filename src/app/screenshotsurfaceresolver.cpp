/*
 * Turns a launch argument into the library section and selections to open on. surfaceKey extracts
 * the key and surface maps it; a missing or unknown key gives none. The timeline keys depend on
 * the given date, while the collections keys name fixed albums and folders.
 */
#include "app/screenshotsurfaceresolver.h"

#include "photolibrary/screenshotphotolibraryservice.h"

#include <QDate>

namespace lv::ScreenshotSurfaceResolver {

namespace {

Surface collections(LibrarySelection selection, QList<LibrarySelection> additional = {})
{
    return {LibrarySection::collections, std::move(selection), std::move(additional)};
}

} // namespace

std::optional<QString> surfaceKey(const QStringList& arguments)
{
    const QString prefix = QString::fromLatin1(kSurfacePrefix);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix))
            continue;
        // The prefix ends in "=", so a separator is always found, and a later "=" stays in the
        // key: "--screenshot-surface=a=b" gives "a=b".
        const qsizetype separator = argument.indexOf(u'=');
        QStringList pieces{argument.left(separator), argument.mid(separator + 1)};
        // With nothing after the "=", the argument's name is left as the last piece. It matches no
        // surface, and the list is never empty for last().
        pieces.removeAll(QString());
        return pieces.last();
    }
    return std::nullopt;
}

std::optional<Surface> surface(const std::optional<QString>& key, Date now)
{
    if (!key)
        return std::nullopt;
    const QDate today = now.toQDateTime().toLocalTime().date();
    const LibrarySelection month = LibrarySelection::timelineMonth(today.year(), today.month());
    if (*key == u"timeline")
        return Surface{LibrarySection::timeline, month, {}};
    if (*key == u"timeline-multi-select") {
        // The earlier years the made-up timeline reaches.
        QList<LibrarySelection> years{LibrarySelection::timelineYear(today.year() - 1)};
        // The current month counts as one, hence 1 - kTimelineMonths. Were it 24, June 2025 would
        // reach back to July 2023 and add 2023, but December 2025 only to January 2024, adding
        // nothing.
        if (today.addMonths(1 - ScreenshotPhotoLibraryService::kTimelineMonths).year() <= today.year() - 2)
            years.append(LibrarySelection::timelineYear(today.year() - 2));
        return Surface{LibrarySection::timeline, month, std::move(years)};
    }
    if (*key == u"collections-favorites")
        return collections(LibrarySelection::favorites());
    if (*key == u"collections-multi-select") {
        return collections(LibrarySelection::album(u"family"_qs),
                           {LibrarySelection::favorites(), LibrarySelection::album(u"porvoo"_qs),
                            LibrarySelection::folder(u"trips"_qs)});
    }
    if (*key == u"collections-folder-trips")
        return collections(LibrarySelection::folder(u"trips"_qs));
    if (*key == u"collections-shared-album-family-stream")
        return collections(LibrarySelection::sharedAlbum(u"family-stream"_qs));
    for (const char* album : {"family", "porvoo", "london", "paris"}) {
        if (*key == u"collections-album-"_qs + QLatin1String(album))
            return collections(LibrarySelection::album(QString::fromLatin1(album)));
    }
    return std::nullopt;
}

} // namespace lv::ScreenshotSurfaceResolver
