/*
 * Turns destination identities and export history into a verdict on whether the user must confirm
 * the folder. start() subscribes to the identities; each new one is posted to the main thread,
 * stored and evaluated. An evaluation answers at once for a confirmed id or one with loaded
 * history, and otherwise goes on in a coroutine that scans the folder and waits for both
 * histories. A generation counter, raised by each evaluation, keeps an overtaken coroutine from
 * writing its verdict. New history or the user's confirmation can clear a standing verdict without
 * another scan.
 */
#include "destination/destinationsafetymonitor.h"

#include "destination/destinationfolderscanner.h"
#include "destination/destinationhistorysource.h"
#include "destination/destinationsafetyconfirmationstore.h"
#include "destination/exportdestinationmanager.h"
#include "platform/async/detached.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("DestinationSafety"));
    return instance;
}

// needsLook is true both for a visible entry and for a failed listing; failure then carries the
// text for the log.
struct ScanOutcome {
    bool needsLook = false;
    std::optional<QString> failure;
    QString signature;
};

// Answers false when the manager is gone or grants no folder, so that nothing asks for a
// confirmation then. The listing works on a copy of the path, and the manager is checked again
// after the wait, as it may be destroyed meanwhile.
Task<bool> scanFolder(QPointer<ExportDestinationManager> manager)
{
    if (!manager)
        co_return false;
    const std::optional<QString> folder = manager->accessedFolderURL();
    if (!folder)
        co_return false;
    auto listing = detached(TaskPriority::utility, [path = *folder]() -> ScanOutcome {
        try {
            return {DestinationFolderScanner::hasVisibleEntry(path), std::nullopt, {}};
        } catch (const std::exception& error) {
            // A folder that cannot be read may hold anything.
            return {true, describeError(error), errorSignature(error)};
        }
    });
    const ScanOutcome outcome = co_await std::move(listing);
    if (outcome.failure)
        logger().error("Safety scan failed at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]", *folder,
                       *outcome.failure, outcome.signature);
    if (manager)
        manager->endFolderAccess(*folder);
    co_return outcome.needsLook;
}

} // namespace

DestinationSafetyMonitor::DestinationSafetyMonitor(Sources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
}

DestinationSafetyMonitor::ScanDirectory DestinationSafetyMonitor::folderScan(QPointer<ExportDestinationManager> manager)
{
    return [manager] { return scanFolder(manager); };
}

void DestinationSafetyMonitor::start()
{
    if (m_observation.isActive())
        return;
    m_observation = m_sources.identity->subscribe([this, self = QPointer(this)](const DestinationIdentity& identity) {
        // A destination that went away and came back is looked at again.
        const Delivered delivered{identity.stableId, identity.fingerprint.has_value()};
        // The same id with the same presence starts no new evaluation: {A, there} twice evaluates
        // once, while {A, there}, {A, away}, {A, there} evaluates three times.
        if (m_lastDelivered == delivered)
            return;
        m_lastDelivered = delivered;
        postToMainThread([self, identity] {
            if (self)
                self->receive(identity);
        });
    });
    for (DestinationHistorySource* history : {m_sources.timelineHistory, m_sources.collectionHistory})
        history->connectHistoryChanges(this, [this] { reviewWithHistory(); });
}

void DestinationSafetyMonitor::receive(const DestinationIdentity& identity)
{
    m_currentIdentity = identity;
    evaluate(identity);
}

void DestinationSafetyMonitor::evaluate(const DestinationIdentity& identity)
{
    // Raised before any return, so that an identity without an id or an away folder also voids a
    // coroutine still running for the one before.
    const qint64 generation = ++m_evaluationGeneration;
    if (!identity.stableId) {
        setVerdict({});
        return;
    }
    // Away, the folder cannot be looked at: the verdict waits for it to come back.
    if (!identity.fingerprint)
        return;
    const QString& stableId = *identity.stableId;
    if (m_sources.confirmations->isConfirmed(stableId)) {
        setVerdict({stableId, false});
        return;
    }
    // A history that is still loading is not asked yet; the coroutine waits for it. Until then the
    // old verdict stands.
    if (m_sources.timelineHistory->isLoading() || m_sources.collectionHistory->isLoading()
        || !holdsHistory(stableId)) {
        spawn([self = QPointer(this), generation, stableId] { return evaluateLater(self, generation, stableId); });
        return;
    }
    setVerdict({stableId, false});
}

Task<void> DestinationSafetyMonitor::evaluateLater(QPointer<DestinationSafetyMonitor> self, qint64 generation,
                                                   QString stableId)
{
    if (!self)
        co_return;
    // Copied out before the first wait, because self may be gone after it.
    const ScanDirectory scan = self->m_sources.scanDirectory;
    DestinationHistorySource* timeline = self->m_sources.timelineHistory;
    DestinationHistorySource* collection = self->m_sources.collectionHistory;
    const bool holdsEntries = co_await scan();
    // The histories go with the monitor: each wait may end because they went.
    if (!self)
        co_return;
    co_await timeline->waitUntilSettled();
    if (!self)
        co_return;
    co_await collection->waitUntilSettled();
    if (!self || self->m_evaluationGeneration != generation)
        co_return;
    // History and confirmation are asked again after the waits: an import or the user may have
    // settled the question while the scan ran.
    const bool needsConfirmation =
        holdsEntries && !self->holdsHistory(stableId) && !self->m_sources.confirmations->isConfirmed(stableId);
    self->setVerdict({stableId, needsConfirmation});
}

bool DestinationSafetyMonitor::holdsHistory(const QString& stableId) const
{
    return m_sources.timelineHistory->holdsHistory(stableId) || m_sources.collectionHistory->holdsHistory(stableId);
}

void DestinationSafetyMonitor::reviewWithHistory()
{
    const std::optional<QString> stableId = verdict().stableId;
    // A verdict that needs confirmation is written with an id, so *stableId is set by the time it
    // is read here.
    if (!verdict().needsConfirmation || stableId != m_currentIdentity.stableId || !holdsHistory(*stableId))
        return;
    logger().info("Destination %{public}s holds export history now; no confirmation needed", *stableId);
    setVerdict({stableId, false});
}

void DestinationSafetyMonitor::confirm()
{
    const std::optional<QString> stableId = m_currentIdentity.stableId;
    // A confirmation is dropped while the verdict still speaks of another destination than the
    // current one.
    if (!stableId || verdict().stableId != stableId)
        return;
    try {
        m_sources.confirmations->recordConfirmation(*stableId);
        logger().info("User confirmed destination %{public}s", *stableId);
    } catch (const std::exception& error) {
        logger().error("Failed to persist safety confirmation for %{public}s: %{private,mask.hash}s [%{public}s]",
                       *stableId, describeError(error), errorSignature(error));
    }
    // Reached after a failed write too: the confirmation counts for this verdict, but with nothing
    // stored a later evaluation may ask again.
    setVerdict({stableId, false});
}

void DestinationSafetyMonitor::setVerdict(Verdict verdict)
{
    // Compared before the set replaces the old value; the signal tells of real changes only, the
    // observable of each write.
    const bool changed = verdict != m_verdict.value();
    m_verdict.set(std::move(verdict));
    if (changed)
        emit verdictChanged();
}

} // namespace lv
