// The collection views over the 100,000-asset demo library with 1,000 albums in 50
// folders added: the sidebar's first paint once the tree is in, its cold counts and
// the longest main-loop turn meanwhile, a badge update after a status change, the
// "Family" pane's first paint and full load, and the covers a folder of 200 albums
// decodes. A whole-program run with its own entry point; it prints its figures.
#include "benchsupport.h"
#include "app/appcore.h"
#include "app/staterootlock.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"
#include "records/collectionexportrecordstore.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/collectionssidebarview.h"
#include "ui/library/foldercontentview.h"
#include "ui/library/foldertilesmodel.h"
#include "ui/library/foldertileview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/shell/lumvaleapp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace lv {
namespace {

// With 50 folders of 20 albums and 40 photos each, this makes 40,000 memberships, and the 200
// albums of 5 add 1,000, so photos() below hands out 41,000 ids in all.
constexpr int kAssets = 100000;
constexpr int kFolders = 50;
constexpr int kAlbumsPerFolder = 20;
constexpr int kPhotosPerAlbum = 40;
constexpr int kWideAlbums = 200;

// Answers yes without suspending, so the run does not wait for a person to grant access.
class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// The time of a widget's first paint after start().
class PaintWatch : public QObject {
public:
    // The clock starts here and not at show(), so the caller decides what the figure covers. A
    // paint delivered before this call is not seen.
    void start(QWidget* widget)
    {
        widget->installEventFilter(this);
        m_since.start();
        // Minus one stands for no paint yet; main() spins until the value is zero or more.
        firstPaintMs = -1;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter sees the event before the widget handles it, so the time runs up to the start
        // of the painting and leaves out the painting itself. Later paints do not change it.
        if (event->type() == QEvent::Paint && firstPaintMs < 0)
            firstPaintMs = m_since.nsecsElapsed() / 1e6;
        // The base class returns false, which lets the event go on to the widget; returning true
        // would swallow the paint.
        return QObject::eventFilter(watched, event);
    }
    double firstPaintMs = -1;

private:
    QElapsedTimer m_since;
};

// Runs the event loop on the calling thread and tests done() between rounds of about 5 ms at most,
// unless a single handler takes longer. There is no time limit: a condition that does not come
// true holds the run here.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// 1,000 albums of 40 photos in 50 folders, and a folder "Wide" of 200 albums of 5.
void addAlbums(const QString& library)
{
    QStringList ids;
    {
        // The identifiers are copied out inside this block, so the fetch result is gone before the
        // writer opens the same library.
        const FetchResult<Asset> assets = PhotoLibrary::open(library)->fetchAssets();
        for (qsizetype n = 0; n < assets.count(); ++n)
            ids << assets.object(n).localIdentifier;
    }
    LibraryWriter writer = LibraryWriter::open(library);
    // Shared by all calls of photos(), so each album goes on where the one before stopped.
    qsizetype next = 0;
    const auto photos = [&](int count) {
        QStringList taken;
        // Steps through the ids 7,919 apart, so an album's photos come from all over the library:
        // with 100,000 ids the indexes run 0, 7919, 15838, and the fourteenth is 102,947 less
        // 100,000, which is 2947. As 7,919 shares no factor with 100,000, the 41,000 draws repeat
        // no index. The list must not be empty, since its size is the divisor.
        for (int n = 0; n < count; ++n)
            taken << ids[(next++ * 7919) % ids.size()];
        return taken;
    };
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString parent = writer.createFolder(QStringLiteral("Folder %1").arg(folder));
        // Titles run from "Album 0.0" to "Album 49.19". main() looks up the first one by its exact
        // title, so the pattern and that lookup have to change together.
        for (int album = 0; album < kAlbumsPerFolder; ++album)
            writer.addToAlbum(writer.createAlbum(QStringLiteral("Album %1.%2").arg(folder).arg(album), parent),
                              photos(kPhotosPerAlbum));
    }
    const QString wide = writer.createFolder(QStringLiteral("Wide"));
    for (int album = 0; album < kWideAlbums; ++album)
        writer.addToAlbum(writer.createAlbum(QStringLiteral("Wide %1").arg(album), wide), photos(5));
}

// Searches depth first: a node is tested before its children, and its whole subtree before the
// next sibling, so of several equal titles the first in that order wins. The node comes back as a
// copy. main() dereferences the result directly, so the titles it asks for have to be in the tree.
std::optional<PhotoCollectionDescriptor> find(const QList<PhotoCollectionDescriptor>& nodes, const QString& title)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.title == title)
            return node;
        if (auto below = find(node.children, title))
            return below;
    }
    return std::nullopt;
}

