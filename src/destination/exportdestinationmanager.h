/*
 * Holds the selected export folder and what validation last found out about it, and publishes that
 * state as read-only Qt properties, two observables and the overrides of ExportDestination. A
 * validation travels as a ValidationRun into a static task, and its ProbeOutcome comes back
 * through applyValidationResult(), which works on the members. Steps that may have to wait return
 * a Task, so the selection can change while a caller awaits one. The private setters are the way
 * to change a published value, since a property needs its NOTIFY signal along with the new value.
 */
#pragma once

#include "destination/destinationdirectoryaccess.h"
#include "destination/destinationvalidationprobing.h"
#include "destination/exportdestination.h"
#include "destination/exportdestinationstatus.h"
#include "destination/folderselectiondecision.h"
#include "destination/movefeedback.h"
#include "destination/samefolderevidence.h"
#include "model/destination/destinationidentity.h"
#include "persistence/files/fileitemidentity.h"
#include "platform/async/taskhandle.h"
#include "platform/core/observable.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Used here only through pointers and shared_ptr, for which an incomplete type is enough.
class AutoSyncCancellable;
class AutoSyncClock;
class FileSystemService;
class FolderBookmark;
class FolderPanel;
class MountTableWatcher;
class SameFolderAlert;
class UserDefaults;

// The user's export folder: its bookmark in the settings, its validation, its
// identity and the choice of a new folder. Main thread.
class ExportDestinationManager : public QObject, public ExportDestination {
    Q_OBJECT
    Q_PROPERTY(QString selectedFolderURL READ selectedFolderPath NOTIFY selectedFolderURLChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isWritable READ isWritable NOTIFY isWritableChanged)
    Q_PROPERTY(lv::ExportDestinationStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isValidating READ isValidating NOTIFY isValidatingChanged)

public:
    using SameFolderEvidence = lv::SameFolderEvidence;
    using FolderSelectionDecision = lv::FolderSelectionDecision;

    // A raw pointer does not keep its target alive, so the four objects passed that way must
    // outlive the manager's use of them. The shared_ptr members hold a share of theirs.
    struct Dependencies {
        UserDefaults* userDefaults = nullptr;
        std::shared_ptr<const FileSystemService> fileSystem;
        std::shared_ptr<const DestinationValidationProbing> validationProbe;
        std::shared_ptr<const FolderBookmark> bookmarks;
        FolderPanel* folderPanel = nullptr;
        SameFolderAlert* sameFolderAlert = nullptr;
        // Mounts, unmounts and remounts revalidate the folder; may be null.
        MountTableWatcher* volumeNotifications = nullptr;
        // Changing either key leaves a value saved under the old one unread.
        QString bookmarkDefaultsKey = QStringLiteral("ExportDestinationBookmark");
        QString stableIdDefaultsKey = QStringLiteral("ExportDestinationStableId");
        // Paces the re-checks of a folder that is away or read-only; may be null.
        std::shared_ptr<AutoSyncClock> clock;
    };

    // Each one, when set, replaces the platform operation it is named after.
    struct InjectionPoints {
        // Replace the acquirer and the releaser together; with only one set, a substituted acquire
        // would be paired with a platform release, or the reverse.
        std::function<bool(const QString&)> validationScopeAcquirer;
        std::function<void(const QString&)> validationScopeReleaser;
        std::function<std::optional<DestinationFingerprint>(const QString&)> fingerprintProvider;
        std::function<SameFolderEvidence(const QString&)> sameFolderEvidenceProvider;
        // Answers at once with a decision, whereas askIfSameFolder() returns a Task.
        std::function<FolderSelectionDecision(const QString&)> ambiguityResolver;
        std::function<bool(const QString&)> bookmarkSaver;
        std::function<bool(const QString&)> storedBookmarkScopeAcquirer;
        std::function<std::optional<FileItemIdentity>(const QString&)> fileIdentifierProvider;
    };

    // Equality compares both members, so newDestination with an import offer differs from
    // newDestination without one.
    struct Decision {
        FolderSelectionDecision decision = FolderSelectionDecision::newDestination;
        bool offerImport = false;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    static constexpr auto kMovedNotice = "The destination folder was moved. Export again to continue.";
    // The trailing slash lets a name be appended directly: "Trip" gives
    // "/var/lumvale-screenshot-mode/Trip".
    static constexpr auto kScreenshotFolderRoot = "/var/lumvale-screenshot-mode/";
    // Seconds between the re-checks of a folder that is away or read-only: a few
    // at first, then every half minute; the last one repeats.
    static constexpr std::array<double, 4> kRecheckDelays{2, 5, 10, 30};

