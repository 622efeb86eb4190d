#include "ui/shell/mainwindowroot.h"

#include "app/appcore.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "platform/core/userdefaults.h"
#include "records/exportrecordstore.h"
#include "ui/export/importview.h"
#include "ui/settings/onboardingview.h"
#include "ui/settings/whatsnewpresenter.h"
#include "ui/shell/startpage.h"
#include "ui/shell/startpagemodel.h"

#include <QStackedLayout>

namespace lv {

MainWindowRoot::MainWindowRoot(AppEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_model(new StartPageModel(std::move(environment), this))
    , m_page(new StartPage(*m_model, this))
    , m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_page);
    if (m_environment.photoLibraryManager)
        connect(m_environment.photoLibraryManager, &PhotoLibraryManager::isAuthorizedChanged, this,
                &MainWindowRoot::route);
    connect(m_environment.exportManager, &ExportManager::importSheetRequestChanged, this,
            &MainWindowRoot::presentImportSheet);
    route();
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

bool MainWindowRoot::onboardingIsDue() const
{
    const AppEnvironment& services = m_environment;
    return services.defaults && services.accessibility && services.photoLibraryManager
        && services.photoLibraryManager->isAuthorized()
        && !services.defaults->value(QString::fromLatin1(AppCore::kOnboardingKey)).toBool();
}

void MainWindowRoot::route()
{
    if (!onboardingIsDue() || m_onboarding)
        return;
    m_onboarding = new OnboardingView({*m_environment.exportDestinationManager, *m_environment.exportManager,
                                       *m_environment.exportRecordStore, *m_environment.accessibility},
                                      true, [this] { completeOnboarding(); }, this);
    m_stack->addWidget(m_onboarding);
    m_stack->setCurrentWidget(m_onboarding);
}

void MainWindowRoot::completeOnboarding()
{
    m_environment.defaults->setValue(QString::fromLatin1(AppCore::kOnboardingKey), true);
    m_stack->setCurrentWidget(m_page);
    m_onboarding->deleteLater();
    m_onboarding = nullptr;
}

void MainWindowRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_presentedWhatsNew || !m_environment.whatsNewState || !m_environment.urlOpener)
        return;
    m_presentedWhatsNew = true;
    presentWhatsNewIfDue(*window(), *m_environment.whatsNewState, *m_environment.urlOpener,
                         m_environment.isScreenshotMode);
}

} // namespace lv
