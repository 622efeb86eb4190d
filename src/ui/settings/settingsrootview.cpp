/*
 * Hosts the three settings tabs and ties the selected one to a stored user default in both
 * directions. A tab change is written by storeTab, and a change of the default from elsewhere is
 * applied by showStoredTab. The issues view is built only when its tab is first current. Tab
 * positions are looked up in allSettingsTabs, so the tabs must be added in that list's order.
 */
#include "ui/settings/settingsrootview.h"

#include "platform/core/userdefaults.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/export/exportissuesview.h"
#include "ui/settings/advancedsettingsview.h"
#include "ui/settings/autoexportsettingsview.h"

#include <QVBoxLayout>

namespace lv {

namespace {

const QString kSelectedTabKey = QString::fromLatin1(kSelectedSettingsTabKey);

} // namespace

SettingsRootView::SettingsRootView(AppEnvironment environment, RowTicker::Factory tickers, QWidget* parent)
    : QTabWidget(parent)
    , m_environment(std::move(environment))
    , m_autoExport(new AutoExportSettingsView(m_environment, std::move(tickers), this))
    , m_issuesTab(new QWidget(this))
    , m_advanced(new AdvancedSettingsView(m_environment, this))
{
    setObjectName(u"settings-root"_qs);
    setDocumentMode(true);
    const QColor ink = LvPalette::primary(palette());
    const qreal ratio = devicePixelRatioF();
    addTab(m_autoExport, Icons::pixmap(u"arrow.triangle.2.circlepath"_qs, 16, ink, ratio), u"Auto Export"_qs);
    addTab(m_issuesTab, Icons::pixmap(u"exclamationmark.triangle"_qs, 16, ink, ratio), u"Export Issues"_qs);
    addTab(m_advanced, Icons::pixmap(u"slider.horizontal.3"_qs, 16, ink, ratio), u"Advanced"_qs);
    auto* issuesLayout = new QVBoxLayout(m_issuesTab);
    issuesLayout->setContentsMargins(0, 0, 0, 0);
    connect(this, &QTabWidget::currentChanged, this, &SettingsRootView::buildIssuesWhenShown);
    // The stored tab is restored before storeTab is connected, so opening the settings does not
    // write to the defaults.
    showStoredTab();
    // Covers the case where restoring changed no index and so sent no signal; if the view has
    // already been built, the call returns at once.
    buildIssuesWhenShown();
    connect(this, &QTabWidget::currentChanged, this, &SettingsRootView::storeTab);
    connect(m_environment.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kSelectedTabKey)
            showStoredTab();
    });
}

SettingsTab SettingsRootView::storedTab(const UserDefaults& defaults)
{
    // A stored value that matches no tab falls back to Auto Export.
    return fromRawValue(std::type_identity<SettingsTab>(), defaults.stringValue(kSelectedTabKey))
        .value_or(SettingsTab::autoExport);
}

SettingsTab SettingsRootView::selectedTab() const
{
    // With no current tab the index is -1, which value() also turns into the default.
    return allSettingsTabs().value(currentIndex(), SettingsTab::autoExport);
}

void SettingsRootView::showStoredTab()
{
    setCurrentIndex(int(allSettingsTabs().indexOf(storedTab(*m_environment.defaults))));
}

void SettingsRootView::buildIssuesWhenShown()
{
    if (m_exportIssues || currentWidget() != m_issuesTab)
        return;
    m_exportIssues = new ExportIssuesView(m_environment, m_issuesTab);
    m_issuesTab->layout()->addWidget(m_exportIssues);
    m_exportIssues->show();
}

void SettingsRootView::storeTab(int index)
{
    const QString raw = toRawValue(allSettingsTabs().value(index, SettingsTab::autoExport));
    // Writing only a differing value ends the loop in which a changed default selects a tab and
    // the tab change comes back here.
    if (m_environment.defaults->stringValue(kSelectedTabKey) != raw)
        m_environment.defaults->setValue(kSelectedTabKey, raw);
}

} // namespace lv
