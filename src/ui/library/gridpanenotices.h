#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace lv {

class MonthViewModel;

// The notices over a pane's asset grid, padded on the window's colour and rounded:
// "Loading assets…" while the model loads and has nothing yet, and the model's error
// in red. Main thread.
class GridPaneNotices : public QObject {
    Q_OBJECT

public:
    // `model` outlives the notices; the widgets are children of `pane`.
    GridPaneNotices(MonthViewModel& model, QWidget* pane);

    // The two notices, centred: lay it over the pane's content.
    QLayout* layout() const { return m_layout; }
    bool showsLoading() const;
    // Empty while no error shows.
    QString errorText() const;

private:
    void refresh();

    MonthViewModel& m_model;
    QWidget* m_loading;
    QLabel* m_error;
    QLayout* m_layout;
};

} // namespace lv
