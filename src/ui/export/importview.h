#pragma once

#include "app/appenvironment.h"
#include "ui/export/importpresentation.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lv {

class ImportSummaryBox;
class SymbolView;

// The sheet of "Import Existing Backup…": follows one import through its states
// and offers what each state allows. It shows whatever the export manager
// publishes and starts nothing but the service calls of its buttons. Window-modal,
// opened with open(). Main thread.
class ImportView : public QDialog {
    Q_OBJECT

public:
    // Without `onChooseAnotherFolder` the previous-backup state offers only "Use as New Folder".
    ImportView(AppEnvironment environment, std::function<void()> onChooseAnotherFolder = {},
               QWidget* parent = nullptr);
    ~ImportView() override;

    ImportPresentation::State state() const { return m_state; }
    QString title() const;
    QString message() const;
    QString hint() const;
    const std::optional<QString>& newFolderError() const { return m_newFolderError; }
    const QList<ImportPresentation::Row>& rows() const;

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* useAsNewFolderButton() const { return m_useAsNewFolder; }
    QPushButton* chooseAnotherFolderButton() const { return m_chooseAnother; }
    QPushButton* exportRemainingButton() const { return m_exportRemaining; }

    // A pending previous-backup decision keeps the sheet open.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void observe();
    void refresh();
    void showState(const ImportPresentation::Inputs& inputs);
    void showImporting(const ImportPresentation::Inputs& inputs);
    void showFailedOrStopped(const ImportPresentation::Inputs& inputs);
    void showPreviousBackupMissing(const ImportPresentation::Inputs& inputs);
    void showComplete(const ImportPresentation::Inputs& inputs);
    void setSymbol(const QString& symbol, const QColor& colour);
    void dismiss();

    void cancelImport();
    void retryImport();
    void useAsNewFolder();
    void exportRemaining();

    AppEnvironment m_environment;
    std::function<void()> m_onChooseAnotherFolder;
    ImportPresentation::State m_state = ImportPresentation::State::stopped;
    std::optional<QString> m_newFolderError;

    SymbolView* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QProgressBar* m_progress = nullptr;
    ImportSummaryBox* m_summary = nullptr;
    QLabel* m_recognized = nullptr;
    QLabel* m_collectionsSkipped = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_useAsNewFolder = nullptr;
    QPushButton* m_chooseAnother = nullptr;
    QPushButton* m_exportRemaining = nullptr;
};

} // namespace lv
