#pragma once

#include "app/appenvironment.h"
#include "ui/export/importview.h"

#include <QPointer>
#include <QWidget>

namespace lv {

class StartPage;
class StartPageModel;

// The root of a main window's content: the start page, until the library window takes its place.
class MainWindowRoot : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowRoot(AppEnvironment environment, QWidget* parent = nullptr);
    ~MainWindowRoot() override;

    StartPageModel& startPageModel() { return *m_model; }
    StartPage& startPage() { return *m_page; }
    // Nothing is loading any more.
    bool isSettled() const;
    // The import sheet while it is open.
    ImportView* importSheet() const { return m_importSheet; }

private:
    // Each new request of the export manager opens the sheet, unless it is open.
    void presentImportSheet();

    AppEnvironment m_environment;
    QPointer<ImportView> m_importSheet;
    StartPageModel* m_model = nullptr;
    StartPage* m_page = nullptr;
};

} // namespace lv
