#include "ui/shell/mainwindow.h"

#include "ui/export/recordstorealerthost.h"
#include "ui/shell/mainwindowroot.h"

#include <QPointer>
#include <QTimer>

namespace lv {

namespace {

QList<MainWindow*>& openWindows()
{
    static QList<MainWindow*> windows;
    return windows;
}

} // namespace

MainWindow::MainWindow(AppEnvironment environment, std::function<void()> start, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new MainWindowRoot(environment, this))
    , m_alerts(new RecordStoreAlertHost(std::move(environment), this))
    , m_start(std::move(start))
{
    setWindowTitle(QStringLiteral("Lumvale"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_root);
    setMinimumSize(m_root->minimumSizeHint());
    resize(kDefaultSize);
    openWindows().append(this);
}

MainWindow::~MainWindow()
{
    openWindows().removeOne(this);
}

const QList<MainWindow*>& MainWindow::all()
{
    return openWindows();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_start)
        return;
    // On a later turn, so that the window paints before the services start.
    QTimer::singleShot(0, this, std::exchange(m_start, nullptr));
}

} // namespace lv
