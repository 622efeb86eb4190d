#include "ui/shell/aboutwindow.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("About Lumvale"));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("Lumvale %1").arg(QApplication::applicationVersion()), this);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace lv
