#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace lv {

class AssetGridScrollView;
class ExportManager;
class MonthViewModel;

// A screenshot scene's row of its table by name, the first row for an unknown name.
template <class Spec>
const Spec& sceneSpec(const QList<Spec>& table, const QString& name)
{
    const auto found = std::ranges::find(table, name, &Spec::name);
    return found == table.end() ? table.first() : *found;
}

template <class Spec>
QStringList sceneNames(const QList<Spec>& table)
{
    QStringList names;
    for (const Spec& spec : table)
        names << spec.name;
    return names;
}

// Whether a grid pane has its whole scope and every visible tile its thumbnail.
bool gridPaneSettled(const MonthViewModel& model, const AssetGridScrollView& grid);

// One export a screenshot scene starts, followed until its work has ended. Main thread.
class SceneExport : public QObject {
    Q_OBJECT

public:
    // `exports` outlives this object; `done` runs once the export's work has ended.
    SceneExport(ExportManager& exports, std::function<void()> done, QObject* parent);

    // Call right after starting the export.
    void start();
    // Started and its work not ended yet.
    bool isBusy() const { return m_phase == Phase::waiting || m_phase == Phase::running; }

private:
    void follow();

    enum class Phase { none, waiting, running, done };
    ExportManager& m_exports;
    std::function<void()> m_done;
    Phase m_phase = Phase::none;
};

} // namespace lv
