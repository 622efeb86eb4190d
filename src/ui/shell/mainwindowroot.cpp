#include "ui/shell/mainwindowroot.h"

#include "ui/shell/startpage.h"
#include "ui/shell/startpagemodel.h"

#include <QVBoxLayout>

namespace lv {

MainWindowRoot::MainWindowRoot(AppEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_model(new StartPageModel(std::move(environment), this))
    , m_page(new StartPage(*m_model, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
}

MainWindowRoot::~MainWindowRoot() = default;

bool MainWindowRoot::isSettled() const
{
    return m_model->isSettled();
}

} // namespace lv
