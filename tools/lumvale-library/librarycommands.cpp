/*
 * Carries out the library tool's commands, apart from the demo, by turning words into calls on the
 * library writer, the importer or the read-only library. The dispatcher takes the library path off
 * the front and passes the rest to a helper, or makes the call itself when it is short. Helpers
 * first pull out their options, then check how many words remain; status 2 reports a wrong call
 * and errors travel up as exceptions. Results go to one shared output stream, one item to a line.
 */
#include "librarycommands.h"

#include "platform/core/error.h"
#include "platform/photos/folderimporter.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/mediafileinspector.h"
#include "platform/photos/photolibrary.h"

#include <QTextStream>

#include <cerrno>
#include <optional>

namespace lv {

namespace {

// One buffered stream serves all helpers, so their text comes out in the order it was written. It
// is flushed at the latest when the static object is destroyed at normal exit.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Removes "--name value" from the arguments and returns the value.
std::optional<QString> takeOption(QStringList& arguments, const QString& name)
{
    // A name that is the last word has no value and is left in the list. The caller's count then
    // rejects it: `create Title --folder` leaves two words where one is expected.
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

// Text such as "12x" or "-1" throws, so it ends as an error with its own message rather than as
// status 2 with the usage text.
qint64 sequenceArgument(const QString& text)
{
    bool ok = false;
    const qint64 sequence = text.toLongLong(&ok);
    if (!ok || sequence < 0)
        throw Error::posix(EINVAL, QStringLiteral("A change sequence is a whole number, not \"%1\".").arg(text));
    return sequence;
}

bool takeFlag(QStringList& arguments, const QString& name)
{
    // Every occurrence goes, so a repeated flag does not upset the caller's count of the remaining
    // words.
    return arguments.removeAll(name) > 0;
}

int importFolders(const QString& library, QStringList folders)
{
    const bool albums = takeFlag(folders, QStringLiteral("--albums"));
    // Checked before the library is opened, so a call without folders does not touch it.
    if (folders.isEmpty())
        return 2;
    LibraryWriter writer = LibraryWriter::open(library);
    FolderImporter importer(writer);
    // The ids are written after each folder, so those of earlier folders are already in the stream
    // if a later folder throws.
    for (const QString& folder : std::as_const(folders)) {
        for (const QString& id : importer.importFolder(folder, albums))
            out() << id << '\n';
    }
    return 0;
}

int album(const QString& library, QStringList arguments)
{
    // Two words are needed for the two takeFirst() calls below or for an action and its title.
    if (arguments.size() < 2)
        return 2;
    LibraryWriter writer = LibraryWriter::open(library);
    const QString action = arguments.takeFirst();
    if (action == u"create") {
        // Options are taken out before the count, so what is left must be the title alone.
        const std::optional<QString> folder = takeOption(arguments, QStringLiteral("--folder"));
        const bool shared = takeFlag(arguments, QStringLiteral("--shared"));
        if (arguments.size() != 1)
            return 2;
        out() << (shared ? writer.createSharedAlbum(arguments.first()) : writer.createAlbum(arguments.first(), folder)) << '\n';
        return 0;
    }
    if (action == u"folder") {
        const std::optional<QString> parent = takeOption(arguments, QStringLiteral("--parent"));
        if (arguments.size() != 1)
            return 2;
        out() << writer.createFolder(arguments.first(), parent) << '\n';
        return 0;
    }
    // The remaining actions share one form: a collection id, then the words for the action.
    const QString collection = arguments.takeFirst();
    // Adding and removing need at least one asset, while `order` also passes on an empty list.
    if (action == u"add" && !arguments.isEmpty())
        writer.addToAlbum(collection, arguments);
    else if (action == u"remove" && !arguments.isEmpty())
        writer.removeFromAlbum(collection, arguments);
    else if (action == u"order")
        writer.reorderAlbum(collection, arguments);
    else if (action == u"rename" && arguments.size() == 1)
        writer.rename(collection, arguments.first());
    else
        return 2;
    return 0;
}

int edit(const QString& library, QStringList arguments)
{
    const bool revert = takeFlag(arguments, QStringLiteral("--revert"));
    // Once the flag is out, a revert needs exactly the asset id, and an edit needs the id and at
    // least one file.
    if (arguments.isEmpty() || (revert && arguments.size() != 1) || (!revert && arguments.size() < 2))
        return 2;
    LibraryWriter writer = LibraryWriter::open(library);
    const QString asset = arguments.takeFirst();
    if (revert) {
        writer.revert(asset);
        return 0;
    }
    QList<NewResource> resources;
    for (const QString& file : std::as_const(arguments)) {
        // A file the inspector has no facts for is still passed on, as a photo with an empty type
        // identifier.
        const std::optional<MediaFileFacts> facts = MediaFileInspector::inspect(file);
        NewResource resource;
        resource.sourcePath = file;
        resource.type = facts && facts->mediaType == AssetMediaType::video ? AssetResourceType::fullSizeVideo
                                                                          : AssetResourceType::fullSizePhoto;
        resource.uniformTypeIdentifier = facts ? facts->uniformTypeIdentifier : QString();
        resources.append(resource);
    }
    // The files go over in a single call, so they form one edit of the asset rather than one edit
    // each.
    writer.edit(asset, resources);
    return 0;
}

QString describe(const Asset& asset)
{
    // Fields are separated by tabs. Each flag brings its own leading tab and adds nothing when
    // unset, so a plain favourite ends in "1024x768", a tab and "favorite". The arg() calls fill
    // the lowest free numbers, so their order must follow the placeholders.
    return QStringLiteral("%1\t%2\t%3\t%4x%5%6%7%8")
        .arg(asset.localIdentifier, asset.creationDate ? asset.creationDate->toIso8601() : QStringLiteral("-"),
             asset.mediaType == AssetMediaType::video ? QStringLiteral("video") : QStringLiteral("image"))
        .arg(asset.pixelWidth)
        .arg(asset.pixelHeight)
        .arg(asset.isFavorite ? QStringLiteral("\tfavorite") : QString(),
             asset.hasAdjustments ? QStringLiteral("\tedited") : QString(),
             asset.mediaSubtypes & AssetMediaSubtype::photoLive ? QStringLiteral("\tlive") : QString());
}

// Walks the tree depth first, each folder's line before its content. The indent is two spaces a
// level, so an album in a folder within a top-level folder is at depth 2 and starts after four
// spaces.
void listCollections(const PhotoLibrary& library, const FetchResult<LibraryCollection>& collections, int depth)
{
    collections.enumerate([&](const LibraryCollection& collection, qsizetype, bool&) {
        out() << QString(depth * 2, u' ') << collection.localIdentifier << '\t'
              << (collection.isCollectionList() ? "folder" : "album") << '\t' << collection.localizedTitle.value_or(QString());
        // Only albums get an asset count; folders are followed by their children instead.
        if (!collection.isCollectionList())
            out() << '\t' << library.fetchAssets(collection).count() << " assets";
        out() << '\n';
        if (collection.isCollectionList())
            listCollections(library, library.fetchCollections(collection), depth + 1);
    });
}

int list(const QString& folder)
{
    const auto library = PhotoLibrary::open(folder);
    FetchOptions options;
    options.sort = FetchOptions::Sort::creationDateAscending;
    // Hidden assets are asked for explicitly, so the listing shows them along with the rest.
    options.includeHiddenAssets = true;
    library->fetchAssets(options).enumerate(
        [](const Asset& asset, qsizetype, bool&) { out() << describe(asset) << '\n'; });
    listCollections(*library, library->fetchTopLevelUserCollections(), 0);
    // Cloud-shared albums come from a query of their own and are listed after the user's
    // collections, again from depth 0.
    listCollections(*library,
                    library->fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::albumCloudShared), 0);
    return 0;
}

int changes(const QString& folder, QStringList arguments)
{
    // Pruning returns at once, so a call that prunes lists no changes.
    if (const std::optional<QString> prune = takeOption(arguments, QStringLiteral("--prune"))) {
        LibraryWriter::open(folder).pruneHistory(sequenceArgument(*prune));
        return 0;
    }
    // Without the option the listing starts from sequence 0.
    const qint64 since = sequenceArgument(takeOption(arguments, QStringLiteral("--since")).value_or(QStringLiteral("0")));
    if (!arguments.isEmpty())
        return 2;
    const auto library = PhotoLibrary::open(folder);
    // Sets both the order within a change and the word printed for each type; all three are asked
    // for in every change.
    static const QList<std::pair<ChangeObjectType, const char*>> types{
        {ChangeObjectType::asset, "asset"},
        {ChangeObjectType::assetCollection, "album"},
        {ChangeObjectType::collectionList, "folder"}};
    // The starting point is a token that pairs this library's own UUID with the sequence.
    for (const PersistentChange& change : library->fetchPersistentChanges({library->libraryUuid(), since})) {
        out() << "change " << change.changeToken().sequence << '\n';
        for (const auto& [type, name] : types) {
            const PersistentChangeDetails details = change.changeDetails(type);
            for (const QString& id : details.insertedLocalIdentifiers)
                out() << "  inserted " << name << ' ' << id << '\n';
            for (const QString& id : details.updatedLocalIdentifiers)
                out() << "  updated " << name << ' ' << id << '\n';
            for (const QString& id : details.deletedLocalIdentifiers)
                out() << "  deleted " << name << ' ' << id << '\n';
        }
    }
    return 0;
}

} // namespace

// Commands whose argument checks are part of the condition fall through to the last return when
// those checks fail, just as an unknown command does.
int runLibraryCommand(const QString& command, QStringList arguments)
{
    if (arguments.isEmpty())
        return 2;
    const QString library = arguments.takeFirst();
    if (command == u"create" && arguments.isEmpty()) {
        out() << LibraryWriter::create(library).folder() << '\n';
        return 0;
    }
    if (command == u"import")
        return importFolders(library, arguments);
    if (command == u"album")
        return album(library, arguments);
    if (command == u"favorite" && !arguments.isEmpty()) {
        // The flag has to come out first, since every word left in the list is taken as an asset
        // id.
        const bool favorite = !takeFlag(arguments, QStringLiteral("--off"));
        LibraryWriter writer = LibraryWriter::open(library);
        for (const QString& asset : std::as_const(arguments))
            writer.setFavorite(asset, favorite);
        return 0;
    }
    if (command == u"edit")
        return edit(library, arguments);
    if (command == u"delete" && !arguments.isEmpty()) {
        LibraryWriter::open(library).deleteAssets(arguments);
        return 0;
    }
    if (command == u"list" && arguments.isEmpty())
        return list(library);
    if (command == u"changes")
        return changes(library, arguments);
    // Only the exact words are accepted, so by the next line anything other than "on" must be
    // "off".
    if (command == u"offline" && arguments.size() == 1 && (arguments.first() == u"on" || arguments.first() == u"off")) {
        LibraryWriter::open(library).setOffline(arguments.first() == u"on");
        return 0;
    }
    return 2;
}

} // namespace lv
