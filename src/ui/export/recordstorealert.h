#pragma once

#include "persistence/recordstore/recordstorestate.h"

#include <QList>
#include <QString>

#include <optional>

namespace lv {

// What the alert of a history in trouble says and offers.
struct RecordStoreAlert {
    enum class Store { timeline, collections };
    enum class Action { retry, resetAndRebuild, resetRecords, quit };

    Store store = Store::timeline;
    QString title;
    QString message;
    // In the order of the buttons.
    QList<Action> actions;

    // Nothing unless the history failed to load or cannot be saved.
    static std::optional<RecordStoreAlert> of(Store store, RecordStoreState state,
                                              const std::optional<QString>& persistenceError);
    static bool isInTrouble(RecordStoreState state);
    static QString buttonText(Action action);
};

} // namespace lv
