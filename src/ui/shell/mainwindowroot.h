#pragma once

#include "app/appenvironment.h"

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

private:
    StartPageModel* m_model = nullptr;
    StartPage* m_page = nullptr;
};

} // namespace lv
