/*
 * Models what the reducer is told as one type: a variant with a struct for each kind of input,
 * from settings and library changes to runs and timers. Each struct carries its data as members,
 * and two carry none because the case says it all. A case struct can be passed where an event is
 * expected, and describe() turns the result into text.
 */
#pragma once

#include "model/autoexport/autoexportscopeselection.h"
#include "model/autoexport/autosyncdirtystate.h"
#include "model/autoexport/autosyncreason.h"
#include "model/autoexport/autosyncretrystate.h"
#include "model/destination/destinationsnapshot.h"
#include "model/library/photolibrarypersistentchangeevent.h"
#include "model/library/photolibrarypersistentchangefetcherror.h"
#include "model/runs/exportruncontext.h"
#include "model/runs/exportrunstate.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/exportversionselection.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace lv {

// An input of the Auto Export reducer; never compared, never persisted.
struct AutoSyncEvent {
    struct EnabledChanged {
        bool enabled = false;
    };
    struct DestinationChanged {
        DestinationSnapshot snapshot;
    };
    struct ScopeSelectionChanged {
        AutoExportScopeSelection selection;
    };
    struct VersionSelectionChanged {
        // Initialised so that a value made with empty braces is never indeterminate.
        ExportVersionSelection selection = ExportVersionSelection::edited;
    };
    struct ConvertHEICToJPEGChanged {
        bool enabled = false;
    };
    struct PhotosChanged {
        PhotoLibraryPersistentChangeEvent event;
    };
    struct PhotosChangeFetchFailed {
        PhotoLibraryPersistentChangeFetchError error;
    };
    struct ExportRunStarted {
        ExportRunContext context;
        QString destinationId;
    };
    // Has no destination id, unlike the events for the start and the completion of a run.
    struct ExportRunStateChanged {
        ExportRunState state;
    };
    struct AutoSyncRunCompleted {
        ExportRunSummary summary;
        QString destinationId;
    };
    struct PhotosAuthorizationChanged {
        bool authorized = false;
    };
    struct ImportStateChanged {
        bool isImporting = false;
    };
    // The reason tells which debounce ended; the time it was due is not passed along.
    struct DebounceFired {
        AutoSyncReason reason = AutoSyncReason::appLaunch;
    };
    // The id says whose retry state this is, so a handler can compare it with the destination it
    // is working for.
    struct RetryStateChanged {
        QString destinationId;
        AutoSyncRetryState retryState;
    };
    struct DestinationDirtyStateLoaded {
        QString destinationId;
        AutoSyncDirtyState dirtyState;
    };
    struct RetryTimerFired {};
    struct RunNowRequested {};

    using Value = std::variant<EnabledChanged, DestinationChanged, ScopeSelectionChanged, VersionSelectionChanged,
                               ConvertHEICToJPEGChanged, PhotosChanged, PhotosChangeFetchFailed, ExportRunStarted,
                               ExportRunStateChanged, AutoSyncRunCompleted, PhotosAuthorizationChanged,
                               ImportStateChanged, DebounceFired, RetryStateChanged, DestinationDirtyStateLoaded,
                               RetryTimerFired, RunNowRequested>;

    // An event can't be default-constructed, since the constructor below suppresses the default
    // one, so code that makes an event has to pick a case.
    Value value;

    // Implicit, so that a case converts to the event it names.
    template <class Case>
        requires std::is_constructible_v<Value, Case&&>
    AutoSyncEvent(Case&& event)
        : value(std::forward<Case>(event))
    {
    }
};

// The event for log lines: its case and the gist of its payload.
QString describe(const AutoSyncEvent& event);

} // namespace lv
