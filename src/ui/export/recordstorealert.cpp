/*
 * Translates a record store's state into the text and buttons of an alert, or into nothing when
 * the state is no trouble. of() picks between two cases: progress that could not be saved offers a
 * retry, and a history that failed offers resets. The functions keep no state, and buttonText()
 * supplies the labels for the actions that of() lists.
 */
#include "ui/export/recordstorealert.h"

namespace lv {

namespace {

QString persistenceMessage(const std::optional<QString>& error)
{
    // The store's own error text ends the message when there is one, so a new error gives a
    // different message for the same state.
    return u"Export progress could not be read or saved. Further exports using these records are blocked. Restore "
           u"storage access or free disk space, then choose Retry to preserve your history. Keep the app open until "
           u"Retry succeeds: recent progress may exist only in memory. "_qs
        + error.value_or(QString());
}

QString failedMessage(RecordStoreAlert::Store store)
{
    if (store == RecordStoreAlert::Store::timeline)
        return u"Your exported photos on disk are safe — only the in-app progress tracking for timeline (year/month) "
               u"exports is affected. Reset Records moves the broken file aside and leaves tracking empty. Exporting "
               u"before rebuilding can create duplicate copies. Reset and Rebuild from Folder uses Import Existing "
               u"Backup to recognize files already in your export folder. If rebuilding is unavailable, restore folder "
               u"and photo library access and resolve any collection history alert, then use File → Import Existing "
               u"Backup…."_qs;
    return u"Your exported photos on disk are safe — only the in-app progress tracking for Favorites and album exports "
           u"is affected. Reset Records moves the broken file aside and leaves tracking empty. Collection records "
           u"cannot be rebuilt from disk yet; re-exporting can create duplicate copies. Import Existing Backup rebuilds "
           u"timeline history only."_qs;
}

} // namespace

bool RecordStoreAlert::isInTrouble(RecordStoreState state)
{
    return state == RecordStoreState::failed || state == RecordStoreState::persistenceFailed;
}

std::optional<RecordStoreAlert> RecordStoreAlert::of(Store store, RecordStoreState state,
                                                     const std::optional<QString>& persistenceError)
{
    if (!isInTrouble(state))
        return std::nullopt;
    const QString title = store == Store::timeline ? u"Lumvale couldn't access timeline progress"_qs
                                                   : u"Lumvale couldn't access collections progress"_qs;
    // No reset is offered here: recent progress may exist only in memory, as the message warns,
    // and Retry is the way to get it saved.
    if (state == RecordStoreState::persistenceFailed)
        return RecordStoreAlert{store, title, persistenceMessage(persistenceError), {Action::retry, Action::quit}};
    QList<Action> actions{Action::resetRecords, Action::quit};
    // Put first because the list order is the button order: the timeline gets rebuild, reset,
    // quit, and the collections get reset, quit.
    if (store == Store::timeline)
        actions.prepend(Action::resetAndRebuild);
    return RecordStoreAlert{store, title, failedMessage(store), actions};
}

QString RecordStoreAlert::buttonText(Action action)
{
    switch (action) {
    case Action::retry:
        return u"Retry"_qs;
    case Action::resetAndRebuild:
        return u"Reset and Rebuild from Folder…"_qs;
    case Action::resetRecords:
        return u"Reset Records"_qs;
    case Action::quit:
        return u"Quit"_qs;
    }
    // Reached just for a value outside the enumerators; a new action needs its own case, or its
    // button would have no text.
    return {};
}

} // namespace lv
