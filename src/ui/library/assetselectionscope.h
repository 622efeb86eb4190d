#pragma once

#include <QWidget>

#include <functional>

namespace lv {

class AssetSelectionModel;

// Hands the content it hosts the window's selected asset, to read and to write,
// through the one shared selection model. Main thread.
class AssetSelectionScope : public QWidget {
    Q_OBJECT

public:
    using Content = std::function<QWidget*(AssetSelectionModel& selection, QWidget* parent)>;

    // `selection` outlives the scope.
    AssetSelectionScope(AssetSelectionModel& selection, const Content& content, QWidget* parent = nullptr);

    AssetSelectionModel& selection() const { return m_selection; }
    QWidget* content() const { return m_content; }

private:
    AssetSelectionModel& m_selection;
    QWidget* m_content;
};

} // namespace lv
