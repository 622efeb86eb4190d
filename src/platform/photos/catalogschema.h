#pragma once

#include "platform/photos/changeobjecttype.h"

#include <QSet>
#include <QString>
#include <QUuid>

namespace lv {

class SqliteConnection;

// The catalog's tables and its version (PRAGMA user_version).
class CatalogSchema {
public:
    static constexpr int kVersion = 1;
    static constexpr auto kCatalogFileName = "catalog.sqlite";
    static constexpr auto kResourcesFolderName = "resources";

    // Change kinds of the `changes` table.
    enum class ChangeKind : int { inserted = 1, updated = 2, deleted = 3 };

    static void create(SqliteConnection& db, const QUuid& libraryUuid);
    // Throws LibraryError -1 for a catalog that is not ours or is of a newer version.
    static void check(SqliteConnection& db);

    static QSet<ChangeObjectType> changeObjectTypes();
    // Whether the catalog keeps which object types a cut transaction lost rows of
    // (`partial_object_types`); catalogs made before it keep only the transaction.
    static bool keepsPartialObjectTypes(SqliteConnection& db);
    // Writing: adds the table to an older catalog, where every type of a transaction
    // cut before counts as cut. Within the caller's transaction.
    static void keepPartialObjectTypes(SqliteConnection& db);
};

} // namespace lv
