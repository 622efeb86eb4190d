#pragma once

#include "app/appenvironment.h"

#include <QWidget>

class QGroupBox;

namespace lv {

class SettingsToggle;

// The Advanced tab: the export format, folder layout and update check, each a
// toggle over the export manager's or the updater's live setting. The four export
// toggles lock while the export manager has work. Main thread.
class AdvancedSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedSettingsView(AppEnvironment environment, QWidget* parent = nullptr);

    SettingsToggle* includeOriginals() const { return m_includeOriginals; }
    SettingsToggle* convertHEIC() const { return m_convertHEIC; }
    SettingsToggle* livePhotosPaired() const { return m_livePhotosPaired; }
    SettingsToggle* videoSubfolder() const { return m_videoSubfolder; }
    SettingsToggle* automaticUpdates() const { return m_automaticUpdates; }
    // The banner's section, shown while an export runs.
    QGroupBox* bannerSection() const { return m_bannerSection; }

private:
    void build();
    void refresh();

    AppEnvironment m_environment;
    QGroupBox* m_bannerSection = nullptr;
    SettingsToggle* m_includeOriginals = nullptr;
    SettingsToggle* m_convertHEIC = nullptr;
    SettingsToggle* m_livePhotosPaired = nullptr;
    SettingsToggle* m_videoSubfolder = nullptr;
    SettingsToggle* m_automaticUpdates = nullptr;
};

} // namespace lv
