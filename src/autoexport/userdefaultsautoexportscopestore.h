#pragma once

#include "autoexport/autoexportscopeproviding.h"
#include "platform/core/logger.h"

#include <QObject>

namespace lv {

class UserDefaults;

// The user's Auto Export scopes, kept as compact JSON under "AutoSync.scopeSelection".
// Main thread.
class UserDefaultsAutoExportScopeStore : public QObject, public AutoExportScopeProviding {
    Q_OBJECT

public:
    static constexpr auto kSelectionKey = "AutoSync.scopeSelection";

    explicit UserDefaultsAutoExportScopeStore(UserDefaults& userDefaults, QObject* parent = nullptr);

    // The stored selection; all scopes off when none is stored or it cannot be read.
    static AutoExportScopeSelection loadSelection(const UserDefaults& defaults, const Logger& logger);

    const AutoExportScopeSelection& selection() const { return m_selection.value(); }
    // Publishes without saving, as the settings view's bindings do.
    void setSelection(const AutoExportScopeSelection& selection);
    // Saves and publishes, also a value that is already current.
    void persist(const AutoExportScopeSelection& selection);

    BridgePublisher<AutoExportScopeSelection> selectionPublisher() const override { return m_selection.publisher(); }

signals:
    void selectionChanged();

private:
    UserDefaults& m_userDefaults;
    Logger m_logger{QStringLiteral("AutoSyncScopes")};
    ObservableValueBridge<AutoExportScopeSelection> m_selection;
};

} // namespace lv