    explicit ExportDestinationManager(Dependencies dependencies, InjectionPoints injectionPoints = {},
                                      QObject* parent = nullptr);
    ~ExportDestinationManager() override;

    std::optional<QString> selectedFolderURL() const override { return m_selectedFolderURL; }
    // Flattens "no selection" to an empty string for the property; use selectedFolderURL() where
    // absence has to be told apart from an empty path.
    QString selectedFolderPath() const { return m_selectedFolderURL.value_or(QString()); }
    bool isAvailable() const { return m_isAvailable.value(); }
    bool isWritable() const { return m_isWritable; }
    ExportDestinationStatus status() const override { return m_status; }
    bool isValidating() const { return m_isValidating; }
    const DestinationIdentity& identity() const { return m_identity.value(); }
    MoveFeedback& moveFeedback() { return m_moveFeedback; }
    // A reference to the live member, which a later validation can change; copy it before awaiting
    // if the old value is needed afterwards.
    const std::optional<FileItemIdentity>& validatedRootIdentity() const { return m_validatedRootIdentity; }
    const std::optional<QString>& persistedStableId() const { return m_persistedStableId; }
    qint64 validationGeneration() const { return m_validationGeneration; }
    bool hasValidationTask() const { return m_validationTask.isValid(); }

    // Current value on subscription, then every write.
    Observable<DestinationIdentity>& identityObservable() { return m_identity; }
    Observable<bool>& availabilityObservable() { return m_isAvailable; }

    bool canExport() const override;
    bool hasUsableFolder() const;
    QString statusMessage() const;
    // Absent when there is no message, unlike statusMessage(), which returns a string in every
    // case.
    std::optional<QString> blockingMessage() const;
    QString helpText() const;
    std::optional<QString> legacyDestinationId() const;

    std::optional<QString> accessedFolderURL() override;
    // Takes the folder from the caller instead of reading the selection, which may have changed
    // since accessedFolderURL() returned.
    void endFolderAccess(const QString& folder) override;
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64 generation) override;
    std::shared_ptr<ExportDirectoryResolving> readingAccess(qint64 generation) override;
    void clearDirectoryAccess() override;

    void restoreBookmark();
    bool saveBookmark(const QString& folder);
    void cancelValidation();
    // Returns nothing about the outcome; await waitForValidationToSettle() and then read the
    // status. An absent expected identity means the caller has none to compare with.
    void validate(const QString& folder, std::optional<FileItemIdentity> expectedRootIdentity,
                  std::function<void()> onValidated);
    // Shows the made-up folder `name` under kScreenshotFolderRoot as ready, with its identity.
    void configureScreenshotMode(const QString& name);
    void installVolumeObservers();
    // Looks at a folder that is away or read-only again now, and validates it
    // when it looks otherwise: one read of the root's identity (and its access).
    void recheckUnusableFolder();

    Task<bool> checkRootIdentity() override;
    Task<void> verifyDestinationBeforeExport() override;
    // Takes the path by value, as the other Task methods do: a reference parameter could dangle
    // once a coroutine suspends and the caller's string is gone.
    Task<std::optional<FileItemIdentity>> readRootIdentity(QString folder);
    Task<std::optional<QString>> resolveMovedFolder();
    // The identity and generation come from the caller's earlier look, so a change during the
    // awaits in between can be noticed.
    Task<bool> adoptMovedFolder(QString folder, FileItemIdentity expectedRootIdentity, qint64 generation);
    Task<void> waitForValidationToSettle() override;

    Task<std::optional<QString>> chooseFolderPanel();
    SameFolderEvidence sameFolderEvidence(const QString& folder);
    std::optional<FileItemIdentity> fileResourceIdentifier(const QString& folder) const;
    Task<FolderSelectionDecision> askIfSameFolder(QString folder);
    Task<Decision> decideFolderSelection(QString folder);
    bool applySelection(const QString& folder, FolderSelectionDecision decision);
    Task<void> chooseFolder();
    Task<bool> selectFolder(QString folder);
    // Three outcomes: absent, false and true. Testing the optional itself only tells whether there
    // is a value, so a present false also passes that test.
    Task<std::optional<bool>> startOverWithSelectedFolder();

