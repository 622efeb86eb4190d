#include "ui/shell/mainwindowroot.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "platform/async/spawn.h"
#include "ui/export/importview.h"
#include "ui/shell/startpage.h"
#include "ui/shell/startpagemodel.h"

#include <QVBoxLayout>

namespace lv {

MainWindowRoot::MainWindowRoot(AppEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_model(new StartPageModel(std::move(environment), this))
    , m_page(new StartPage(*m_model, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    connect(m_environment.exportManager, &ExportManager::importSheetRequestChanged, this,
            &MainWindowRoot::presentImportSheet);
}

void MainWindowRoot::presentImportSheet()
{
    if (m_importSheet || !m_environment.exportManager->importSheetRequest())
        return;
    m_importSheet = new ImportView(m_environment, [destination = m_environment.exportDestinationManager] {
        spawn([destination]() -> Task<void> {
            Task<void> choosing = destination->chooseFolder();
            co_await std::move(choosing);
        });
    }, window());
    connect(m_importSheet, &QDialog::finished, m_importSheet, &QObject::deleteLater);
    m_importSheet->open();
}

MainWindowRoot::~MainWindowRoot() = default;

bool MainWindowRoot::isSettled() const
{
    return m_model->isSettled();
}

} // namespace lv
