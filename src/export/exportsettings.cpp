/*
 * Loads the export settings from the user defaults at construction, then keeps memory and defaults
 * in step through the setters. A setter updates the value in memory first, emits its change signal
 * only if the value differs, then stores it and emits written(). Directly connected slots on a
 * change signal therefore run before the defaults are written, while those on written() run after.
 */
#include "export/exportsettings.h"

#include "export/exportrecordstores.h"
#include "platform/core/userdefaults.h"

namespace lv {

ExportSettings::ExportSettings(UserDefaults& userDefaults, ExportRecordStores& records, QObject* parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_records(records)
{
    // A stored string that maps to no selection falls back to edited; the video layout below falls
    // back to flat the same way.
    m_versionSelection.set(
        fromRawValue(std::type_identity<ExportVersionSelection>(),
                     m_userDefaults.stringValue(QString::fromLatin1(kVersionSelectionKey)))
            .value_or(ExportVersionSelection::edited));
    m_livePhotosPairedExport.set(m_userDefaults.boolValue(QString::fromLatin1(kLivePhotosPairedExportKey)));
    m_videoLayout = fromRawValue(std::type_identity<ExportVideoLayout>(),
                                 m_userDefaults.stringValue(QString::fromLatin1(kVideoLayoutKey)))
                        .value_or(ExportVideoLayout::flat);
    m_convertHEICToJPEG.set(m_userDefaults.boolValue(QString::fromLatin1(kConvertHEICToJPEGKey)));
    m_records.setConvertHEICToJPEG(convertHEICToJPEG());
}

void ExportSettings::persist(const char* key, const QVariant& value)
{
    m_userDefaults.setValue(QString::fromLatin1(key), value);
    emit written();
}

void ExportSettings::setVersionSelection(ExportVersionSelection selection)
{
    if (m_versionSelection.set(selection))
        emit versionSelectionChanged();
    persist(kVersionSelectionKey, toRawValue(selection));
}

void ExportSettings::setConvertHEICToJPEG(bool convert)
{
    if (m_convertHEICToJPEG.set(convert))
        emit convertHEICToJPEGChanged();
    // Stored here rather than through persist(), which would emit written() before the record
    // stores have the new value.
    m_userDefaults.setValue(QString::fromLatin1(kConvertHEICToJPEGKey), convert);
    m_records.setConvertHEICToJPEG(convert);
    emit written();
}

void ExportSettings::setLivePhotosPairedExport(bool paired)
{
    if (m_livePhotosPairedExport.set(paired))
        emit livePhotosPairedExportChanged();
    persist(kLivePhotosPairedExportKey, paired);
}

void ExportSettings::setVideoLayout(ExportVideoLayout layout)
{
    if (m_videoLayout != layout) {
        m_videoLayout = layout;
        emit videoLayoutChanged();
    }
    persist(kVideoLayoutKey, toRawValue(layout));
}

ExportSettingsSnapshot ExportSettings::snapshot(std::optional<ExportVersionSelection> selection) const
{
    // A given selection replaces the current one in this snapshot only; nothing is stored.
    return {selection.value_or(versionSelection()), livePhotosPairedExport(), videoLayout()};
}

} // namespace lv
