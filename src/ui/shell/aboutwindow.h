#pragma once

#include <QWidget>

namespace lv {

class AboutView;

// The About window: one per process, raised when asked again. It receives no services.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    AboutView& view() const { return *m_view; }

private:
    AboutView* m_view;
};

} // namespace lv
