#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace lv {

class MonthViewModel;

// The notices over a pane's asset grid, padded on the window's colour and rounded:
// "Loading assets…" while the model loads and has nothing yet, the pane's empty
// sentence once a complete load found nothing, and the model's error in red. Main thread.
class GridPaneNotices : public QObject {
    Q_OBJECT

public:
    // `model` outlives the notices; the widgets are children of `pane`.
    GridPaneNotices(MonthViewModel& model, QWidget* pane);

    // The two notices, centred: lay it over the pane's content.
    QLayout* layout() const { return m_layout; }
    bool showsLoading() const;
    // Said once the pane's scope has loaded with no asset.
    void setEmptyText(const QString& text);
    // Empty while the empty sentence does not show.
    QString emptyNotice() const;
    // Empty while no error shows.
    QString errorText() const;

signals:
    // After every look at the model: the notices may have changed.
    void refreshed();

private:
    bool showsEmpty() const;
    void refresh();

    MonthViewModel& m_model;
    QWidget* m_loading;
    QLabel* m_empty;
    QLabel* m_error;
    QLayout* m_layout;
};

} // namespace lv
