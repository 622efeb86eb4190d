#pragma once

#include "platform/async/task.h"

#include <QMetaObject>
#include <QString>

#include <functional>

class QObject;

namespace lv {

// What the safety monitor reads of a record store: whether it holds export
// history for a destination id.
class DestinationHistorySource {
public:
    virtual ~DestinationHistorySource() = default;

    virtual bool isLoading() const = 0;
    // Configured for the id, no configuration pending, and at least one entry.
    virtual bool holdsHistory(const QString& stableId) const = 0;
    // Returns once no configuration is pending and the store is not loading.
    virtual Task<void> waitUntilSettled() = 0;
    // Calls changed on receiver's thread whenever the store published a change of its history.
    virtual QMetaObject::Connection connectHistoryChanges(QObject* receiver, std::function<void()> changed) = 0;
};

} // namespace lv
