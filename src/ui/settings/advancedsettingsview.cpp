/*
 * Offers the export format, folder layout and update check as toggles that write straight to the
 * ExportManager and the updater. The page keeps no copy of the settings: a toggle calls a setter,
 * the owner's change signal leads to refresh, and refresh reads every value back into the toggles.
 * build must run before the first refresh, which uses the widgets it makes. While there is export
 * work, the export toggles are disabled and a banner is shown.
 */
#include "ui/settings/advancedsettingsview.h"

#include "app/appupdating.h"
#include "export/exportmanager.h"
#include "ui/settings/exportinprogressbanner.h"
#include "ui/settings/settingsform.h"
#include "ui/settings/settingstoggle.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace lv {

namespace {

// These texts tell the user about file names, folders and what happens to existing files, so a
// change in how exports behave has to be matched here.
const QString kIncludeOriginalsHelp =
    u"Off: each photo is exported once, in the version your photo library shows you. Edited photos write the edit. Unedited "
    u"photos write the original bytes, with HEIC photos written as JPEG when conversion is on.\n\nOn: edited photos "
    u"additionally write a `_orig` companion holding the unmodified original bytes — e.g. `IMG_0001.JPG` (the edit) "
    u"next to `IMG_0001_orig.HEIC` (the original). Unedited photos still export a single file. Paired Live Photo "
    u"export also writes the motion file."_qs;
const QString kConvertHelp =
    u"Re-encode HEIC and HEIF photos as high-quality JPEG on export. Useful if your destination (a NAS, a Windows PC, "
    u"an older photo viewer) doesn't understand HEIC.\n\nApplies to new exports only. Existing HEIC files on disk are "
    u"not touched; re-run an Export action (Export All, Export Month, Export Album, or wait for Auto Export) to "
    u"convert them.\n\nNon-HEIC photos are unaffected."_qs;
const QString kLivePhotosHelp =
    u"Writes the paired video (a .MOV file) next to the still for each Live Photo (e.g. IMG_0001.HEIC alongside "
    u"IMG_0001.MOV).\n\nOff by default. A Live Photo's paired video is typically 1–3 MB, so libraries with many Live "
    u"Photos can roughly double in size on disk when this is on.\n\nShared-album Live Photos stay still-only — the "
    u"library doesn't provide their paired video."_qs;
const QString kVideosHelp =
    u"Off: photos and videos share each month or album folder.\n\nOn: videos go into a \"videos\" subfolder next to "
    u"their photos. The paired video of a Live Photo is an exception — it stays next to its still so the pair isn't "
    u"split across folders.\n\nApplies to new exports only. Videos already on disk stay where they are; turning this "
    u"on later produces a mixed layout until you re-export."_qs;
// Given to the toggle whether or not there is an updater.
const QString kUpdatesHelp = u"Lumvale is updated by your package manager, which checks for updates itself. Nothing is "
                              u"installed until you choose to."_qs;

} // namespace

AdvancedSettingsView::AdvancedSettingsView(AppEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setMinimumSize(460, 460);
    build();
    // The manager must not be null, since refresh dereferences it; the updater may be.
    ExportManager* manager = m_environment.exportManager;
    // One loop can connect these signals because they share a single pointer type; a signal with
    // other parameters would not fit the list and needs its own connect. The first four report
    // changed values, also when they were changed elsewhere, and the last three report changes in
    // export activity, which can alter the lock.
    for (auto signal : {&ExportManager::versionSelectionChanged, &ExportManager::convertHEICToJPEGChanged,
                        &ExportManager::livePhotosPairedExportChanged, &ExportManager::videoLayoutChanged,
                        &ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                        &ExportManager::isPreparingExportChanged})
        connect(manager, signal, this, &AdvancedSettingsView::refresh);
    // The signals report only later changes, so the first values are filled in here.
    refresh();
}

