#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/assetquery.h"
#include "platform/photos/fetchresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <memory>

namespace lv {

class SqliteStatement;

// The assets of one fetch as compact rows: an Asset is made only when asked for,
// so that a result of a whole library costs little more than its query.
class AssetRows final : public FetchResult<Asset>::Rows {
public:
    // The columns `append` reads, in order; the query adds the member position
    // inside an album (or 0) as the last one.
    static constexpr auto kColumns = "a.id, a.local_id, a.creation_date, a.media_type, a.media_subtypes, a.pixel_width, "
                                     "a.pixel_height, a.duration, a.is_favorite, a.has_adjustments, a.is_hidden, "
                                     "a.source, a.content_seq, a.uniform_type_identifier";

    // Rows of `query` read when the catalog's change history ended at `sequence`.
    AssetRows(AssetQuery query, qint64 sequence);

    // Empty rows of the same query (and the same type table) as `other`.
    static std::shared_ptr<AssetRows> emptyLike(const AssetRows& other, qint64 sequence);
    // The rows read so far, apart from those appended later.
    std::shared_ptr<AssetRows> copy() const;

    void append(const SqliteStatement& row);
    void appendRow(const AssetRows& other, qsizetype index);
    // Rows [from, to) of `other`.
    void appendRows(const AssetRows& other, qsizetype from, qsizetype to);

    // Whether these are the rows of the whole timeline by creation date, from
    // which every narrower timeline query of the same catalog state can be taken.
    bool isWholeTimeline() const;
    static bool canBeTakenFromTimeline(const AssetQuery& query);
    // The rows of such a query, taken from the whole timeline's rows.
    std::shared_ptr<AssetRows> takenFromTimeline(const AssetQuery& query) const;

    qsizetype count() const override { return m_rows.size(); }
    QString localIdentifier(qsizetype index) const override;
    Asset object(qsizetype index) const override;

    const AssetQuery& query() const { return m_query; }
    qint64 sequence() const { return m_sequence; }
    QByteArrayView localIdentifierBytes(qsizetype index) const;
    qint64 rowId(qsizetype index) const { return m_rows.at(index).rowId; }
    // The order of the fetch: creation date (absent first), or the album position, then the row.
    bool hasCreationDate(qsizetype index) const { return m_rows.at(index).flags & kHasDate; }
    double creationDate(qsizetype index) const { return m_rows.at(index).creationDate; }
    qint64 position(qsizetype index) const { return m_rows.at(index).position; }

private:
    enum Flag : quint8 { kHasDate = 1, kFavorite = 2, kAdjusted = 4, kHidden = 8 };
    struct Row {
        qint64 rowId;
        qint64 position;
        qint64 pixelWidth;
        qint64 pixelHeight;
        qint64 contentSequence;
        double creationDate;
        double duration;
        quint32 mediaSubtypes;
        quint32 uniformType;
        qsizetype idEnd;
        quint8 mediaType;
        quint8 source;
        quint8 flags;
    };

    quint32 uniformTypeIndex(QByteArrayView utf8);
    void appendLocalIdentifier(QByteArrayView utf8);

    AssetQuery m_query;
    qint64 m_sequence;
    QList<Row> m_rows;
    QByteArray m_localIds;
    // Distinct types of the rows, as text and as bytes; rows hold an index.
    QStringList m_uniformTypes;
    QList<QByteArray> m_uniformTypeBytes;
    QHash<QByteArray, quint32> m_uniformTypeIndexes;
};

} // namespace lv
