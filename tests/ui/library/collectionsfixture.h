#pragma once

#include "gridfixture.h"
#include "photolibrary/libraryrefreshstate.h"
#include "records/collectionexportrecordstore.h"

#include <QDir>

namespace lv::test {

// The library of the collection views: two favourites, a folder "Travel" with the
// albums "Trip" (10 photos) and "Alps" (5), a sub-folder "Old" with "Early" (3) and
// an empty sub-folder "Later",
// an empty folder "Empty", and, when asked, a shared album "Friends" (2), every
// photo with its files; the application started over it with a destination.
class CollectionsFixture : public GridFixture {
protected:
    explicit CollectionsFixture(bool withSharedAlbum = true)
        : m_withSharedAlbum(withSharedAlbum)
    {
    }

    void SetUp() override
    {
        LibraryWriter& writer = library.writer();
        travel = writer.createFolder(QStringLiteral("Travel"));
        old = writer.createFolder(QStringLiteral("Old"), travel);
        later = writer.createFolder(QStringLiteral("Later"), travel);
        empty = writer.createFolder(QStringLiteral("Empty"));
        trip = writer.createAlbum(QStringLiteral("Trip"), travel);
        alps = writer.createAlbum(QStringLiteral("Alps"), travel);
        early = writer.createAlbum(QStringLiteral("Early"), old);
        writer.addToAlbum(trip, photos(10, 0));
        writer.addToAlbum(alps, photos(5, 10));
        writer.addToAlbum(early, photos(3, 15));
        const QStringList favourites = photos(2, 18);
        for (const QString& id : favourites)
            writer.setFavorite(id, true);
        if (m_withSharedAlbum) {
            friends = writer.createSharedAlbum(QStringLiteral("Friends"));
            writer.addToAlbum(friends, photos(2, 20));
        }
        GridFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }

    CollectionExportRecordStore& records() { return core().collectionExportRecordStore(); }
    LibraryRefreshState& refresh() { return core().photoLibraryManager().libraryRefresh(); }
    // Until the library's collection tree is loaded.
    void loadTree() { run(refresh().loadTree()); }
    // The files exported under a folder of the destination, by name.
    QStringList exportedFiles(const QString& relativeFolder) const
    {
        return QDir(ui.destinationRoot() + u'/' + relativeFolder).entryList(QDir::Files, QDir::Name);
    }

    QString travel;
    QString old;
    QString later;
    QString empty;
    QString trip;
    QString alps;
    QString early;
    QString friends;

private:
    // Photos a day apart, from `first` on, each with its files.
    QStringList photos(int count, int first)
    {
        QList<LibraryBuilder::AssetSpec> specs;
        for (int n = first; n < first + count; ++n) {
            LibraryBuilder::AssetSpec spec;
            spec.creationDate = dayIn(2024, 5, 1 + n);
            spec.stem = QStringLiteral("IMG_%1").arg(n, 4, 10, QLatin1Char('0'));
            specs.append(spec);
        }
        return library.addAll(specs);
    }

    bool m_withSharedAlbum;
};

} // namespace lv::test
