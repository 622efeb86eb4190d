#pragma once

#include "app/appenvironment.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace lv {

class AssetDetailView;
class AssetSelectionModel;
class MonthContentView;
class SceneExport;
class TimelineSidebarView;
class YearContentView;

// The screenshot scenes of the library's views over the library at hand, its
// newest year and that year's March: "grid-month" (a month with a selection,
// partly exported), "grid-loading" (the month as it arrives), "detail-photo" and
// "detail-video" (the detail of the month's first photo or video),
// "timeline-sidebar" (the sidebar over a partly exported year), "month-pane" and
// "year-pane". Main thread.
class LibraryScene : public QWidget {
    Q_OBJECT

public:
    // The scenes it shows.
    static const QStringList& names();

    LibraryScene(AppEnvironment environment, QString scene, QWidget* parent = nullptr);
    ~LibraryScene() override;

    // Ready to be captured.
    bool isSettled() const;

private:
    // What a scene shows and does.
    struct Spec;
    static const QList<Spec>& specs();

    void begin();
    void selectFirst();
    void exportTheMonth();
    bool sidebarSettled() const;
    bool monthSettled() const;

    AppEnvironment m_environment;
    const Spec& m_spec;
    int m_year = 0;
    int m_month = 3;
    std::unique_ptr<AssetSelectionModel> m_selection;
    TimelineSidebarView* m_sidebar = nullptr;
    MonthContentView* m_monthPane = nullptr;
    YearContentView* m_yearPane = nullptr;
    AssetDetailView* m_detail = nullptr;
    QTimer m_start;
    SceneExport* m_export = nullptr;
};

} // namespace lv
