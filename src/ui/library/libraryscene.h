#pragma once

#include "app/appenvironment.h"
#include "model/photofetchscope.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;

namespace lv {

class AssetDetailView;
class AssetGridModel;
class AssetGridScrollView;
class AssetSelectionModel;
class MonthViewModel;
class TimelineAssetTile;
class TimelineGridSummary;

// The screenshot scenes of the library's grid and detail over the library at hand:
// "grid-month" (a month with a selection, partly exported), "grid-loading" (a year
// still arriving), "detail-photo" and "detail-video" (the detail of the month's
// first photo or video). Main thread.
class LibraryScene : public QWidget {
    Q_OBJECT

public:
    static bool handles(const QString& scene);

    LibraryScene(AppEnvironment environment, QString scene, QWidget* parent = nullptr);
    ~LibraryScene() override;

    // Ready to be captured.
    bool isSettled() const;

private:
    void begin();
    void followAssets();
    void followSelection();
    void exportPartOfTheMonth();
    void followExport();
    bool thumbnailsSettled() const;

    AppEnvironment m_environment;
    QString m_scene;
    int m_year = 0;
    int m_month = 3;
    std::unique_ptr<MonthViewModel> m_model;
    std::unique_ptr<AssetSelectionModel> m_selection;
    std::unique_ptr<TimelineAssetTile> m_tile;
    std::unique_ptr<AssetGridModel> m_gridModel;
    QLabel* m_title = nullptr;
    TimelineGridSummary* m_summary = nullptr;
    AssetGridScrollView* m_grid = nullptr;
    AssetDetailView* m_detail = nullptr;
    QTimer m_start;
    enum class Export { none, waiting, running, done } m_export = Export::none;
};

} // namespace lv
