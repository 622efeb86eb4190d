#pragma once

#include "model/runs/exportsettingssnapshot.h"
#include "platform/core/observablevaluebridge.h"

#include <QObject>

#include <optional>

namespace lv {

class ExportRecordStores;
class UserDefaults;

// The four export settings in their stored forms, each with a bridge that delivers
// every write, equal ones too. Main thread.
class ExportSettings : public QObject {
    Q_OBJECT

public:
    static constexpr auto kVersionSelectionKey = "exportVersionSelection";
    static constexpr auto kConvertHEICToJPEGKey = "exportConvertHEICToJPEG";
    static constexpr auto kLivePhotosPairedExportKey = "livePhotosPairedExport";
    static constexpr auto kVideoLayoutKey = "exportVideoLayout";

    // Reads the stored forms and copies the HEIC setting into the record stores.
    ExportSettings(UserDefaults& userDefaults, ExportRecordStores& records, QObject* parent = nullptr);

    ExportVersionSelection versionSelection() const { return m_versionSelection.value(); }
    bool convertHEICToJPEG() const { return m_convertHEICToJPEG.value(); }
    bool livePhotosPairedExport() const { return m_livePhotosPairedExport.value(); }
    ExportVideoLayout videoLayout() const { return m_videoLayout; }
    // Each setter persists and then emits written(), also for an equal value.
    void setVersionSelection(ExportVersionSelection selection);
    void setConvertHEICToJPEG(bool convert);
    void setLivePhotosPairedExport(bool paired);
    void setVideoLayout(ExportVideoLayout layout);
    ExportSettingsSnapshot snapshot(std::optional<ExportVersionSelection> selection = std::nullopt) const;

    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const { return m_versionSelection.publisher(); }
    BridgePublisher<bool> convertHEICToJPEGPublisher() const { return m_convertHEICToJPEG.publisher(); }
    BridgePublisher<bool> livePhotosPairedExportPublisher() const { return m_livePhotosPairedExport.publisher(); }

signals:
    void versionSelectionChanged();
    void convertHEICToJPEGChanged();
    void livePhotosPairedExportChanged();
    void videoLayoutChanged();
    // After every setter, once the value is stored.
    void written();

private:
    void persist(const char* key, const QVariant& value);

    UserDefaults& m_userDefaults;
    ExportRecordStores& m_records;
    ObservableValueBridge<ExportVersionSelection> m_versionSelection{ExportVersionSelection::edited};
    ObservableValueBridge<bool> m_convertHEICToJPEG{false};
    ObservableValueBridge<bool> m_livePhotosPairedExport{false};
    ExportVideoLayout m_videoLayout = ExportVideoLayout::flat;
};

} // namespace lv
