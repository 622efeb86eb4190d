#pragma once

#include "app/appenvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>

namespace lv {

class AppCore;
class MainWindow;
class SettingsWindow;

// A capture scene beyond the main window: once the services are up it drives
// them through the user's steps (export, import, a folder check) and names the
// window that shows the result. Main thread.
class ScreenshotScene : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        importProgress,
        importComplete,
        importPreviousBackupMissing,
        alertTimelineFailed,
        issuesList,
        issuesListNarrow,
        settingsAutoExport,
        settingsAutoExportNarrow,
        settingsExportIssues,
        settingsAdvanced,
        recoveryMigrationConflict,
        recoveryOrphanedProgress,
    };

    static std::optional<Kind> kindOf(const QString& scene);

    ScreenshotScene(Kind kind, AppCore& core, MainWindow& window, AppEnvironment environment,
                    QObject* parent = nullptr);
    ~ScreenshotScene() override;

    // Takes the next step when it can; true once the target shows the scene.
    bool advance();
    QWidget* target() const;
    // A running import moves on quickly: its progress is grabbed on the first look.
    int requiredChecks() const { return m_kind == Kind::importProgress ? 1 : 2; }

private:
    enum class Step { waiting, exporting, shown };

    bool servicesReady() const;
    bool exportFinished() const;
    void runAutoExportNow();
    void requestImport();
    void showIssues();
    bool isSettingsScene() const;
    void showSettings();
    bool settingsShow();
    bool targetShows();

    Kind m_kind;
    AppCore& m_core;
    QPointer<MainWindow> m_window;
    AppEnvironment m_environment;
    Step m_step = Step::waiting;
    std::unique_ptr<QWidget> m_issues;
    std::unique_ptr<SettingsWindow> m_settings;
    QPointer<QDialog> m_sheet;
};

} // namespace lv
