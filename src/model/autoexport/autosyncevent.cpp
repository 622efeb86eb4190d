/*
 * Turns an Auto Export event into a short text, mostly of the form case(details). describe()
 * visits the variant with Description, whose overload for the active case picks the fields worth
 * showing and hands them to call() for the common form. Library changes, retry entries and dirty
 * scopes are cut down to counts, and runs to their ids.
 */
#include "model/autoexport/autosyncevent.h"

namespace lv {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Each arg() call fills the lowest-numbered marker left, first %1 with the name and then %2 with
// the count, so "updated" and 3 give "updated: 3".
QString counted(const char* name, qsizetype count)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(count);
}

// Stateless visitor. Having no catch-all overload, it stops compiling when the variant gains a
// case that isn't handled here.
struct Description {
    QString operator()(const AutoSyncEvent::EnabledChanged& e) const { return call("enabledChanged", flag(e.enabled)); }
    QString operator()(const AutoSyncEvent::DestinationChanged& e) const
    {
        const DestinationSnapshot& s = e.snapshot;
        // A missing stable id shows as none, for instance destinationChanged(none, available:
        // false).
        return call("destinationChanged", s.stableId.value_or(QStringLiteral("none")) + QStringLiteral(", available: ")
                                              + flag(s.isAvailable));
    }
    QString operator()(const AutoSyncEvent::ScopeSelectionChanged& e) const
    {
        QStringList scopes;
        // The scopes come in the fixed order of enabledScopes(): timeline and albums give
        // scopeSelectionChanged(timeline, albums), and an empty selection gives
        // scopeSelectionChanged().
        for (const AutoExportLibraryScope scope : e.selection.enabledScopes())
            scopes << toRawValue(scope);
        return call("scopeSelectionChanged", scopes.join(QStringLiteral(", ")));
    }
    QString operator()(const AutoSyncEvent::VersionSelectionChanged& e) const
    {
        return call("versionSelectionChanged", toRawValue(e.selection));
    }
    QString operator()(const AutoSyncEvent::ConvertHEICToJPEGChanged& e) const
    {
        return call("convertHEICToJPEGChanged", flag(e.enabled));
    }
    QString operator()(const AutoSyncEvent::PhotosChanged& e) const
    {
        // Shows how many identifiers changed, not which; one insertion without collection changes
        // reads photosChanged(inserted: 1, updated: 0, deleted: 0, collections: false).
        const PhotoLibraryPersistentChangeEvent& c = e.event;
        return call("photosChanged", QStringList{counted("inserted", c.insertedLocalIdentifiers.size()),
                                                 counted("updated", c.updatedLocalIdentifiers.size()),
                                                 counted("deleted", c.deletedLocalIdentifiers.size()),
                                                 QStringLiteral("collections: ") + flag(c.collectionChangesPresent)}
                                         .join(QStringLiteral(", ")));
    }
    QString operator()(const AutoSyncEvent::PhotosChangeFetchFailed& e) const
    {
        // Shows the number of the enum value, not a name, so reading the log takes the enum's
        // definition.
        return call("photosChangeFetchFailed", QString::number(static_cast<int>(e.error.errorCase())));
    }
    QString operator()(const AutoSyncEvent::ExportRunStarted& e) const
    {
        return call("exportRunStarted", runId(e.context) + QStringLiteral(", ") + e.destinationId);
    }
    QString operator()(const AutoSyncEvent::ExportRunStateChanged& e) const
    {
        const ExportRunState& s = e.state;
        // The active context is optional and has to be checked before it is dereferenced; without
        // one the id reads none, and both flags are still shown.
        return call("exportRunStateChanged", (s.activeContext ? runId(*s.activeContext) : QStringLiteral("none"))
                                                 + QStringLiteral(", manual: ") + flag(s.isManualActive)
                                                 + QStringLiteral(", auto: ") + flag(s.isAutoSyncActive));
    }
    QString operator()(const AutoSyncEvent::AutoSyncRunCompleted& e) const
    {
        return call("autoSyncRunCompleted", runId(e.summary.context) + QStringLiteral(", ")
                                                + toRawValue(e.summary.result) + QStringLiteral(", ") + e.destinationId);
    }
    QString operator()(const AutoSyncEvent::PhotosAuthorizationChanged& e) const
    {
        return call("photosAuthorizationChanged", flag(e.authorized));
    }
    QString operator()(const AutoSyncEvent::ImportStateChanged& e) const
    {
        return call("importStateChanged", flag(e.isImporting));
    }
    QString operator()(const AutoSyncEvent::DebounceFired& e) const { return call("debounceFired", toRawValue(e.reason)); }
    QString operator()(const AutoSyncEvent::RetryStateChanged& e) const
    {
        return call("retryStateChanged", e.destinationId + QStringLiteral(", ")
                                             + counted("entries", e.retryState.size()));
    }
    QString operator()(const AutoSyncEvent::DestinationDirtyStateLoaded& e) const
    {
        return call("destinationDirtyStateLoaded",
                    e.destinationId + QStringLiteral(", ") + counted("scopes", e.dirtyState.scopes.size()));
    }
    // No payload, so no parentheses, unlike a case whose details happen to be empty.
    QString operator()(const AutoSyncEvent::RetryTimerFired&) const { return QStringLiteral("retryTimerFired"); }
    QString operator()(const AutoSyncEvent::RunNowRequested&) const { return QStringLiteral("runNowRequested"); }

    static QString call(const char* name, const QString& payload)
    {
        return QLatin1String(name) + u'(' + payload + u')';
    }
    static QString runId(const ExportRunContext& context) { return context.runId.toString(QUuid::WithoutBraces); }
};

} // namespace

QString describe(const AutoSyncEvent& event)
{
    // The overload is chosen by the case held at run time; std::visit throws
    // std::bad_variant_access if a failed assignment left the variant without a value.
    return std::visit(Description{}, event.value);
}

} // namespace lv
