/*
 * Wraps the About view in a top-level window without margins, whose size constraint holds it at
 * its layout's size hint so that it can't be resized.
 */
#include "ui/shell/aboutwindow.h"

#include "ui/settings/aboutview.h"

#include <QVBoxLayout>

namespace lv {

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(new AboutView)
{
    setWindowTitle(QStringLiteral("About Lumvale"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace lv
