/*
 * Loads one scope's assets batch by batch and keeps the selected asset and the thumbnail window in
 * step with them. load empties the list and shows batches as they arrive, while reload collects a
 * whole new list and swaps it in at the end. Both take a token from beginRequest and check it
 * after suspending, so an overtaken request stops before it changes the list. Views follow the
 * signals and ask selectionUpdate what to select. The public calls that change state belong on the
 * main thread.
 */
#include "ui/library/monthviewmodel.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/core/errorsignature.h"

#include <QPointer>

#include <algorithm>

namespace lv {

MonthViewModel::MonthViewModel(PhotoLibraryService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_thumbnailAssets(service)
{
}

MonthViewModel::~MonthViewModel() = default;

// A request stays current while it is not cancelled, no later request or cancelLoading has raised
// the generation, the scope is unchanged and the caller's own check still agrees.
bool MonthViewModel::isRequestCurrent(bool cancelled, quint64 token, const PhotoFetchScope& scope) const
{
    return !cancelled && m_requestGeneration == token && m_currentScope == scope && m_requestIsCurrent();
}

quint64 MonthViewModel::beginRequest(IsCurrent isCurrent)
{
    // A missing check becomes one that always agrees, because calling an empty std::function
    // throws.
    m_requestIsCurrent = isCurrent ? std::move(isCurrent) : IsCurrent([] { return true; });
    return ++m_requestGeneration;
}

void MonthViewModel::resetThumbnailWindow()
{
    m_thumbnailAssets.setActive(false);
    m_thumbnailAssets.startPreheat({});
    m_thumbnailAssets.setActive(true);
    m_thumbnailAssets.startPreheat({});
}

Task<void> MonthViewModel::load(std::optional<PhotoFetchScope> scope, IsCurrent isCurrent)
{
    assertMainThread();
    const bool cancelled = co_await isCancelled();
    if (cancelled || (isCurrent && !isCurrent()))
        co_return;
    // The model can be destroyed while this coroutine is suspended, so the guarded pointer is
    // tested before members are used again.
    QPointer<MonthViewModel> self = this;
    const quint64 token = beginRequest(std::move(isCurrent));
    // A selection the user cleared stays cleared when the same scope loads again; a different
    // scope starts afresh.
    if (scope != m_currentScope)
        m_userClearedSelection = false;
    m_currentScope = scope;
    setHasCompleteSnapshot(false);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    resetThumbnailWindow();
    // Unset means that no view has reported yet, which is different from an empty report:
    // cachingWindow then starts from the front of the list.
    m_visibleAssetIds.reset();
    m_assetIndices.clear();
    setAssets({});
    storeSelectedAssetId(std::nullopt);

    if (!scope) {
        Task<void> emptied = m_thumbnailAssets.update({});
        co_await std::move(emptied);
        if (self)
            setIsLoading(false);
        co_return;
    }

    // The callback holds a bare this; readBatches tests its guarded pointer before each call.
    Task<bool> reading = readBatches(token, *scope, [this](const QList<AssetDescriptor>& batch) { appendBatch(batch); });
    const bool complete = co_await std::move(reading);
    // A failed read has already set its message through fail, and an overtaken one must not touch
    // state that belongs to the newer request.
    if (!complete || !self)
        co_return;
    setHasCompleteSnapshot(true);
    setIsLoading(false);
    Task<void> preheating = m_thumbnailAssets.update(cachingWindow(m_assets, m_assetIndices, m_visibleAssetIds));
    co_await std::move(preheating);
    const bool cancelledAfterPreheat = co_await isCancelled();
    // Preheating suspended this coroutine again, so the request is checked once more before it
    // signals.
    if (self && isRequestCurrent(cancelledAfterPreheat, token, *scope))
        emit selectionChanges();
}

Task<bool> MonthViewModel::readBatches(quint64 token, PhotoFetchScope scope,
                                       std::function<void(const QList<AssetDescriptor>&)> onBatch)
{
    QPointer<MonthViewModel> self = this;
    PhotoLibraryService::AssetBatches batches = m_service.assetBatches({scope, std::nullopt}, kProgressiveBatchSize);
    try {
        while (std::optional<QList<AssetDescriptor>> batch = co_await batches.next()) {
            const bool cancelled = co_await isCancelled();
            if (!self || !isRequestCurrent(cancelled, token, scope))
                co_return false;
            onBatch(*batch);
        }
    } catch (const std::exception& error) {
        // A coroutine may not co_await inside a catch handler, so cancellation is passed as false
        // and only the token, the scope and the caller's check decide whether the error shows.
        if (self && isRequestCurrent(false, token, scope))
            fail(error);
        co_return false;
    }
    // The stream can also end after a newer request has begun, or without yielding a batch, so the
    // end is checked like a batch.
    const bool cancelled = co_await isCancelled();
    co_return self && isRequestCurrent(cancelled, token, scope);
}

void MonthViewModel::appendBatch(const QList<AssetDescriptor>& batch)
{
    // Position of the batch's first asset: with 200 assets present, a batch of 50 signals the
    // range 200 to 249.
    const qsizetype first = m_assets.size();
    for (const AssetDescriptor& asset : batch) {
        m_assetIndices.insert(asset.id, m_assets.size());
        m_assets.append(asset);
    }
    // Loading ends with the first batch, even an empty one, and not with the last. The first asset
    // is selected only if nothing is selected and the user has not cleared the selection.
    if (first == 0) {
        setIsLoading(false);
        if (!m_userClearedSelection && !m_selectedAssetId && !batch.isEmpty())
            storeSelectedAssetId(batch.first().id);
    }
    if (!batch.isEmpty()) {
        emit assetsAppended(first, m_assets.size() - 1);
        emit assetsChanged();
    }
    emit selectionChanges();
}

void MonthViewModel::fail(const std::exception& error)
{
    setErrorMessage(describeError(error));
    setIsLoading(false);
}

Task<void> MonthViewModel::reload(std::optional<PhotoFetchScope> scope, IsCurrent isCurrent)
{
    assertMainThread();
    const bool cancelled = co_await isCancelled();
    // Only the scope already loaded can be reloaded; after cancelLoading there is none, so the
    // call does nothing.
    if (cancelled || (isCurrent && !isCurrent()) || !scope || !m_currentScope || scope != m_currentScope)
        co_return;
    QPointer<MonthViewModel> self = this;
    const quint64 token = beginRequest(std::move(isCurrent));

    // The batches gather here while the old list stays on screen; a failed or overtaken reload
    // drops them and leaves the shown assets alone.
    auto fresh = std::make_shared<QList<AssetDescriptor>>();
    Task<bool> reading = readBatches(token, *scope, [fresh](const QList<AssetDescriptor>& batch) { fresh->append(batch); });
    const bool complete = co_await std::move(reading);
    if (!complete || !self)
        co_return;
    Indices indices = indicesOf(*fresh);
    // The window is taken from the new list before the swap, using the ids last reported visible.
    Task<void> preheating = m_thumbnailAssets.update(cachingWindow(*fresh, indices, m_visibleAssetIds));
    co_await std::move(preheating);
    const bool cancelledAfterPreheat = co_await isCancelled();
    if (self && isRequestCurrent(cancelledAfterPreheat, token, *scope))
        applyReload(std::move(*fresh), std::move(indices));
}

void MonthViewModel::applyReload(QList<AssetDescriptor> assets, Indices indices)
{
    // The indices go in before setAssets signals, so that listeners to the new list find matching
    // positions.
    m_assetIndices = std::move(indices);
    setHasCompleteSnapshot(true);
    setAssets(std::move(assets));
    setErrorMessage(std::nullopt);
    setIsLoading(false);
    if (!m_userClearedSelection) {
        // A selected asset that survives the reload stays selected. If B is selected in A, B, C
        // and the new list is A, C, the selection moves to A; an empty list selects nothing.
        if (!m_selectedAssetId || !m_assetIndices.contains(*m_selectedAssetId))
            storeSelectedAssetId(m_assets.isEmpty() ? std::nullopt : std::optional<QString>(m_assets.first().id));
    }
    emit selectionChanges();
}

void MonthViewModel::cancelLoading()
{
    assertMainThread();
    // Makes running reads fail their next check. The assets and the selected id stay, but without
    // a scope selectionUpdate returns nullopt.
    ++m_requestGeneration;
    m_currentScope.reset();
    setHasCompleteSnapshot(false);
    m_thumbnailAssets.setActive(false);
    m_thumbnailAssets.startPreheat({});
    setIsLoading(false);
}

Task<void> MonthViewModel::updateVisibleAssets(QStringList ids)
{
    assertMainThread();
    if (!m_currentScope)
        co_return;
    m_visibleAssetIds = std::move(ids);
    Task<void> preheating = m_thumbnailAssets.update(cachingWindow(m_assets, m_assetIndices, m_visibleAssetIds));
    co_await std::move(preheating);
}

std::optional<MonthViewModel::SelectionUpdate> MonthViewModel::selectionUpdate(
    const PhotoFetchScope& scope, const std::optional<QString>& preferredAssetId) const
{
    // Two kinds of nothing are returned: nullopt means leave the selection as it is, while an
    // empty SelectionUpdate means select no asset.
    if (m_currentScope != scope)
        return std::nullopt;
    if (m_userClearedSelection)
        return SelectionUpdate{};
    if (preferredAssetId) {
        const qsizetype preferred = indexOf(*preferredAssetId);
        // The id is compared with the list itself, because applyReload can signal between
        // replacing the indices and replacing the assets.
        if (preferred >= 0 && m_assets.value(preferred).id == *preferredAssetId)
            return SelectionUpdate{m_assets.at(preferred)};
    }
    const std::optional<AssetDescriptor> first =
        m_assets.isEmpty() ? std::nullopt : std::optional<AssetDescriptor>(m_assets.first());
    // A preferred asset not found yet may come in a later batch, so no answer is given until the
    // list is complete; if it is still absent then, the first asset takes its place.
    if (!m_hasCompleteSnapshot && (preferredAssetId || m_assets.isEmpty()))
        return std::nullopt;
    if (m_hasCompleteSnapshot && preferredAssetId)
        return SelectionUpdate{first};
    if (std::optional<AssetDescriptor> selected = selectedAsset(scope))
        return SelectionUpdate{selected};
    return SelectionUpdate{first};
}

std::optional<AssetDescriptor> MonthViewModel::selectedAsset(const PhotoFetchScope& scope) const
{
    if (m_currentScope != scope || !m_selectedAssetId)
        return std::nullopt;
    const auto found = std::find_if(m_assets.cbegin(), m_assets.cend(),
                                    [&](const AssetDescriptor& asset) { return asset.id == *m_selectedAssetId; });
    return found == m_assets.cend() ? std::nullopt : std::optional<AssetDescriptor>(*found);
}

void MonthViewModel::clearSelection()
{
    assertMainThread();
    // Keeps later batches, reloads and loads of the same scope from selecting the first asset
    // again, until setSelectedAssetId or a load of another scope resets it.
    m_userClearedSelection = true;
    storeSelectedAssetId(std::nullopt);
    emit selectionChanges();
}

void MonthViewModel::setSelectedAssetId(const std::optional<QString>& assetId)
{
    assertMainThread();
    m_userClearedSelection = false;
    storeSelectedAssetId(assetId);
}

QList<AssetDescriptor> MonthViewModel::cachingWindow(const QList<AssetDescriptor>& assets, const Indices& indices,
                                                     const std::optional<QStringList>& visibleIds)
{
    if (!visibleIds)
        return assets.first(std::min(assets.size(), kCachingWindowSize));
    qsizetype lowest = -1;
    qsizetype highest = -1;
    // Only the lowest and highest known positions count, so the order of the ids is irrelevant and
    // ids not in the list are skipped.
    for (const QString& id : *visibleIds) {
        const auto found = indices.constFind(id);
        if (found == indices.cend())
            continue;
        lowest = lowest < 0 ? *found : std::min(lowest, *found);
        highest = std::max(highest, *found);
    }
    if (lowest < 0)
        return {};
    const qsizetype lower = std::max<qsizetype>(lowest - kCachingMargin, 0);
    // The upper bound is exclusive. With a margin of 10, a window size of 100 and 500 assets,
    // visible positions 50 to 60 give 40 up to 71; positions 50 to 300 stop at 140.
    const qsizetype upper = std::min({highest + kCachingMargin + 1, lower + kCachingWindowSize, assets.size()});
    return lower < upper ? assets.mid(lower, upper - lower) : QList<AssetDescriptor>();
}

MonthViewModel::Indices MonthViewModel::indicesOf(const QList<AssetDescriptor>& assets)
{
    Indices indices;
    indices.reserve(assets.size());
    for (qsizetype position = 0; position < assets.size(); ++position)
        indices.insert(assets.at(position).id, position);
    return indices;
}

void MonthViewModel::setAssets(QList<AssetDescriptor> assets)
{
    // An unchanged list emits nothing, so a reload that finds no difference does not reset the
    // views.
    if (m_assets == assets)
        return;
    m_assets = std::move(assets);
    emit assetsReplaced();
    emit assetsChanged();
}

void MonthViewModel::setIsLoading(bool loading)
{
    // The new value is stored before the signal, so a handler reads the current state; setting an
    // equal value is silent. The setters below work the same way.
    if (std::exchange(m_isLoading, loading) != loading)
        emit isLoadingChanged();
}

void MonthViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (std::exchange(m_errorMessage, message) != message)
        emit errorMessageChanged();
}

void MonthViewModel::storeSelectedAssetId(const std::optional<QString>& assetId)
{
    if (std::exchange(m_selectedAssetId, assetId) != assetId)
        emit selectedAssetIdChanged();
}

void MonthViewModel::setHasCompleteSnapshot(bool complete)
{
    if (std::exchange(m_hasCompleteSnapshot, complete) != complete)
        emit hasCompleteSnapshotChanged();
}

} // namespace lv
