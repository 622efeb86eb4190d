/*
 * Lets a test run the application core over throwaway state. composition() builds the parts,
 * lock() takes the state folder's lock, and core() joins both on its first call and keeps the
 * result. Defaults, library and dialogs belong to the fixture, so they outlast a core dropped by
 * resetCore() and serve the next one.
 */
#pragma once

#include "app/appcomposition.h"
#include "app/appcore.h"
#include "app/staterootlock.h"
#include "destination/destinationmanagerfixture.h"
#include "photolibrary/photolibraryfixture.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lv::test {

// A production composition over a temporary state folder, a real library made
// with LibraryBuilder (access granted), in-memory defaults and scripted dialogs.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(profile.isValid());
        defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        ASSERT_TRUE(QDir().mkpath(destinationRoot()));
    }
    void TearDown() override
    {
        // Pool work ends while the core it may use still exists; the second settle runs what
        // destroying the core posted.
        settleServices();
        m_core.reset();
        settle();
    }
    QString stateRoot() const { return profile.filePath(QStringLiteral("state")); }
    QString destinationRoot() const { return profile.filePath(QStringLiteral("Backups")); }

    AppComposition composition(const QStringList& arguments = {})
    {
        AppComposition made = AppComposition::production(
            {&panel, &alert, std::make_unique<ImmediatePrompt>(true)}, defaults, stateRoot(), library.folder());
        made.applyLaunchArguments(arguments);
        // Runs after the launch arguments, so a test's change has the last word.
        if (changeComposition)
            changeComposition(made);
        return made;
    }
    std::unique_ptr<StateRootLock> lock() { return lock(stateRoot()); }
    // The lock of the composition's own state folder (screenshot mode makes one for its run).
    static std::unique_ptr<StateRootLock> lock(const AppComposition& made) { return lock(made.appStateRoot); }
    static std::unique_ptr<StateRootLock> lock(const QString& root)
    {
        std::unique_ptr<StateRootLock> held = StateRootLock::acquire(root);
        EXPECT_TRUE(held);
        return held;
    }
    AppCore& core(const QStringList& arguments = {})
    {
        // The arguments count only for the call that makes the core; later calls return the same
        // one until resetCore().
        if (!m_core) {
            AppComposition made = composition(arguments);
            // Locks the folder named in the composition, so it has to come before the composition
            // is moved away.
            std::unique_ptr<StateRootLock> held = lock(made);
            m_core = std::make_unique<AppCore>(std::move(made), std::move(held));
        }
        return *m_core;
    }
    void resetCore()
    {
        m_core.reset();
        settle();
    }

    QTemporaryDir profile;
    LibraryBuilder library;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    FakeFolderPanel panel;
    FakeSameFolderAlert alert;
    // Applied to each composition before its core is made.
    std::function<void(AppComposition&)> changeComposition;

private:
    // Declared last, so it is destroyed before the panel and alert that the composition points to.
    std::unique_ptr<AppCore> m_core;
};

} // namespace lv::test
