#pragma once

#include <QWidget>

namespace lv {

// Says why the export settings are locked while an export runs.
class ExportInProgressBanner : public QWidget {
    Q_OBJECT

public:
    explicit ExportInProgressBanner(QWidget* parent = nullptr);
};

} // namespace lv
