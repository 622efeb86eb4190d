/*
 * Reports a launch error on standard error first, then in a critical message box unless the
 * platform is one that draws nothing. The report runs an event loop of its own until the box is
 * finished, so it doesn't need the application's main loop to be running.
 */
#include "ui/shell/fatalerror.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QMessageBox>

#include <cstdio>

namespace lv {

namespace {

constexpr int kTextWidth = 440;

} // namespace

bool FatalError::hasDisplay(const QString& platformName)
{
    return platformName != u"offscreen" && platformName != u"minimal";
}

std::unique_ptr<QMessageBox> FatalError::box(const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Lumvale"),
                                             QStringLiteral("Lumvale cannot start"), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    // A message box sizes itself to its shortest text: a path would wrap at every slash.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(kTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());
    return box;
}

void FatalError::report(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (!hasDisplay(QGuiApplication::platformName()))
        return;
    const std::unique_ptr<QMessageBox> shown = box(text);
    QEventLoop loop;
    QObject::connect(shown.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    // open returns at once; the waiting is done by the loop below, which the connection above ends
    // when the box is closed.
    shown->open();
    loop.exec();
}

} // namespace lv
