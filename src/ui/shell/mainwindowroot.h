#pragma once

#include "app/appenvironment.h"
#include "ui/library/contentview.h"

#include <QWidget>

namespace lv {

class FocusedActions;
class ImportView;

// The root of a main window's content: the content view, handed new inputs only
// when the destination manager, the timeline history or its state change.
class MainWindowRoot : public QWidget {
    Q_OBJECT

public:
    // The environment's services and `focused` outlive the root.
    MainWindowRoot(AppEnvironment environment, FocusedActions* focused, QWidget* parent = nullptr);
    ~MainWindowRoot() override;

    ContentView& content() const { return *m_content; }
    // The library's import sheet while it is open.
    ImportView* importSheet() const;
    // The library's views and the history have nothing left to load.
    bool isSettled() const;

private:
    ContentView::Inputs inputs() const;
    void refresh();

    AppEnvironment m_environment;
    ContentView* m_content;
};

} // namespace lv
