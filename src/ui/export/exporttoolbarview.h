#pragma once

#include "app/appenvironment.h"
#include "persistence/recordstore/recordstorestate.h"
#include "ui/export/manualtoolbarpresentation.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QToolButton;

namespace lv {

class AutoSyncManager;
class AutoSyncStatusPill;
class LibraryTreeLoading;

// The main window's toolbar content: the destination button, the Auto Export pill,
// Settings, and the manual export group (the primary export button, Pause or Resume,
// Cancel). Every action is one call into a service; everything shown is read from
// their state, rebuilt whenever it changes.
class ExportToolbarView : public QWidget {
    Q_OBJECT

public:
    static constexpr auto kPrimaryObjectName = "manual-export-primary";
    static constexpr int kFolderNameWidth = 180;

    // The environment's services outlive the view.
    explicit ExportToolbarView(const AppEnvironment& environment, QWidget* parent = nullptr);
    ~ExportToolbarView() override;

    void setSection(LibrarySection section);
    void setSelection(const QSet<LibrarySelection>& selectionSet, const std::optional<LibrarySelection>& focused);
    void setHistoryState(RecordStoreState state);

    // What the primary button shows and exports now.
    ManualToolbarPresentation presentation() const;

    QPushButton* destinationButton() const { return m_destination; }
    QString destinationSymbol() const { return m_destinationSymbol; }
    AutoSyncStatusPill* pill() const { return m_pill; }
    QToolButton* settingsButton() const { return m_settings; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* cancelButton() const { return m_cancel; }
    QMessageBox* supersedeConfirmation() const { return m_confirmation; }
    const LibraryTreeLoading& treeLoading() const { return *m_treeLoading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeManualGroup();
    void observe();
    void refresh();
    void refreshDestination();
    void refreshManualGroup();
    void pressPrimary();
    void runManualExport();
    void pauseOrResume();
    void cancelAndClear();

    AppEnvironment m_environment;
    AutoSyncManager& m_autoSync;
    LibrarySection m_section = LibrarySection::timeline;
    QSet<LibrarySelection> m_selectionSet;
    std::optional<LibrarySelection> m_focused;
    RecordStoreState m_historyState = RecordStoreState::unconfigured;
    QPushButton* m_destination;
    QString m_destinationSymbol;
    AutoSyncStatusPill* m_pill;
    QToolButton* m_settings;
    QPushButton* m_primary = nullptr;
    QPushButton* m_pause = nullptr;
    // Whether the pause button's icon shows the paused state; none until drawn.
    std::optional<bool> m_pauseIconPaused;
    QPushButton* m_cancel = nullptr;
    LibraryTreeLoading* m_treeLoading = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace lv
