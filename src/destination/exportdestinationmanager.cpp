/*
 * Holds the selected export folder and decides whether it can be written to. A selection, a
 * restored bookmark, a mount event or a recheck leads to validate(), which probes the folder off
 * the main thread and publishes availability, status and identity through the setters. Each
 * validation has a generation number; work that resumes after a wait compares it and gives way to
 * a newer one. The setters emit signals whose receivers may start another validation, hence the
 * repeated checks. Before an export, checkRootIdentity() compares the folder with the validated
 * one and follows it through its bookmark if it moved.
 */
#include "destination/exportdestinationmanager.h"

#include "destination/folderpanel.h"
#include "destination/samefolderalert.h"
#include "model/coding/hexstring.h"
#include "model/destination/exportdestinationerror.h"
#include "persistence/autoexport/autosyncclock.h"
#include "persistence/files/filesystemservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/userdefaults.h"
#include "platform/fs/syscalls.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/mounttablewatcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("ExportDestination"));
    return instance;
}

// Falls back to a purely textual clean-up when the path cannot be resolved, so that callers still
// have something to compare.
QString resolvedPath(const QString& path)
{
    QString resolved;
    return sys::canonicalPath(path, resolved) == 0 ? resolved : QDir::cleanPath(path);
}

// A folder that cannot be read has no identity; callers compare the empty value instead of
// handling exceptions.
std::optional<FileItemIdentity> folderIdentity(const FileSystemService& fileSystem, const QString& folder)
{
    try {
        return fileSystem.directoryIdentity(folder, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a validation of a folder that was away or read-only could now find it
// otherwise: there again, another folder, or writable.
bool looksOtherwise(const FileSystemService& fileSystem, const QString& folder, ExportDestinationStatus status,
                    const std::optional<FileItemIdentity>& validated)
{
    const std::optional<FileItemIdentity> root = folderIdentity(fileSystem, folder);
    // From unreachable, any identity at all is news. From read-only, a folder that has vanished
    // counts as well, since its empty identity no longer matches the validated one.
    if (status == ExportDestinationStatus::unreachable)
        return root.has_value();
    // AT_EACCESS asks with the effective user and group ids, the ones that writes are checked
    // against.
    return root != validated || ::faccessat(AT_FDCWD, sys::encodedPath(folder).constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

// What the off-main step of a validation needs; values only.
struct ExportDestinationManager::ProbeOutcome {
    DestinationValidationResult result;
    // Empty for a folder in the trash or one whose identity cannot be read;
    // applyValidationResult() then turns an available result into unreachable.
    std::optional<FileItemIdentity> rootIdentity;
    // Another folder now stands at the path, and the stored bookmark does not lead to it.
    bool replaced = false;
};

// Holds copies and shared services, so that the probe never touches the manager, which may be gone
// before it ends.
struct ExportDestinationManager::ProbeRequest {
    std::shared_ptr<const DestinationValidationProbing> probe;
    std::shared_ptr<const FileSystemService> fileSystem;
    std::shared_ptr<const FolderBookmark> bookmarks;
    QString folder;
    // adoptMovedFolder() passes one: the folder must then have exactly this identity to count as
    // available.
    std::optional<FileItemIdentity> expectedRootIdentity;
    // What the last accepted validation found; a different identity now makes probe() ask the
    // bookmark whether the folder was replaced.
    std::optional<FileItemIdentity> validatedRootIdentity;
    std::optional<QByteArray> storedBookmark;
};

// What the coroutine needs after its wait. Request and releaser are copies, so that the folder
// access can be ended without the manager.
struct ExportDestinationManager::ValidationRun {
    ProbeRequest request;
    QPointer<ExportDestinationManager> manager;
    std::function<void(const QString&)> scopeReleaser;
    qint64 generation = 0;
    // An empty outer value means no override, and the probe's fingerprint is used; a set outer
    // around an empty inner says that the folder has no fingerprint.
    std::optional<std::optional<DestinationFingerprint>> fingerprintOverride;
    // Runs after the result is published, and only if no newer validation or selection has taken
    // over by then.
    std::function<void()> onValidated;
};

ExportDestinationManager::ExportDestinationManager(Dependencies dependencies, InjectionPoints injectionPoints,
                                                   QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_injectionPoints(std::move(injectionPoints))
{
    // Only the recorded id is loaded here; the folder itself waits for restoreBookmark().
    const QVariant stored = m_dependencies.userDefaults->value(m_dependencies.stableIdDefaultsKey);
    if (stored.isValid())
        m_persistedStableId = stored.toString();
}

ExportDestinationManager::~ExportDestinationManager()
{
    if (m_recheckTimer)
        m_recheckTimer->cancel();
    for (const QMetaObject::Connection& observer : std::as_const(m_volumeObservers))
        disconnect(observer);
}

// The last result does not count while a newer validation runs, so this and hasUsableFolder()
// answer false until it ends.
bool ExportDestinationManager::canExport() const
{
    return !m_isValidating && m_selectedFolderURL && isAvailable() && m_isWritable;
}

// Unlike canExport(), also true for a read-only folder, from which readingAccess() still gives an
// access.
bool ExportDestinationManager::hasUsableFolder() const
{
    return !m_isValidating && m_selectedFolderURL && isAvailable();
}

QString ExportDestinationManager::statusMessage() const
{
    return lv::statusMessage(m_status);
}

// A missing selection is not reported as a block, and neither is a ready folder that canExport()
// refuses only because a validation is running.
std::optional<QString> ExportDestinationManager::blockingMessage() const
{
    if (canExport() || m_status == ExportDestinationStatus::noSelection || m_status == ExportDestinationStatus::ready)
        return std::nullopt;
    return statusMessage();
}

QString ExportDestinationManager::helpText() const
{
    if (!m_selectedFolderURL)
        return statusMessage();
    const QString line = QStringLiteral("Destination: ") + *m_selectedFolderURL;
    if (m_status == ExportDestinationStatus::ready)
        return line + QStringLiteral(" \u2014 click to change");
    return line + u'\n' + statusMessage();
}

// The id is the hex SHA-256 of the bookmark's bytes. The value stashed by restoreBookmark() comes
// first, since saving the bookmark again can change the bytes and with them the hash.
std::optional<QString> ExportDestinationManager::legacyDestinationId() const
{
    if (m_stashedLegacyDestinationId)
        return m_stashedLegacyDestinationId;
    if (const auto bookmark = storedBookmark())
        return hexString(QCryptographicHash::hash(*bookmark, QCryptographicHash::Sha256));
    return std::nullopt;
}

std::optional<QString> ExportDestinationManager::accessedFolderURL()
{
    if (!m_selectedFolderURL || !m_dependencies.bookmarks->startAccessing(*m_selectedFolderURL))
        return std::nullopt;
    return m_selectedFolderURL;
}

void ExportDestinationManager::endFolderAccess(const QString& folder)
{
    m_dependencies.bookmarks->stopAccessing(folder);
}

std::shared_ptr<ExportDirectoryResolving> ExportDestinationManager::directoryAccess(qint64 generation)
{
    return access(generation, true);
}

std::shared_ptr<ExportDirectoryResolving> ExportDestinationManager::readingAccess(qint64 generation)
{
    return access(generation, false);
}

// Reading and writing share one cached object. For example, readingAccess(5) builds one without a
// lock, directoryAccess(5) replaces it with a locking one, and a further readingAccess(5) gets
// that same locking object.
std::shared_ptr<ExportDirectoryResolving> ExportDestinationManager::access(qint64 generation, bool writing)
{
    // Done before the throws below, so that a refused call with a new generation still leaves no
    // object of the old one behind.
    if (m_directoryGeneration != generation) {
        m_directoryGeneration = generation;
        m_directoryAccess.reset();
    }
    if (!m_selectedFolderURL)
        throw ExportDestinationError::noSelection();
    // Availability alone is not enough, as the access object is given the validated identity;
    // configureScreenshotMode() makes a folder available without setting one.
    if (!isAvailable() || !m_validatedRootIdentity)
        throw ExportDestinationError::notAvailable();
    if (writing && !m_isWritable)
        throw ExportDestinationError::notWritable();
    // A run that writes holds the folder's lock; an access made for reading does not.
    if (m_directoryAccess && writing && !m_directoryAccess->locksTheRun())
        m_directoryAccess.reset();
    if (!m_directoryAccess) {
        std::optional<DestinationRunLock::Options> runLock;
        if (writing)
            runLock = DestinationRunLock::systemOptions();
        m_directoryAccess = std::make_shared<DestinationDirectoryAccess>(*m_selectedFolderURL, m_validatedRootIdentity,
                                                                         m_dependencies.fileSystem, runLock);
    }
    return m_directoryAccess;
}

void ExportDestinationManager::clearDirectoryAccess()
{
    m_directoryAccess.reset();
}

void ExportDestinationManager::restoreBookmark()
{
    const auto bookmark = storedBookmark();
    if (!bookmark) {
        setStatus(ExportDestinationStatus::noSelection);
        if (identity() != DestinationIdentity::empty())
            setIdentity(DestinationIdentity::empty());
        return;
    }
    // Stashed before the callback below can rewrite a stale bookmark, so that
    // legacyDestinationId() keeps giving the hash of the bytes found here.
    m_stashedLegacyDestinationId = hexString(QCryptographicHash::hash(*bookmark, QCryptographicHash::Sha256));
    FolderBookmark::Resolution resolution;
    try {
        resolution = m_dependencies.bookmarks->resolve(*bookmark);
    } catch (const std::exception& error) {
        logger().error("Failed to restore bookmark: %{private,mask.hash}s [%{public}s]", describeError(error),
                       errorSignature(error));
        cancelValidation();
        // cancelValidation() leaves the flag as it is, and the cancelled run returns without
        // clearing it.
        setIsValidating(false);
        setSelectedFolderURL(std::nullopt);
        publishPermissionRequired();
        return;
    }
    setSelectedFolderURL(resolution.path);
    // A stale bookmark is rewritten only once the folder at the resolved path has validated as
    // available; until then the stored one stays.
    validate(resolution.path, std::nullopt, [self = QPointer(this), resolution] {
        if (!self || !resolution.isStale || !self->isAvailable())
            return;
        logger().info("Bookmark data is stale; refreshing now that destination validated");
        self->saveBookmark(resolution.path);
    });
}

// On failure the stored bookmark is left in place: create() throws before setValue() is reached.
bool ExportDestinationManager::saveBookmark(const QString& folder)
{
    if (m_injectionPoints.bookmarkSaver)
        return m_injectionPoints.bookmarkSaver(folder);
    try {
        m_dependencies.userDefaults->setValue(m_dependencies.bookmarkDefaultsKey,
                                              m_dependencies.bookmarks->create(folder));
        return true;
    } catch (const std::exception& error) {
        logger().error("Failed to create bookmark: %{private,mask.hash}s [%{public}s]", describeError(error),
                       errorSignature(error));
        return false;
    }
}

void ExportDestinationManager::cancelValidation()
{
    // The raised number is what voids the old run: its probe may finish in spite of the cancel,
    // and its result then meets another generation.
    ++m_validationGeneration;
    if (m_validationTask.isValid())
        m_validationTask.cancel();
    m_validationTask = {};
}

// Starts the folder access and hands it to a coroutine that ends it. A call replaces the
// validation still running; there is no queue.
void ExportDestinationManager::validate(const QString& folder, std::optional<FileItemIdentity> expectedRootIdentity,
                                        std::function<void()> onValidated)
{
    cancelValidation();
    const qint64 generation = m_validationGeneration;
    setIsValidating(true);
    const bool granted = startValidationScope(folder);
    // A receiver of the validating signal may have started a newer validation or changed the
    // selection. This one then gives back its access and leaves the flag and the state to the
    // other.
    if (generation != m_validationGeneration || m_selectedFolderURL != folder) {
        if (granted)
            endValidationScope(folder);
        return;
    }
    if (!granted) {
        setIsValidating(false);
        publishPermissionRequired();
        // publishPermissionRequired() emits signals too, so the callback depends on the same
        // check. No access was granted here, so there is none to end.
        if (generation == m_validationGeneration && m_selectedFolderURL == folder && onValidated)
            onValidated();
        return;
    }
    ValidationRun run{{m_dependencies.validationProbe, m_dependencies.fileSystem, m_dependencies.bookmarks, folder,
                       expectedRootIdentity, m_validatedRootIdentity, storedBookmark()},
                      this,
                      m_injectionPoints.validationScopeReleaser,
                      generation,
                      std::nullopt,
                      std::move(onValidated)};
    // Asked here on the calling thread and not in the probe; the answer travels with the run.
    if (m_injectionPoints.fingerprintProvider)
        run.fingerprintOverride = m_injectionPoints.fingerprintProvider(folder);
    m_validationTask = spawn([run = std::move(run)] { return runValidation(run); });
}

Task<void> ExportDestinationManager::runValidation(ValidationRun run)
{
    auto probing = detached(TaskPriority::utility, [request = run.request] { return probe(request); });
    const ProbeOutcome outcome = co_await std::move(probing);
    // Comes before the look at the manager, so that the access is given back even when the manager
    // is gone or the run was overtaken.
    if (run.scopeReleaser)
        run.scopeReleaser(run.request.folder);
    else
        run.request.bookmarks->stopAccessing(run.request.folder);
    if (!run.manager)
        co_return;
    run.manager->applyValidationResult(run, outcome);
    // Publishing may have destroyed the manager or started another validation, whose task handle
    // must not be cleared by this run.
    if (run.manager && run.generation == run.manager->m_validationGeneration)
        run.manager->m_validationTask = {};
}

ExportDestinationManager::ProbeOutcome ExportDestinationManager::probe(const ProbeRequest& run)
{
    ProbeOutcome outcome{run.probe->validate(run.folder), std::nullopt, false};
    if (!outcome.result.isAvailable || run.fileSystem->isInTrash(run.folder))
        return outcome;
    outcome.rootIdentity = folderIdentity(*run.fileSystem, run.folder);
    // The bookmark is consulted only where a folder was validated before and another identity
    // stands at the path now. With an expected identity, applyValidationResult() compares against
    // that instead.
    if (run.expectedRootIdentity || !run.validatedRootIdentity || !outcome.rootIdentity
        || *outcome.rootIdentity == *run.validatedRootIdentity)
        return outcome;
    // A replugged drive changes the device number but keeps the folder the
    // bookmark names; a folder made anew at the path is not the one it names.
    try {
        const FolderBookmark::Resolution resolution = run.bookmarks->resolve(run.storedBookmark.value_or(QByteArray()));
        // Not replaced only if the bookmark leads to this path and to the identity just read. A
        // folder validated on device 8 that shows device 9 after replugging passes when the
        // bookmark resolves to it; a bookmark that leads to another path marks it replaced.
        outcome.replaced = resolution.path != resolvedPath(run.folder)
            || folderIdentity(*run.fileSystem, resolution.path) != outcome.rootIdentity;
    } catch (const std::exception&) {
        // A bookmark that cannot be resolved cannot vouch for the folder, so it counts as another
        // one.
        outcome.replaced = true;
    }
    return outcome;
}

void ExportDestinationManager::applyValidationResult(const ValidationRun& run, const ProbeOutcome& outcome)
{
    const QString& folder = run.request.folder;
    const auto& expected = run.request.expectedRootIdentity;
    DestinationValidationResult result = outcome.result;
    const bool identityHolds = outcome.rootIdentity && (!expected || *outcome.rootIdentity == *expected);
    // Covers a folder whose identity cannot be read as well as one that is not the expected
    // folder: both are published as away.
    if (result.isAvailable && !identityHolds)
        result = DestinationValidationResult::unreachable();
    // An overtaken result is dropped whole and leaves the validating flag alone, which belongs to
    // the newer run.
    if (run.generation != m_validationGeneration || m_selectedFolderURL != folder)
        return;
    setIsValidating(false);
    if (result.isAvailable && outcome.replaced) {
        logger().error("Folder at %{private,mask.hash}s is not the validated destination folder", folder);
        publishPermissionRequired();
    } else {
        Presentation presentation{result.isAvailable, result.isWritable, result.status, {}};
        if (result.isAvailable)
            presentation.identity = identityForAvailable(run, result);
        else if (result.status == ExportDestinationStatus::unreachable)
            presentation.identity = identityWhileAway();
        // Set before anything but the validating flag is published, so that a receiver of the
        // later signals who asks for an access gets one for the new identity. The cached object
        // was built for the old one.
        if (result.isAvailable && outcome.rootIdentity != m_validatedRootIdentity) {
            m_validatedRootIdentity = outcome.rootIdentity;
            m_directoryAccess.reset();
        }
        applyValidationPresentation(presentation);
    }
    if (run.generation == m_validationGeneration && m_selectedFolderURL == folder && run.onValidated)
        run.onValidated();
}

DestinationIdentity ExportDestinationManager::identityForAvailable(const ValidationRun& run,
                                                                   const DestinationValidationResult& result)
{
    const std::optional<DestinationFingerprint> fingerprint =
        run.fingerprintOverride ? *run.fingerprintOverride : result.fingerprint;
    if (!fingerprint)
        return DestinationIdentity::empty();
    // The id is taken from the first fingerprint and then kept: if that one gave A and a later one
    // would give B, the identity is A with the later fingerprint. applySelection() drops it for a
    // new destination.
    if (!m_persistedStableId) {
        m_persistedStableId = fingerprint->stableId();
        m_dependencies.userDefaults->setValue(m_dependencies.stableIdDefaultsKey, *m_persistedStableId);
    }
    return {m_persistedStableId, fingerprint};
}

// A folder that is only away keeps the destination's recorded id, so that its
// history stays loaded; without a fingerprint, as nothing of it can be read.
DestinationIdentity ExportDestinationManager::identityWhileAway() const
{
    if (!m_persistedStableId)
        return DestinationIdentity::empty();
    return {m_persistedStableId, std::nullopt};
}

// The identity follows the other values, so that a receiver of identityChanged finds availability,
// writability and status up to date. followUnusableFolder() comes last because it reads the new
// status.
void ExportDestinationManager::applyValidationPresentation(const Presentation& presentation)
{
    setIsAvailable(presentation.available);
    setIsWritable(presentation.writable);
    setStatus(presentation.status);
    if (presentation.identity != identity())
        setIdentity(presentation.identity);
    followUnusableFolder();
}

void ExportDestinationManager::publishPermissionRequired()
{
    applyValidationPresentation({false, false, ExportDestinationStatus::permissionRequired, {}});
}

void ExportDestinationManager::configureScreenshotMode(const QString& name)
{
    const QString folder = QString::fromLatin1(kScreenshotFolderRoot) + name;
    cancelValidation();
    setIsValidating(false);
    const qint64 generation = m_validationGeneration;
    setSelectedFolderURL(folder);
    // The identity a folder at that path on a volume without a UUID has, so that the record
    // stores open for it as for a real folder. Nothing is read or written.
    const DestinationFingerprint fingerprint{1, std::nullopt, std::nullopt, folder, folder,
                                             DestinationIdentityConfidence::low};
    // A receiver of the new selection may have started a validation, whose result then stands
    // instead.
    if (generation == m_validationGeneration) {
        applyValidationPresentation(
            {true, true, ExportDestinationStatus::ready, {fingerprint.stableId(), fingerprint}});
    }
}

void ExportDestinationManager::installVolumeObservers()
{
    MountTableWatcher* watcher = m_dependencies.volumeNotifications;
    // A second call must not connect again, or each mount event would revalidate the folder twice.
    if (!watcher || !m_volumeObservers.isEmpty())
        return;
    // Posted, so that the validation does not start inside the watcher's signal; the manager may
    // be gone when the call runs.
    const auto revalidate = [self = QPointer(this)] {
        postToMainThread([self] {
            if (self)
                self->revalidateSelectedFolder();
        });
    };
    m_volumeObservers = {connect(watcher, &MountTableWatcher::mounted, this, revalidate),
                         connect(watcher, &MountTableWatcher::unmounted, this, revalidate),
                         connect(watcher, &MountTableWatcher::remounted, this, revalidate)};
}

void ExportDestinationManager::revalidateSelectedFolder()
{
    if (m_selectedFolderURL)
        validate(*m_selectedFolderURL, std::nullopt, {});
}

// The two states that the rechecks follow. permissionRequired and bookmarkSaveFailed are left out
// and start no timer.
bool ExportDestinationManager::isUnusable() const
{
    return m_selectedFolderURL
        && (m_status == ExportDestinationStatus::unreachable || m_status == ExportDestinationStatus::readOnly);
}

// No mount event tells of a folder moved back or a permission given again: an
// away or read-only folder is looked at again on a backoff while it stays so.
void ExportDestinationManager::followUnusableFolder()
{
    if (!isUnusable()) {
        if (m_recheckTimer)
            m_recheckTimer->cancel();
        m_recheckTimer.reset();
        // A usable folder resets the backoff, so that the next outage begins with the first delay
        // again.
        m_rechecksScheduled = 0;
        return;
    }
    // One timer or one look at a time. recheck() comes back here when its look changes nothing,
    // and that sets the next timer.
    if (m_recheckTimer || m_isRechecking || !m_dependencies.clock)
        return;
    // The index stops at the last entry: with three delays, the first three rechecks would take
    // entries 0, 1 and 2, and each later one entry 2 again.
    const double delay = kRecheckDelays.at(std::min<size_t>(m_rechecksScheduled, kRecheckDelays.size() - 1));
    ++m_rechecksScheduled;
    m_recheckTimer = m_dependencies.clock->schedule(delay, [self = QPointer(this)] {
        if (!self)
            return;
        // Cleared first, as followUnusableFolder() schedules nothing while a timer is stored.
        self->m_recheckTimer.reset();
        self->recheckUnusableFolder();
    });
}

void ExportDestinationManager::recheckUnusableFolder()
{
    // A validation under way reaches followUnusableFolder() when it publishes, so leaving out this
    // look does not end the backoff.
    if (!isUnusable() || m_isRechecking || m_isValidating)
        return;
    m_isRechecking = true;
    spawn([self = QPointer(this)] { return recheck(self); });
}

// A look that publishes nothing by itself: the full validation with its signals follows only if
// the folder seems changed and neither a validation nor a selection came in between.
Task<void> ExportDestinationManager::recheck(QPointer<ExportDestinationManager> self)
{
    const QString folder = self->selectedFolderPath();
    const qint64 generation = self->m_validationGeneration;
    auto looking = detached(TaskPriority::utility, [fileSystem = self->m_dependencies.fileSystem, folder,
                                                    status = self->m_status, validated = self->m_validatedRootIdentity] {
        return looksOtherwise(*fileSystem, folder, status, validated);
    });
    const bool otherwise = co_await std::move(looking);
    if (!self)
        co_return;
    // Cleared before either way on, since followUnusableFolder() schedules nothing while it is
    // set.
    self->m_isRechecking = false;
    if (otherwise && generation == self->m_validationGeneration && self->m_selectedFolderURL == folder) {
        logger().info("Export folder at %{private,mask.hash}s looks otherwise; validating it again", folder);
        self->revalidateSelectedFolder();
        co_return;
    }
    self->followUnusableFolder();
}

void ExportDestinationManager::setSelectedFolderURL(std::optional<QString> folder)
{
    if (folder == m_selectedFolderURL)
        return;
    // The cached access is bound to the old path and must be gone before receivers hear of the new
    // one.
    m_directoryAccess.reset();
    m_selectedFolderURL = std::move(folder);
    emit selectedFolderURLChanged();
}

void ExportDestinationManager::setIsAvailable(bool available)
{
    if (!available)
        m_directoryAccess.reset();
    const bool changed = available != isAvailable();
    m_isAvailable.set(available);
    if (changed)
        emit isAvailableChanged();
}

void ExportDestinationManager::setIsWritable(bool writable)
{
    if (std::exchange(m_isWritable, writable) != writable)
        emit isWritableChanged();
}

void ExportDestinationManager::setStatus(ExportDestinationStatus status)
{
    if (std::exchange(m_status, status) != status)
        emit statusChanged();
}

void ExportDestinationManager::setIsValidating(bool validating)
{
    if (std::exchange(m_isValidating, validating) != validating)
        emit isValidatingChanged();
}

// Emits on each call, so callers compare first. The cached access goes only when the id changes; a
// fingerprint that comes or goes under the same id leaves it alone.
void ExportDestinationManager::setIdentity(DestinationIdentity newIdentity)
{
    if (newIdentity.stableId != identity().stableId)
        m_directoryAccess.reset();
    m_identity.set(std::move(newIdentity));
    emit identityChanged();
}

std::optional<QByteArray> ExportDestinationManager::storedBookmark() const
{
    const QVariant value = m_dependencies.userDefaults->value(m_dependencies.bookmarkDefaultsKey);
    if (!value.isValid())
        return std::nullopt;
    return value.toByteArray();
}

bool ExportDestinationManager::startValidationScope(const QString& folder) const
{
    if (m_injectionPoints.validationScopeAcquirer)
        return m_injectionPoints.validationScopeAcquirer(folder);
    return m_dependencies.bookmarks->startAccessing(folder);
}

void ExportDestinationManager::endValidationScope(const QString& folder) const
{
    if (m_injectionPoints.validationScopeReleaser)
        m_injectionPoints.validationScopeReleaser(folder);
    else
        m_dependencies.bookmarks->stopAccessing(folder);
}

// The returned function does without this object, so that a coroutine can end its access after the
// manager is gone.
std::function<void(const QString&)> ExportDestinationManager::validationScopeEnder() const
{
    if (m_injectionPoints.validationScopeReleaser)
        return m_injectionPoints.validationScopeReleaser;
    return [bookmarks = m_dependencies.bookmarks](const QString& folder) { bookmarks->stopAccessing(folder); };
}

// Empty for a refused access as well as for an unreadable folder; callers compare the value with
// the validated identity, so both read as a mismatch.
Task<std::optional<FileItemIdentity>> ExportDestinationManager::readRootIdentity(QString folder)
{
    if (!startValidationScope(folder))
        co_return std::nullopt;
    const auto endScope = validationScopeEnder();
    auto read = detached(TaskPriority::utility, [fileSystem = m_dependencies.fileSystem, folder] {
        return folderIdentity(*fileSystem, folder);
    });
    const std::optional<FileItemIdentity> rootIdentity = co_await std::move(read);
    endScope(folder);
    co_return rootIdentity;
}

Task<void> ExportDestinationManager::waitForValidationToSettle()
{
    const QPointer self(this);
    // A validation may be replaced while it is waited for: a wait begun at generation 4 that ends
    // at 5 goes round again, one that ends at 4 returns.
    while (self && m_validationTask.isValid()) {
        const qint64 generation = m_validationGeneration;
        // A copy of the handle, because the member is reset when the run ends.
        const TaskHandle<void> task = m_validationTask;
        co_await task.value();
        if (!self || generation == m_validationGeneration)
            co_return;
    }
}

// Answers whether an export may start now. It waits until validations have settled, reads the
// folder's identity afresh and compares it with the validated one, as the folder can change
// without any event.
Task<bool> ExportDestinationManager::checkRootIdentity()
{
    const QPointer self(this);
    // Each attempt to export looks at an away or read-only folder again.
    if (isUnusable() && !m_isValidating)
        revalidateSelectedFolder();
    for (int attempt = 0;; ++attempt) {
        co_await waitForValidationToSettle();
        if (!self || co_await isCancelled())
            co_return false;
        if (!m_selectedFolderURL || !m_validatedRootIdentity || !isAvailable())
            co_return false;
        const qint64 generation = m_validationGeneration;
        const std::optional<FileItemIdentity> current = co_await readRootIdentity(*m_selectedFolderURL);
        if (!self || co_await isCancelled())
            co_return false;
        // A validation began during the read, so the identity may belong to an older state.
        // Attempts 0 and 1 start over; attempt 2 reads no more and takes canExport() once the
        // folder has settled.
        if (generation != m_validationGeneration) {
            if (attempt < 2)
                continue;
            co_await waitForValidationToSettle();
            co_return self && !(co_await isCancelled()) && canExport();
        }
        if (current != m_validatedRootIdentity) {
            // Another folder or none stands at the path. This attempt fails even if the moved
            // folder is found, and the next one starts from the new state.
            co_await verifyDestinationBeforeExport();
            co_return false;
        }
        // The notice set by adoptMovedFolder() stays until a check finds the folder where it was
        // validated, or a selection is applied.
        m_moveFeedback.setNotice(std::nullopt);
        co_return canExport();
    }
}

// Deals with a folder that is no longer the validated one: it first follows the bookmark to a new
// place and revalidates the old path only if that fails. The generation is compared after the
// waits, since a validation started meanwhile makes what was read out of date.
Task<void> ExportDestinationManager::verifyDestinationBeforeExport()
{
    const QPointer self(this);
    co_await waitForValidationToSettle();
    if (!self || !m_selectedFolderURL || !m_validatedRootIdentity)
        co_return;
    const qint64 generation = m_validationGeneration;
    const std::optional<FileItemIdentity> current = co_await readRootIdentity(*m_selectedFolderURL);
    if (!self || co_await isCancelled() || generation != m_validationGeneration)
        co_return;
    if (current == m_validatedRootIdentity)
        co_return;
    const std::optional<QString> moved = co_await resolveMovedFolder();
    if (!self || co_await isCancelled() || generation != m_validationGeneration)
        co_return;
    if (moved && m_validatedRootIdentity) {
        const bool adopted = co_await adoptMovedFolder(*moved, *m_validatedRootIdentity, generation);
        if (!self || adopted)
            co_return;
    }
    // A failed adoption may have got as far as cancelling validations in applySelection(); the
    // raised generation then keeps the old path from being validated over a newer choice.
    if (co_await isCancelled() || generation != m_validationGeneration)
        co_return;
    revalidateSelectedFolder();
    co_await waitForValidationToSettle();
}

Task<std::optional<QString>> ExportDestinationManager::resolveMovedFolder()
{
    const QPointer self(this);
    const auto bookmark = storedBookmark();
    if (!bookmark)
        co_return std::nullopt;
    auto resolve = detached(TaskPriority::utility,
                            [bookmarks = m_dependencies.bookmarks, bytes = *bookmark]() -> std::optional<QString> {
                                try {
                                    return bookmarks->resolve(bytes).path;
                                } catch (const std::exception&) {
                                    return std::nullopt;
                                }
                            });
    const std::optional<QString> resolved = co_await std::move(resolve);
    // A bookmark that leads back to the selected path tells of no move. The path is cleaned first,
    // so that "/a/b/" against "/a/b" does not look like one.
    if (!self || !resolved || (m_selectedFolderURL && QDir::cleanPath(*m_selectedFolderURL) == *resolved))
        co_return std::nullopt;
    co_return resolved;
}

Task<bool> ExportDestinationManager::adoptMovedFolder(QString folder, FileItemIdentity expectedRootIdentity,
                                                      qint64 generation)
{
    const QPointer self(this);
    if (!startValidationScope(folder))
        co_return false;
    const auto endScope = validationScopeEnder();
    // Ends this access on each way out; validate() below takes one of its own.
    const auto ended = qScopeGuard([&] { endScope(folder); });
    auto read = detached(TaskPriority::utility, [fileSystem = m_dependencies.fileSystem, folder] {
        return fileSystem->isInTrash(folder) ? std::nullopt : folderIdentity(*fileSystem, folder);
    });
    const std::optional<FileItemIdentity> found = co_await std::move(read);
    // The bookmark alone does not decide: the folder it leads to must have the identity validated
    // before, and one in the trash reads as none.
    if (!self || co_await isCancelled() || generation != m_validationGeneration || found != expectedRootIdentity)
        co_return false;
    // As the same destination, the folder keeps its recorded id and with it its history.
    if (!applySelection(folder, FolderSelectionDecision::sameDestination))
        co_return false;
    validate(folder, found, {});
    // Read after validate() has raised it, so that the notice appears only if this very validation
    // settled and found the folder.
    const qint64 adopted = m_validationGeneration;
    co_await waitForValidationToSettle();
    if (self && !(co_await isCancelled()) && adopted == m_validationGeneration && isAvailable())
        m_moveFeedback.setNotice(QString::fromLatin1(kMovedNotice));
    // True once the selection is applied, even if the folder then proves unavailable: the caller
    // must not go back to the old path.
    co_return true;
}

Task<std::optional<QString>> ExportDestinationManager::chooseFolderPanel()
{
    if (!m_dependencies.folderPanel)
        co_return std::nullopt;
    co_return co_await m_dependencies.folderPanel->chooseFolder(selectedFolderURL());
}

// Compares the chosen folder with the one the stored bookmark leads to, by file identity first and
// by resolved path second. Whatever cannot be settled is ambiguous and leads to a question.
SameFolderEvidence ExportDestinationManager::sameFolderEvidence(const QString& folder)
{
    if (m_injectionPoints.sameFolderEvidenceProvider)
        return m_injectionPoints.sameFolderEvidenceProvider(folder);
    const auto bookmark = storedBookmark();
    if (!bookmark)
        return SameFolderEvidence::noStoredBookmark;
    QString stored;
    try {
        stored = m_dependencies.bookmarks->resolve(*bookmark).path;
    } catch (const std::exception&) {
        return SameFolderEvidence::ambiguous;
    }
    const bool injected = bool(m_injectionPoints.storedBookmarkScopeAcquirer);
    if (!(injected ? m_injectionPoints.storedBookmarkScopeAcquirer(stored)
                   : m_dependencies.bookmarks->startAccessing(stored)))
        return SameFolderEvidence::ambiguous;
    // An injected acquirer has no releaser to match, so only an access taken from the bookmarks is
    // ended.
    const auto ended = qScopeGuard([&] {
        if (!injected)
            m_dependencies.bookmarks->stopAccessing(stored);
    });
    if (const auto storedIdentifier = fileResourceIdentifier(stored)) {
        if (const auto chosenIdentifier = fileResourceIdentifier(folder))
            return *storedIdentifier == *chosenIdentifier ? SameFolderEvidence::sameAsStored
                                                          : SameFolderEvidence::differentFromStored;
    }
    // Reached when one of the two identities cannot be read. Equal paths then mean the same
    // folder, but different ones prove nothing, as the stored folder may have moved.
    return resolvedPath(stored) == resolvedPath(folder) ? SameFolderEvidence::sameAsStored
                                                        : SameFolderEvidence::ambiguous;
}

std::optional<FileItemIdentity> ExportDestinationManager::fileResourceIdentifier(const QString& folder) const
{
    if (m_injectionPoints.fileIdentifierProvider)
        return m_injectionPoints.fileIdentifierProvider(folder);
    return folderIdentity(*m_dependencies.fileSystem, folder);
}

Task<FolderSelectionDecision> ExportDestinationManager::askIfSameFolder(QString folder)
{
    if (m_injectionPoints.ambiguityResolver)
        co_return m_injectionPoints.ambiguityResolver(folder);
    // With no alert to ask through, a doubtful folder counts as a new destination, so that the old
    // id is not carried over to it.
    if (!m_dependencies.sameFolderAlert)
        co_return FolderSelectionDecision::newDestination;
    co_return co_await m_dependencies.sameFolderAlert->askIfSameFolder(folder);
}

// An import is offered only when the answer to the question was "same folder"; the clear cases
// offer none.
Task<ExportDestinationManager::Decision> ExportDestinationManager::decideFolderSelection(QString folder)
{
    switch (sameFolderEvidence(folder)) {
    case SameFolderEvidence::differentFromStored:
    case SameFolderEvidence::noStoredBookmark:
        co_return Decision{FolderSelectionDecision::newDestination, false};
    case SameFolderEvidence::sameAsStored:
        co_return Decision{FolderSelectionDecision::sameDestination, false};
    case SameFolderEvidence::ambiguous:
        break;
    }
    const FolderSelectionDecision answer = co_await askIfSameFolder(folder);
    co_return Decision{answer, answer == FolderSelectionDecision::sameDestination};
}

// Stores the choice and leaves the validating flag set, so a caller that gets true must go on to
// validate(). False means that the bookmark could not be saved or that a receiver of a signal has
// started something newer.
bool ExportDestinationManager::applySelection(const QString& folder, FolderSelectionDecision decision)
{
    logger().info("User selected export folder: %{private,mask.hash}s (decision: %{public}s)", folder,
                  toRawValue(decision));
    // Comes first, so that a failed save changes nothing but the status: the old folder and id
    // remain.
    if (!saveBookmark(folder)) {
        setStatus(ExportDestinationStatus::bookmarkSaveFailed);
        return false;
    }
    if (decision == FolderSelectionDecision::newDestination) {
        m_stashedLegacyDestinationId.reset();
        m_persistedStableId.reset();
        m_dependencies.userDefaults->removeValue(m_dependencies.stableIdDefaultsKey);
        // Otherwise probe() would compare the new folder with the old one. For the same
        // destination it stays, and the bookmark just saved answers for a folder at another path.
        m_validatedRootIdentity.reset();
        m_directoryAccess.reset();
    }
    cancelValidation();
    const qint64 generation = m_validationGeneration;
    setIsValidating(true);
    m_moveFeedback.setNotice(std::nullopt);
    // A receiver of the flag or the notice may have chosen again; going on would put this folder
    // over that choice.
    if (generation != m_validationGeneration)
        return false;
    if (m_selectedFolderURL != folder)
        m_directoryAccess.reset();
    setSelectedFolderURL(folder);
    return generation == m_validationGeneration;
}

Task<void> ExportDestinationManager::chooseFolder()
{
    const QPointer self(this);
    const std::optional<QString> folder = co_await chooseFolderPanel();
    if (!self || !folder)
        co_return;
    const Decision decision = co_await decideFolderSelection(*folder);
    if (!self || !applySelection(*folder, decision.decision))
        co_return;
    validate(*folder, std::nullopt, [self, offer = decision.offerImport] {
        if (self)
            self->offerImportIfRequested(offer);
    });
}

// Takes the folder as the same destination without asking, so the recorded id is kept, and offers
// the import once the folder has validated.
Task<bool> ExportDestinationManager::selectFolder(QString folder)
{
    const QPointer self(this);
    if (!applySelection(folder, FolderSelectionDecision::sameDestination))
        co_return false;
    validate(folder, std::nullopt, [self] {
        if (self)
            self->offerImportIfRequested(true);
    });
    // A revalidation of the same folder meanwhile (a volume mounted elsewhere) answers the same
    // question; the settled state of the folder still selected is the answer.
    co_await waitForValidationToSettle();
    co_return self && m_selectedFolderURL == folder && isAvailable() && identity().stableId.has_value();
}

// Drops the recorded id and validates the same folder again. Empty means no answer: no folder, an
// unsaved bookmark, or another validation in between. Old id A and new id B give false; A again,
// or no id at all, gives true.
Task<std::optional<bool>> ExportDestinationManager::startOverWithSelectedFolder()
{
    const QPointer self(this);
    if (!m_selectedFolderURL)
        co_return std::nullopt;
    const QString folder = *m_selectedFolderURL;
    // Read before the validation, which replaces the identity.
    const std::optional<QString> oldId = identity().stableId;
    if (!applySelection(folder, FolderSelectionDecision::newDestination))
        co_return std::nullopt;
    validate(folder, std::nullopt, {});
    const qint64 generation = m_validationGeneration;
    co_await waitForValidationToSettle();
    if (!self || generation != m_validationGeneration || m_selectedFolderURL != folder)
        co_return std::nullopt;
    const std::optional<QString> newId = identity().stableId;
    co_return !newId || newId == oldId;
}

// Called once a validation has published its result, so availability and id are the new ones; a
// folder that is away or has no id gets no offer.
void ExportDestinationManager::offerImportIfRequested(bool requested)
{
    if (requested && isAvailable() && identity().stableId && m_onAmbiguousSameFolderChosen)
        m_onAmbiguousSameFolderChosen();
}

void ExportDestinationManager::setOnAmbiguousSameFolderChosen(std::function<void()> callback)
{
    m_onAmbiguousSameFolderChosen = std::move(callback);
}

} // namespace lv
