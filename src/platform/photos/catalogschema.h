#pragma once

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
};

} // namespace lv
