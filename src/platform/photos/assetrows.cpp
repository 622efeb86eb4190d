/*
 * Holds fetched asset rows in compact form: fixed-size records, identifiers packed end to end in
 * one byte buffer, and type identifiers as numbers into a table of distinct ones. Rows arrive from
 * a statement, from another AssetRows or as a slice of the timeline, and object() builds a full
 * Asset only on request. A record stores just the end of its identifier, the start being the end
 * of the record before, so identifiers and records must be appended in step.
 */
#include "platform/photos/assetrows.h"

#include "platform/photos/sqliteconnection.h"

#include <algorithm>
#include <limits>

namespace lv {

AssetRows::AssetRows(AssetQuery query, qint64 sequence)
    : m_query(std::move(query))
    , m_sequence(sequence)
{
}

std::shared_ptr<AssetRows> AssetRows::emptyLike(const AssetRows& other, qint64 sequence)
{
    // Starting from the same type table gives copied rows the same type numbers, which opens the
    // bulk path in appendRows.
    auto rows = std::make_shared<AssetRows>(other.m_query, sequence);
    rows->m_uniformTypes = other.m_uniformTypes;
    rows->m_uniformTypeBytes = other.m_uniformTypeBytes;
    rows->m_uniformTypeIndexes = other.m_uniformTypeIndexes;
    return rows;
}

std::shared_ptr<AssetRows> AssetRows::copy() const
{
    return std::make_shared<AssetRows>(*this);
}

void AssetRows::append(const SqliteStatement& row)
{
    // Columns are read by position, 0 to 14, so the statement must select them in this order. A
    // missing date is stored as 0.0 without kHasDate, which keeps it distinct from a real date of
    // 0.0.
    const bool hasDate = !row.isNull(2);
    // Must precede the record, which takes the buffer's size after this append as the end of its
    // identifier.
    appendLocalIdentifier(row.utf8(1));
    m_rows.append(Row{row.int64(0), row.int64(14), row.int64(5), row.int64(6), row.int64(12),
                      hasDate ? row.real(2) : 0.0, row.real(7), quint32(row.int64(4)), uniformTypeIndex(row.utf8(13)),
                      m_localIds.size(), quint8(row.int64(3)), quint8(row.int64(11)),
                      quint8((hasDate ? kHasDate : 0) | (row.int64(8) ? kFavorite : 0) | (row.int64(9) ? kAdjusted : 0)
                             | (row.int64(10) ? kHidden : 0))});
}

void AssetRows::appendRow(const AssetRows& other, qsizetype index)
{
    Row row = other.m_rows.at(index);
    appendLocalIdentifier(other.localIdentifierBytes(index));
    // Identifier ends and type numbers have meaning only within one AssetRows, so both are
    // replaced in the copied record.
    row.idEnd = m_localIds.size();
    row.uniformType = uniformTypeIndex(other.m_uniformTypeBytes.at(row.uniformType));
    m_rows.append(row);
}

void AssetRows::appendRows(const AssetRows& other, qsizetype from, qsizetype to)
{
    // Rows that number their types as these do are copied as they are.
    if (from >= to)
        return;
    // The numbers agree if the other table is a prefix of this one; further types at the end of
    // this table do no harm.
    const QList<QByteArray>& types = other.m_uniformTypeBytes;
    if (types.size() > m_uniformTypeBytes.size()
        || !std::equal(types.cbegin(), types.cend(), m_uniformTypeBytes.cbegin())) {
        for (qsizetype i = from; i < to; ++i)
            appendRow(other, i);
        return;
    }
    const qsizetype start = from == 0 ? 0 : other.m_rows.at(from - 1).idEnd;
    // If this buffer holds 100 bytes and the run starts at byte 36 of the other, the shift is 64:
    // an identifier ending at 72 there ends at 136 here.
    const qsizetype shift = m_localIds.size() - start;
    m_localIds.append(other.m_localIds.constData() + start, other.m_rows.at(to - 1).idEnd - start);
    for (qsizetype i = from; i < to; ++i) {
        m_rows.append(other.m_rows.at(i));
        m_rows.last().idEnd += shift;
    }
}

bool AssetRows::canBeTakenFromTimeline(const AssetQuery& query)
{
    // The timeline is ordered by date and leaves out hidden assets, so it cannot answer for an
    // album, given ids, hidden assets or library order.
    return !query.collectionId && !query.localIds && !query.options.includeHiddenAssets
           && query.options.sort != FetchOptions::Sort::libraryOrder;
}

bool AssetRows::isWholeTimeline() const
{
    // A filter, range or limit would have left out rows that another query may need.
    const FetchOptions& options = m_query.options;
    return canBeTakenFromTimeline(m_query) && options.sort == FetchOptions::Sort::creationDateAscending
           && !options.creationDateStart && !options.creationDateEnd && !options.favoritesOnly && !options.mediaType
           && !options.hasAdjustments && !options.fetchLimit;
}

std::shared_ptr<AssetRows> AssetRows::takenFromTimeline(const AssetQuery& query) const
{
    Q_ASSERT(isWholeTimeline() && canBeTakenFromTimeline(query));
    const FetchOptions& options = query.options;
    // The first row dated at or after `date`; rows without a date come first and match no range.
    const auto firstFrom = [this](double date) {
        qsizetype low = 0;
        qsizetype high = count();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            // Undated rows count as earlier than any date, which fits their place at the front and
            // keeps the binary search valid.
            if (!hasCreationDate(middle) || creationDate(middle) < date)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const bool ranged = options.creationDateStart || options.creationDateEnd;
    // With an end date alone, minus infinity skips just the undated rows.
    const qsizetype from = options.creationDateStart ? firstFrom(options.creationDateStart->secondsSinceReferenceDate())
                           : ranged                  ? firstFrom(-std::numeric_limits<double>::infinity())
                                                     : 0;
    // The end date itself is excluded. For rows dated none, 10, 20, 30 and the range 10 to 30,
    // from is 1 and to is 3. An end before the start leaves both loops below without a pass.
    const qsizetype to = options.creationDateEnd ? firstFrom(options.creationDateEnd->secondsSinceReferenceDate()) : count();
    const auto matches = [&](const Row& row) {
        return (!options.favoritesOnly || row.flags & kFavorite)
               && (!options.mediaType || row.mediaType == quint8(*options.mediaType))
               && (!options.hasAdjustments || bool(row.flags & kAdjusted) == *options.hasAdjustments);
    };
    // As SQLite's LIMIT: a negative one is none.
    const qsizetype limit = options.fetchLimit && *options.fetchLimit >= 0 ? qsizetype(*options.fetchLimit) : count();
    const bool descending = options.sort == FetchOptions::Sort::creationDateDescending;
    auto rows = emptyLike(*this, m_sequence);
    // emptyLike brought along the timeline's query; the result must carry the one it answers.
    rows->m_query = query;
    if (descending) {
        // Rows are appended singly here, as appendRows copies a run only in forward order.
        for (qsizetype i = to - 1; i >= from && rows->count() < limit; --i) {
            if (matches(m_rows.at(i)))
                rows->appendRows(*this, i, i + 1);
        }
        return rows;
    }
    // Runs of matching rows are copied at once.
    for (qsizetype i = from; i < to && rows->count() < limit;) {
        qsizetype end = i;
        // The run also stops at the limit: with 3 of 5 rows taken, it spans at most 2.
        while (end < to && end - i < limit - rows->count() && matches(m_rows.at(end)))
            ++end;
        rows->appendRows(*this, i, end);
        // If row i does not match, the run is empty and i + 1 moves past it.
        i = std::max(end, i + 1);
    }
    return rows;
}

void AssetRows::appendLocalIdentifier(QByteArrayView utf8)
{
    m_localIds.append(utf8.data(), utf8.size());
}

quint32 AssetRows::uniformTypeIndex(QByteArrayView utf8)
{
    // Few distinct types in a library: the one of the previous row is the usual answer.
    if (!m_rows.isEmpty() && m_uniformTypeBytes.at(m_rows.constLast().uniformType) == utf8)
        return m_rows.constLast().uniformType;
    const QByteArray key = utf8.toByteArray();
    const auto found = m_uniformTypeIndexes.constFind(key);
    if (found != m_uniformTypeIndexes.constEnd())
        return *found;
    // Taken before the appends, so it is the new entry's position in both lists, which must grow
    // together.
    const auto index = quint32(m_uniformTypes.size());
    m_uniformTypeBytes.append(key);
    m_uniformTypes.append(QString::fromUtf8(key));
    m_uniformTypeIndexes.insert(key, index);
    return index;
}

// With ends at 36 and 72, row 1 spans bytes 36 to 72. The view points into m_localIds, so a later
// append may invalidate it.
QByteArrayView AssetRows::localIdentifierBytes(qsizetype index) const
{
    const qsizetype start = index == 0 ? 0 : m_rows.at(index - 1).idEnd;
    return QByteArrayView(m_localIds.constData() + start, m_rows.at(index).idEnd - start);
}

QString AssetRows::localIdentifier(qsizetype index) const
{
    return QString::fromUtf8(localIdentifierBytes(index));
}

Asset AssetRows::object(qsizetype index) const
{
    const Row& row = m_rows.at(index);
    Asset asset;
    asset.localIdentifier = localIdentifier(index);
    // Without the flag the stored 0.0 is only a filler, and the date stays absent.
    if (row.flags & kHasDate)
        asset.creationDate = Date(row.creationDate);
    asset.mediaType = AssetMediaType(row.mediaType);
    asset.mediaSubtypes = row.mediaSubtypes;
    asset.pixelWidth = row.pixelWidth;
    asset.pixelHeight = row.pixelHeight;
    asset.duration = row.duration;
    asset.isFavorite = row.flags & kFavorite;
    asset.hasAdjustments = row.flags & kAdjusted;
    asset.isHidden = row.flags & kHidden;
    asset.sourceType = AssetSourceType(row.source);
    asset.contentSequence = row.contentSequence;
    asset.uniformTypeIdentifier = m_uniformTypes.at(row.uniformType);
    return asset;
}

} // namespace lv
