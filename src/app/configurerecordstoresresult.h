#pragma once

#include <QString>

namespace lv {

// How configuring both record stores for a destination id went.
struct ConfigureRecordStoresResult {
    enum class Kind { success, migrationConflict, migrationFailed };
    Kind kind = Kind::success;
    // migrationConflict only.
    QString newId;
    QString legacyId;
    // migrationFailed only.
    QString message;

    static ConfigureRecordStoresResult success() { return {}; }
    static ConfigureRecordStoresResult migrationConflict(QString newId, QString legacyId)
    {
        return {Kind::migrationConflict, std::move(newId), std::move(legacyId), {}};
    }
    static ConfigureRecordStoresResult migrationFailed(QString message)
    {
        return {Kind::migrationFailed, {}, {}, std::move(message)};
    }

    friend bool operator==(const ConfigureRecordStoresResult&, const ConfigureRecordStoresResult&) = default;
};

} // namespace lv
