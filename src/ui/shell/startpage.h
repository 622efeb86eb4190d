/*
 * Declares the page widget that mirrors a model it does not own. The accessors hand out its child
 * widgets, which belong to the page and must not be deleted by callers.
 */
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lv {

class StartPageModel;

// The main window's content until the library window takes its place.
class StartPage : public QWidget {
    Q_OBJECT

public:
    // The model is kept by reference and has to outlive the page.
    explicit StartPage(StartPageModel& model, QWidget* parent = nullptr);

    QPushButton* allowAccessButton() const { return m_allowAccess; }
    QPushButton* chooseFolderButton() const { return m_chooseFolder; }
    QPushButton* exportAllButton() const { return m_exportAll; }
    QLabel* accessLabel() const { return m_access; }
    QLabel* libraryLabel() const { return m_library; }
    QLabel* destinationLabel() const { return m_destination; }
    QLabel* progressLabel() const { return m_progress; }
    QProgressBar* progressBar() const { return m_progressBar; }

protected:
    // Starts the model's first access request or count, so merely constructing the page triggers
    // neither.
    void showEvent(QShowEvent* event) override;

private:
    // Rebuilds the whole display from the model, which makes it harmless to call more often than
    // needed.
    void refresh();

    StartPageModel& m_model;
    QLabel* m_access = nullptr;
    QPushButton* m_allowAccess = nullptr;
    QLabel* m_library = nullptr;
    QLabel* m_destination = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    QPushButton* m_exportAll = nullptr;
    QLabel* m_progress = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

} // namespace lv