void AdvancedSettingsView::build()
{
    QVBoxLayout* column = SettingsForm::column(this);
    m_bannerSection = SettingsForm::section(column, {});
    // Without margins the banner fills its section from edge to edge. The section is kept as a
    // member so that refresh can hide it whole.
    SettingsForm::sectionLayout(m_bannerSection)->setContentsMargins(0, 0, 0, 0);
    SettingsForm::sectionLayout(m_bannerSection)->addWidget(new ExportInProgressBanner(m_bannerSection));

    QGroupBox* format = SettingsForm::section(column, u"Format"_qs);
    m_includeOriginals = new SettingsToggle(u"Include originals for edited photos"_qs, kIncludeOriginalsHelp, format);
    m_convertHEIC = new SettingsToggle(u"Convert HEIC to JPEG"_qs, kConvertHelp, format);
    m_livePhotosPaired = new SettingsToggle(u"Export Live Photos as paired image + video"_qs, kLivePhotosHelp, format);
    for (SettingsToggle* toggle : {m_includeOriginals, m_convertHEIC, m_livePhotosPaired})
        SettingsForm::sectionLayout(format)->addWidget(toggle);
    QGroupBox* organization = SettingsForm::section(column, u"Organization"_qs);
    m_videoSubfolder = new SettingsToggle(u"Separate videos into a subfolder"_qs, kVideosHelp, organization);
    SettingsForm::sectionLayout(organization)->addWidget(m_videoSubfolder);
    QGroupBox* updates = SettingsForm::section(column, u"Updates"_qs);
    m_automaticUpdates = new SettingsToggle(u"Automatically check for updates"_qs, kUpdatesHelp, updates);
    // A fixed name lets the check box be found with findChild, whatever its label says.
    m_automaticUpdates->checkBox()->setObjectName(u"settings.advanced.automatic-updates"_qs);
    SettingsForm::sectionLayout(updates)->addWidget(m_automaticUpdates);
    column->addStretch();

    ExportManager* manager = m_environment.exportManager;
    // The manager is the context object, so the connection ends with it and the captured pointer
    // is not used afterwards. On selects editedWithOriginals and off selects edited; refresh reads
    // the choice back through includesOriginals.
    connect(m_includeOriginals, &SettingsToggle::toggled, manager, [manager](bool on) {
        manager->setVersionSelection(on ? ExportVersionSelection::editedWithOriginals : ExportVersionSelection::edited);
    });
    connect(m_convertHEIC, &SettingsToggle::toggled, manager, &ExportManager::setConvertHEICToJPEG);
    connect(m_livePhotosPaired, &SettingsToggle::toggled, manager, &ExportManager::setLivePhotosPairedExport);
    // On maps to subfolder and off to flat. In the other direction, refresh compares with
    // subfolder alone, so another layout would show as off.
    connect(m_videoSubfolder, &SettingsToggle::toggled, manager, [manager](bool on) {
        manager->setVideoLayout(on ? ExportVideoLayout::subfolder : ExportVideoLayout::flat);
    });
    // Without an updater the toggle is left unconnected, and refresh disables it.
    if (AppUpdating* updater = m_environment.appUpdater) {
        connect(m_automaticUpdates, &SettingsToggle::toggled, updater, &AppUpdating::setAutomaticallyChecksForUpdates);
        connect(updater, &AppUpdating::automaticallyChecksForUpdatesChanged, this, &AdvancedSettingsView::refresh);
    }
}

void AdvancedSettingsView::refresh()
{
    const ExportManager& manager = *m_environment.exportManager;
    // Read once, so that the banner and the four export toggles agree within one refresh.
    const bool locked = manager.hasExportWork();
    m_bannerSection->setVisible(locked);
    m_includeOriginals->showChecked(manager.includesOriginals());
    m_convertHEIC->showChecked(manager.convertHEICToJPEG());
    m_livePhotosPaired->showChecked(manager.livePhotosPairedExport());
    m_videoSubfolder->showChecked(manager.videoLayout() == ExportVideoLayout::subfolder);
    // Covers the toggles that change how files are exported. The update toggle is left out because
    // it has its own condition below.
    for (SettingsToggle* toggle : {m_includeOriginals, m_convertHEIC, m_livePhotosPaired, m_videoSubfolder})
        toggle->setEnabled(!locked);
    // Without an updater, or under one that leaves updates to the package manager (the
    // help text says so), the check is fixed; export work never locks it.
    AppUpdating* updater = m_environment.appUpdater;
    // With no updater both expressions stop at the null pointer and give false, so the toggle is
    // unchecked and disabled. With an updater that offers no automatic checks, the toggle still
    // shows the updater's value but can't be changed.
    m_automaticUpdates->showChecked(updater && updater->automaticallyChecksForUpdates());
    m_automaticUpdates->setEnabled(updater && updater->offersAutomaticChecks());
}

} // namespace lv
