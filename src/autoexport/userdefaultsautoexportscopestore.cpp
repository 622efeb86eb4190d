/*
 * Keeps the current scope selection in memory, filled from the user defaults at construction.
 * Later changes arrive through setSelection, which only publishes, or through persist, which saves
 * first and then publishes through setSelection. A stored value that cannot be used gives the
 * default selection instead of an error.
 */
#include "autoexport/userdefaultsautoexportscopestore.h"

#include "platform/core/errorsignature.h"
#include "platform/core/json.h"
#include "platform/core/userdefaults.h"

#include <QMetaType>

namespace lv {

// loadSelection logs through m_logger while m_selection is being built, so the header must keep
// m_logger declared before m_selection.
UserDefaultsAutoExportScopeStore::UserDefaultsAutoExportScopeStore(UserDefaults& userDefaults, QObject* parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_selection(loadSelection(userDefaults, m_logger))
{
}

AutoExportScopeSelection UserDefaultsAutoExportScopeStore::loadSelection(const UserDefaults& defaults,
                                                                         const Logger& logger)
{
    const QString key = QString::fromLatin1(kSelectionKey);
    const QVariant stored = defaults.value(key);
    // Only a data value is a stored selection; text typed into the settings file is not.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    // Covers malformed JSON as well as JSON that fromJson refuses. The stored bytes are left as
    // they are.
    try {
        return AutoExportScopeSelection::fromJson(json::decode(stored.toByteArray()));
    } catch (const std::exception& error) {
        logger.error("Failed to decode scope selection at %{public}s: %{private,mask.hash}s [%{public}s]. Returning "
                     "default.",
                     key, describeError(error), errorSignature(error));
        return {};
    }
}

void UserDefaultsAutoExportScopeStore::setSelection(const AutoExportScopeSelection& selection)
{
    if (m_selection.set(selection))
        emit selectionChanged();
}

void UserDefaultsAutoExportScopeStore::persist(const AutoExportScopeSelection& selection)
{
    // A failure here is logged and the selection is still published, so memory can be ahead of the
    // stored value.
    try {
        m_userDefaults.setValue(QString::fromLatin1(kSelectionKey), json::encode(selection.toJson()));
    } catch (const std::exception& error) {
        m_logger.error("Failed to encode scope selection: %{private,mask.hash}s [%{public}s]", describeError(error),
                       errorSignature(error));
    }
    setSelection(selection);
}

} // namespace lv
