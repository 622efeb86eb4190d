#pragma once

#include "model/autoexport/autoexportlibraryscope.h"

#include <QJsonValue>
#include <QList>

namespace lv {

// Which library scopes Auto Export keeps up to date.
struct AutoExportScopeSelection {
    bool timeline = false;
    bool favorites = false;
    bool albums = false;
    bool sharedAlbums = false;

    QList<AutoExportLibraryScope> enabledScopes() const;
    bool isEmpty() const;

    QJsonValue toJson() const;
    // A missing or null key reads as false; any other non-Boolean value is a decoding error.
    static AutoExportScopeSelection fromJson(const QJsonValue& value);

    friend bool operator==(const AutoExportScopeSelection&, const AutoExportScopeSelection&) = default;
};

} // namespace lv
