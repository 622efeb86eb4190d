#pragma once

#include "app/appcomposition.h"
#include "app/appenvironment.h"
#include "destination/destinationmanagerfixture.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "support/fakedesktopaccessibility.h"
#include "support/filetree.h"
#include "support/librarybuilder.h"
#include "support/marchaprillibrary.h"

#include <QTemporaryDir>

#include <memory>

namespace lv {
class AppCore;
} // namespace lv

namespace lv::test {

// The application's composition root over real parts, for the tests of views:
// a LibraryBuilder catalog (access granted) read by the real photo library
// manager, both record stores in a temporary state folder, the real destination
// manager on a temporary folder, the real export manager and pipeline, time on
// a ManualClock, in-memory defaults, scripted dialogs and desktop settings.
// Views receive environment(). Main thread.
class UiTestEnvironment {
public:
    UiTestEnvironment();
    ~UiTestEnvironment();
    UiTestEnvironment(const UiTestEnvironment&) = delete;
    UiTestEnvironment& operator=(const UiTestEnvironment&) = delete;

    // What the core is built from; changes count until core() is first called.
    AppComposition& composition() { return m_composition; }
    // Built on first use.
    AppCore& core();
    // The core's services with the application's actions, which count their calls.
    AppEnvironment environment();

    // Adds the March and April library to the catalog.
    void addMarchAndApril() { assets.fill(library); }
    // Starts the core and chooses the destination folder, as the user would (which imports
    // what the folder holds); the histories are ready after it.
    void startWithDestination();
    // Starts the core (once) and waits until both histories have settled.
    void start();
    void selectDestination(const QString& folder);
    // Until no export or import work is left and the stores have saved.
    void waitUntilIdle();
    // Moves the manual clock on and runs what came due.
    void advance(double seconds);

    QString stateRoot() const { return m_profile.filePath(QStringLiteral("state")); }
    QString destinationRoot() const { return m_profile.filePath(QStringLiteral("Backups")); }
    FileTree destinationFiles() const { return fileTree(destinationRoot()); }

    LibraryBuilder library;
    MarchAprilLibrary assets;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeDesktopAccessibility> desktopAccessibility = std::make_shared<FakeDesktopAccessibility>();
    FakeFolderPanel panel;
    FakeSameFolderAlert alert;
    int settingsOpened = 0;
    int quitRequests = 0;

private:
    QTemporaryDir m_profile;
    AppComposition m_composition;
    std::unique_ptr<AppCore> m_core;
};

} // namespace lv::test