    void setOnAmbiguousSameFolderChosen(std::function<void()> callback);

signals:
    void selectedFolderURLChanged();
    void isAvailableChanged();
    void isWritableChanged();
    void statusChanged();
    void isValidatingChanged();
    void identityChanged();

private:
    // Groups the values that must change together; the defaults describe the state with no folder
    // selected.
    struct Presentation {
        bool available = false;
        bool writable = false;
        ExportDestinationStatus status = ExportDestinationStatus::noSelection;
        DestinationIdentity identity;
    };
    // Incomplete types suffice for the declarations below, even where one is passed or returned by
    // value.
    struct ProbeRequest;
    struct ValidationRun;
    struct ProbeOutcome;

    // Static and given its own copy of the run, so it has no implicit manager pointer that could
    // dangle while it is suspended.
    static Task<void> runValidation(ValidationRun run);
    // Being static, it sees no members: what it needs has to be in the request.
    static ProbeOutcome probe(const ProbeRequest& run);
    void applyValidationResult(const ValidationRun& run, const ProbeOutcome& outcome);
    DestinationIdentity identityForAvailable(const ValidationRun& run,
                                                            const DestinationValidationResult& result);
    // Const, so it only builds the identity; publishing it is left to setIdentity().
    DestinationIdentity identityWhileAway() const;
    void applyValidationPresentation(const Presentation& presentation);
    void publishPermissionRequired();

    std::shared_ptr<ExportDirectoryResolving> access(qint64 generation, bool writing);
    void setSelectedFolderURL(std::optional<QString> folder);
    void setIsAvailable(bool available);
    void setIsWritable(bool writable);
    void setStatus(ExportDestinationStatus status);
    void setIsValidating(bool validating);
    void setIdentity(DestinationIdentity identity);

    std::optional<QByteArray> storedBookmark() const;
    // Each successful start needs one endValidationScope() for the same folder.
    bool startValidationScope(const QString& folder) const;
    void endValidationScope(const QString& folder) const;
    // Gives the release as a callable, which code without a manager pointer can run.
    std::function<void(const QString&)> validationScopeEnder() const;
    void revalidateSelectedFolder();
    bool isUnusable() const;
    void followUnusableFolder();
    // The QPointer turns null when the manager is destroyed, so it must be tested again after
    // every suspension before use.
    static Task<void> recheck(QPointer<ExportDestinationManager> self);
    void offerImportIfRequested(bool requested);

    // Declared first and therefore destroyed last: the timer and directory access below are
    // released while the clock and file system are still held.
    Dependencies m_dependencies;
    InjectionPoints m_injectionPoints;
    std::optional<QString> m_selectedFolderURL;
    Observable<bool> m_isAvailable{false};
    bool m_isWritable = false;
    ExportDestinationStatus m_status = ExportDestinationStatus::noSelection;
    MoveFeedback m_moveFeedback;
    Observable<DestinationIdentity> m_identity;
    std::optional<FileItemIdentity> m_validatedRootIdentity;
    // Optional, so that no number, 0 included, has to stand for "none".
    std::optional<qint64> m_directoryGeneration;
    // Resetting this drops only the manager's share; an object still held elsewhere lives on.
    std::shared_ptr<DestinationDirectoryAccess> m_directoryAccess;
    QList<QMetaObject::Connection> m_volumeObservers;
    qint64 m_validationGeneration = 0;
    TaskHandle<void> m_validationTask;
    bool m_isValidating = false;
    std::optional<QString> m_persistedStableId;
    std::function<void()> m_onAmbiguousSameFolderChosen;
    std::optional<QString> m_stashedLegacyDestinationId;
    std::shared_ptr<AutoSyncCancellable> m_recheckTimer;
    // The delay table has four entries, so an index taken from this count must stop at 3. The
    // waits of 2, 5, 10 and 30 seconds add up to 47; later ones stay at 30.
    qsizetype m_rechecksScheduled = 0;
    // A re-check is asynchronous, so another can be requested before it ends; this flag marks the
    // one under way.
    bool m_isRechecking = false;
};

} // namespace lv
