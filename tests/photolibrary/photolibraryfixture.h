#pragma once

#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibraryconnection.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/catalogschema.h"
#include "platform/photos/photolibraryauthorization.h"
#include "support/librarybuilder.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace lv::test {

// Answers every question about access at once.
class ImmediatePrompt : public AuthorizationPrompt {
public:
    explicit ImmediatePrompt(bool answer)
        : m_answer(answer)
    {
    }
    Task<bool> askForAccess(const QString&) override { co_return m_answer; }

private:
    bool m_answer;
};

// A real catalog with the user's consent, behind a connection; time on a manual clock.
struct PhotoLibraryFixture {
    explicit PhotoLibraryFixture(std::optional<bool> consent = true, bool promptAnswer = true)
    {
        if (consent)
            defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, *consent);
        connection = std::make_shared<PhotoLibraryConnection>(
            builder.folder(), std::make_shared<PhotoLibraryAuthorization>(
                                  builder.folder(), defaults, std::make_unique<ImmediatePrompt>(promptAnswer)));
    }

    // Access reads as restricted while the library folder is away.
    void hideLibraryFolder() { QDir().rename(builder.folder(), builder.folder() + QStringLiteral(".away")); }
    void restoreLibraryFolder() { QDir().rename(builder.folder() + QStringLiteral(".away"), builder.folder()); }
    // Overwrites the catalog and its log in place: an open library fails its next read.
    void corruptCatalog()
    {
        const QString catalog = builder.folder() + u'/' + QLatin1String(CatalogSchema::kCatalogFileName);
        for (const QString& path : {catalog, catalog + QStringLiteral("-wal")}) {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.write(QByteArray(file.size(), 'x'));
        }
    }

    LibraryBuilder builder;
    InMemoryUserDefaults defaults;
    std::shared_ptr<PhotoLibraryConnection> connection;
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>(Date(1000));
    std::shared_ptr<SystemAutoSyncClock> clock = std::make_shared<SystemAutoSyncClock>(manual);
};

// The production manager over the fixture's library, its refresh clock the manual one.
struct ManagerFixture : PhotoLibraryFixture {
    explicit ManagerFixture(std::optional<bool> consent = true)
        : PhotoLibraryFixture(consent)
    {
        manager.setRefreshClock(clock);
    }

    // Assets without files, one a minute from June 2020.
    QStringList addPlainAssets(int count)
    {
        const Date start = Date::fromQDateTime(QDateTime(QDate(2020, 6, 1), QTime(0, 0), Qt::UTC));
        QList<NewAsset> assets;
        for (int n = 0; n < count; ++n) {
            NewAsset asset;
            asset.creationDate = start.addingSeconds(n * 60.0);
            assets.append(asset);
        }
        return builder.writer().addAssets(assets);
    }

    ApplicationActivation activation;
    PhotoLibraryManager manager{connection, &activation};
};

} // namespace lv::test
