#pragma once

#include <QWidget>

namespace lv {

// The About window: one per process, raised when asked again. It receives no services.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

} // namespace lv
