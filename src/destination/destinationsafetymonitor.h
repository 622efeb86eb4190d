#pragma once

#include "destination/destinationsafetyverdict.h"
#include "model/destination/destinationidentity.h"
#include "platform/async/task.h"
#include "platform/core/observable.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

namespace lv {

class DestinationHistorySource;
class DestinationSafetyConfirmationStore;
class ExportDestinationManager;

// Decides whether the destination needs the user's confirmation before Auto
// Export writes into it: its folder holds visible files, no record store holds
// history for its id and the user never confirmed it. History that appears for
// the destination under review (an import rebuilt it) settles the review. Main thread.
class DestinationSafetyMonitor : public QObject {
    Q_OBJECT

public:
    using Verdict = DestinationSafetyVerdict;
    // True when the destination folder holds a visible entry, or cannot be listed.
    using ScanDirectory = std::function<Task<bool>()>;

    struct Sources {
        Observable<DestinationIdentity>* identity = nullptr;
        DestinationHistorySource* timelineHistory = nullptr;
        DestinationHistorySource* collectionHistory = nullptr;
        DestinationSafetyConfirmationStore* confirmations = nullptr;
        ScanDirectory scanDirectory;
    };

    explicit DestinationSafetyMonitor(Sources sources, QObject* parent = nullptr);

    // The scan of the manager's folder, off the main thread; holds the manager weakly.
    static ScanDirectory folderScan(QPointer<ExportDestinationManager> manager);

    void start();
    void confirm();

    const Verdict& verdict() const { return m_verdict.value(); }
    // Current value on subscription, then every write.
    Observable<Verdict>& verdictObservable() { return m_verdict; }

signals:
    void verdictChanged();

private:
    void receive(const DestinationIdentity& identity);
    void evaluate(const DestinationIdentity& identity);
    static Task<void> evaluateLater(QPointer<DestinationSafetyMonitor> self, qint64 generation, QString stableId);
    bool holdsHistory(const QString& stableId) const;
    void reviewWithHistory();
    void setVerdict(Verdict verdict);

    Sources m_sources;
    Observable<Verdict> m_verdict;
    DestinationIdentity m_currentIdentity;
    // The stable id and whether the folder was there, of the identity delivered last.
    using Delivered = std::pair<std::optional<QString>, bool>;
    std::optional<Delivered> m_lastDelivered;
    qint64 m_evaluationGeneration = 0;
    ObservableSubscription m_observation;
};

} // namespace lv
