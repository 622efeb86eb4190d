#pragma once

#include "persistence/systemautosyncclock.h"
#include "photolibrary/photolibraryconnection.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "support/librarybuilder.h"

#include <QDir>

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

    LibraryBuilder builder;
    InMemoryUserDefaults defaults;
    std::shared_ptr<PhotoLibraryConnection> connection;
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>(Date(1000));
    std::shared_ptr<SystemAutoSyncClock> clock = std::make_shared<SystemAutoSyncClock>(manual);
};

} // namespace lv::test