// Looks at keys and not at values, so an album whose count is zero is included, while keys without
// the prefix are left out.
int albumCount(const QHash<QString, qint64>& counts)
{
    return int(std::ranges::count_if(counts.keys(), [](const QString& id) { return id.startsWith(u"album:"); }));
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    // Has to be set before the QApplication is built, because that is when the platform plugin is
    // chosen. A value already in the environment wins, so the run can also be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared ahead of everything that works inside it: locals are destroyed in reverse order, so
    // the core and the views are gone before the directory is deleted.
    QTemporaryDir profile;
    const QString library = profile.filePath(QStringLiteral("Demo"));
    const QString stateRoot = profile.filePath(QStringLiteral("state"));
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    {
        // Qt allows one application object at a time, so this one lives in a block of its own and
        // ends before the QApplication below is made.
        QCoreApplication seeding(argc, argv);
        if (!bench::createDemoLibrary(library, kAssets))
            return 1;
        addAlbums(library);
    }

    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    // The seams take bare pointers to the panel and the alert, which dialogs goes on owning;
    // dialogs is declared before the core and so outlives it.
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<GrantingPrompt>()};
    AppComposition composition = AppComposition::production(std::move(seams), defaults, stateRoot, library);
    AppCore core(composition, StateRootLock::acquire(stateRoot));
    core.start();
    PhotoLibraryManager& manager = core.photoLibraryManager();
    CollectionExportRecordStore& records = core.collectionExportRecordStore();
    // Access and the loading of the records are waited for first, so neither is part of the
    // sidebar figures. Any state other than loading ends the wait for the records.
    spinUntil([&] { return manager.isAuthorized() && records.state() != RecordStoreState::loading; });

    // The sidebar, cold: the tree, its first paint, then the counts of every collection.
    bench::StallMeter turns(1);
    turns.start();
    QElapsedTimer sidebarTimer;
    // Started ahead of the constructor, so the tree figure includes building, sizing and showing
    // the view.
    sidebarTimer.start();
    CollectionsSidebarView sidebar(manager, manager, records, core.exportDestinationManager(), core.exportManager(),
                                   *defaults);
    sidebar.resize(280, 800);
    PaintWatch sidebarPaint;
    sidebar.show();
    spinUntil([&] { return !sidebar.model().tree().isEmpty(); });
    const double treeMs = sidebarTimer.nsecsElapsed() / 1e6;
    // Watching starts once the tree is in, so a paint of the still empty sidebar is not taken for
    // the first one. A tree view draws on its viewport, so the paint events have to be watched
    // there and not at the view itself.
    sidebarPaint.start(sidebar.tree()->viewport());
    spinUntil([&] { return sidebarPaint.firstPaintMs >= 0; });
    const int albums = kFolders * kAlbumsPerFolder + kWideAlbums;
    // The 1,000 albums in folders and the 200 in "Wide" make 1,200. The test is for at least that
    // many because the library also has albums that addAlbums() did not make, such as "Family".
    spinUntil([&] { return albumCount(sidebar.model().counts()) >= albums; });
    // Measured from the arrival of the tree, so the first paint falls within it: with the tree in
    // at 120 ms and the counts at 900 ms this gives 780 ms.
    const double countsMs = sidebarTimer.nsecsElapsed() / 1e6 - treeMs;
    turns.stop();

    // A status change of one album: only its row announces itself.
    const PhotoCollectionDescriptor first = *find(sidebar.model().tree(), QStringLiteral("Album 0.0"));
    CollectionSidebarStatus* status = records.sidebarStatus(first);
    int rows = 0;
    int resets = 0;
    QObject::connect(&sidebar.model(), &QAbstractItemModel::dataChanged, [&rows] { ++rows; });
    QObject::connect(&sidebar.model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QElapsedTimer badgeTimer;
    badgeTimer.start();
    status->storeSilently({true, 7});
    // The event loop is not run here between the two clock readings, so the figure covers what the
    // two calls do directly. The badge text is read after the clock has stopped.
    status->publish();
    const double badgeMs = badgeTimer.nsecsElapsed() / 1e6;
    const QString badge = sidebar.model().indexOfId(first.id).data(CollectionsSidebarModel::BadgeTextRole).toString();

    // The "Family" album's assets through a month model alone, for what the pane adds to it.
    AssetSelectionModel selection;
    const PhotoCollectionDescriptor family = *find(sidebar.model().tree(), QStringLiteral("Family"));
    const PhotoFetchScope familyScope = PhotoFetchScope::album(family.localIdentifier.value_or(QString()));
    bench::StallMeter modelTurns(1);
    modelTurns.start();
    QElapsedTimer modelTimer;
    modelTimer.start();
    {
        // The block ends the model's life before the clock is read, so the figure includes its
        // destruction, and this model is gone when the pane loads the same album.
        MonthViewModel model(manager);
        bench::await(model.load(familyScope));
    }
    const double modelMs = modelTimer.nsecsElapsed() / 1e6;
    modelTurns.stop();

    // The "Family" album's pane: first paint, then every asset in.
    bench::StallMeter paneTurns(1);
    paneTurns.start();
    QElapsedTimer paneTimer;
    paneTimer.start();
    CollectionContentView pane(manager, records, core.exportDestinationManager(), core.exportManager(),
                               *composition.clock, &selection);
    pane.resize(1000, 800);
    PaintWatch panePaint;
    // Started after the pane is built and sized, so the first paint figure covers the selection
    // and the showing, while the complete figure below also includes the construction.
    panePaint.start(&pane);
    pane.setSelection(LibrarySelection::album(family.localIdentifier.value_or(QString())), family.title);
    pane.show();
    spinUntil([&] { return panePaint.firstPaintMs >= 0; });
    spinUntil([&] { return pane.model().hasCompleteSnapshot(); });
    const double paneMs = paneTimer.nsecsElapsed() / 1e6;
    const qsizetype familyAssets = pane.model().assets().size();
    paneTurns.stop();
    // A hidden pane gets no paint events, so it does not take main-loop time from the folder view
    // that follows.
    pane.hide();

    // A folder of 200 albums at 1280x800: covers only for the tiles in view.
    const PhotoCollectionDescriptor wide = *find(sidebar.model().tree(), QStringLiteral("Wide"));
    FolderContentView folder(manager, manager, records, core.exportDestinationManager(), core.exportManager(),
                             core.accessibility(), &selection);
    folder.resize(1280, 800);
    folder.setFolder(wide.localIdentifier.value_or(QString()), wide.title);
    folder.show();
    // The folder is tested as well as the flag, because the flag alone could be false before the
    // folder has been looked up.
    spinUntil([&] { return folder.state().folder && !folder.state().isLoadingCounts; });
    QElapsedTimer settle;
    settle.start();
    // Gives the cover requests a second of event loop to be made before they are counted; nothing
    // here reports that the last one has gone out.
    spinUntil([&] { return settle.elapsed() > 1000; });
    int visible = 0;
    const QRect view = folder.tiles()->viewport()->rect();
    // visualRect() is in viewport coordinates, so a tile scrolled out lies outside the rectangle,
    // and a tile that shows by a single row of pixels still counts as in view.
    for (int row = 0; row < folder.tilesModel().rowCount(); ++row)
        visible += view.intersects(folder.tiles()->visualRect(folder.tilesModel().index(row))) ? 1 : 0;

    // The bounds are printed beside the figures and not tested: the exit status is 0 however slow
    // the run was, and 1 when the demo library could not be made.
    std::printf("collections over %d assets, %d albums in %d folders and a folder of %d albums\n", kAssets,
                kFolders * kAlbumsPerFolder, kFolders, kWideAlbums);
    std::printf("  sidebar tree in:           %8.1f ms\n", treeMs);
    std::printf("  sidebar first paint:       %8.1f ms after the tree (bound 100 ms)\n", sidebarPaint.firstPaintMs);
    std::printf("  counts of %d albums:     %8.1f ms cold (bound 2000 ms); longest turn %.1f ms (bound 16 ms)\n", albums,
                countsMs, turns.longestGapMs());
    std::printf("  badge update:              %8.3f ms (bound 1 ms), %lld rows announced, %lld resets, badge \"%s\"\n",
                badgeMs, qlonglong(rows), qlonglong(resets), qPrintable(badge));
    std::printf("  \"Family\" pane first paint: %8.1f ms (bound 50 ms)\n", panePaint.firstPaintMs);
    std::printf("  \"Family\" complete:         %8.1f ms for %lld assets (bound 1500 ms); longest turn %.1f ms\n", paneMs,
                qlonglong(familyAssets), paneTurns.longestGapMs());
    std::printf("  the same through the model alone: %.1f ms; longest turn %.1f ms\n", modelMs,
                modelTurns.longestGapMs());
    std::printf("  folder of %d: %d cover loads for %d tiles in view\n", kWideAlbums, folder.covers().requestCount(),
                visible);
    return 0;
}
