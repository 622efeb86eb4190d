/*
 * Writes and reads the retry state as JSON: one "entriesByPlacement" object, nested by scope,
 * asset and variant, with an entry at the bottom. Encoding lets the state's own walk drive a
 * LevelWriter, which turns the levels into objects on a stream. Decoding goes the other way,
 * collecting flat items and the levels that hold nothing, and has AutoSyncRetryState::fromItems
 * build the state from them. The positions in kEntryKeys tie both directions together: writeEntry
 * and the switch in decodeEntry use the same indexes.
 */
#include "autoexport/autosyncretrystatecodec.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace lv {

namespace {

const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");
// The same key as UTF-8, to compare with the reader's raw key without making a QString.
constexpr QByteArrayView kEntriesByPlacementUtf8 = "entriesByPlacement";

// The entry's members, as RetryEntry::toJson names them; all but the last are required.
constexpr std::array<const char*, 6> kEntryKeys{"attemptCount",  "category",     "errorSignature",
                                                "firstFailedAt", "lastFailedAt", "nextEligibleAt"};

const QString& entryKey(std::size_t index)
{
    // Made once, on the first call, so that 100,000 entries do not each convert their key names.
    // The returned references stay valid until the program ends; `index` must be below the size of
    // kEntryKeys.
    static const std::array<QString, kEntryKeys.size()> names = [] {
        std::array<QString, kEntryKeys.size()> made;
        for (std::size_t at = 0; at < made.size(); ++at)
            made[at] = QString::fromLatin1(kEntryKeys[at]);
        return made;
    }();
    return names[index];
}

// The members toJson gives, in the codec's key order, without an object per entry.
void writeEntry(json::StreamWriter& writer, const RetryEntry& entry)
{
    writer.beginObject();
    writer.member(entryKey(0), entry.attemptCount);
    writer.member(entryKey(1), entry.category);
    writer.member(entryKey(2), entry.errorSignature);
    writer.member(entryKey(3), json::ReferenceDate{entry.firstFailedAt});
    writer.member(entryKey(4), json::ReferenceDate{entry.lastFailedAt});
    // An entry without a date gets no member at all; decodeEntry takes a missing member and a null
    // one alike as no date.
    if (entry.nextEligibleAt)
        writer.member(entryKey(5), json::ReferenceDate{*entry.nextEligibleAt});
    writer.endObject();
}

// About what one entry takes in the file, with its asset and variant keys.
constexpr qsizetype kBytesPerEntry = 320;

// Writes the state's walk: its levels are objects, its entries as toJson gives them.
class LevelWriter {
public:
    explicit LevelWriter(json::StreamWriter& writer)
        : m_writer(writer)
    {
    }
    void beginLevel(const QString& key)
    {
        m_writer.key(key);
        m_writer.beginObject();
    }
    void entry(const QString& variant, const RetryEntry& entry)
    {
        m_writer.key(variant);
        writeEntry(m_writer, entry);
    }
    void endLevel() { m_writer.endObject(); }

private:
    json::StreamWriter& m_writer;
};

// Each member of an object level, its decoding errors marked with its key.
template <class Visit>
void forEachLevelMember(json::StreamValue& level, Visit visit)
{
    level.forEachMember([&visit](QByteArrayView utf8Key, json::StreamValue& member) {
        const QString key = QString::fromUtf8(utf8Key);
        try {
            visit(key, member);
        } catch (const json::DecodingError& error) {
            // Rethrown with this level's key at each level the error passes. A bad entry is thus
            // marked with its variant, then its asset, then its scope.
            throw json::detail::atKey(key, error);
        }
    });
}

// The entry as RetryEntry::fromJson reads it, without a tree per entry.
RetryEntry decodeEntry(json::StreamValue& value)
{
    RetryEntry entry;
    std::bitset<kEntryKeys.size()> seen;
    value.forEachMember([&entry, &seen](QByteArrayView key, json::StreamValue& member) {
        const auto known = std::find_if(kEntryKeys.begin(), kEntryKeys.end(),
                                        [key](const char* name) { return QByteArrayView(name) == key; });
        // Unknown members are ignored, so a file with additional keys still loads.
        if (known == kEntryKeys.end())
            return;
        const auto index = std::size_t(known - kEntryKeys.begin());
        const QString& name = entryKey(index);
        seen.set(index);
        switch (index) {
        case 0:
            entry.attemptCount = json::decodeMember<qint64>(member, name);
            break;
        case 1:
            entry.category = json::decodeMember<AutoSyncFailureCategory>(member, name);
            break;
        case 2:
            entry.errorSignature = json::decodeMember<QString>(member, name);
            break;
        case 3:
            entry.firstFailedAt = json::decodeMember<json::ReferenceDate>(member, name).date;
            break;
        case 4:
            entry.lastFailedAt = json::decodeMember<json::ReferenceDate>(member, name).date;
            break;
        default:
            entry.nextEligibleAt = member.isNull()
                ? std::nullopt
                : std::optional(json::decodeMember<json::ReferenceDate>(member, name).date);
        }
    });
    // Stops before the last key, nextEligibleAt, the optional one. The first gap in key order is
    // reported: with category and lastFailedAt both missing, the error names category.
    for (std::size_t index = 0; index + 1 < kEntryKeys.size(); ++index) {
        if (!seen.test(index))
            json::detail::throwMissingKey(entryKey(index));
    }
    return entry;
}

// The tree under "entriesByPlacement", read level by level into items.
AutoSyncRetryState decodePlacements(json::StreamValue& placements)
{
    QList<AutoSyncRetryState::Item> items;
    // Levels without children produce no item, so they are recorded apart or they would be lost on
    // reading. {"timeline":{}} gives the level timeline with no asset, while {"timeline":{"A":{}}}
    // gives timeline with asset A and no level for the scope alone.
    QList<AutoSyncRetryState::EmptyLevel> levels;
    forEachLevelMember(placements, [&](const QString& scope, json::StreamValue& assets) {
        bool hasAssets = false;
        forEachLevelMember(assets, [&](const QString& asset, json::StreamValue& variants) {
            hasAssets = true;
            bool hasVariants = false;
            forEachLevelMember(variants, [&](const QString& variant, json::StreamValue& entry) {
                hasVariants = true;
                items.append({{scope, asset, variant}, decodeEntry(entry)});
            });
            if (!hasVariants)
                levels.append({scope, asset});
        });
        if (!hasAssets)
            levels.append({scope, std::nullopt});
    });
    return AutoSyncRetryState::fromItems(std::move(items), std::move(levels));
}

} // namespace

QByteArray AutoSyncRetryStateCodec::encode(const AutoSyncRetryState& state)
{
    json::StreamWriter writer(json::Style::prettySorted);
    // Only a size estimate to spare regrowth: 1,000 entries reserve 320,000 bytes.
    writer.reserve(kBytesPerEntry * state.size());
    writer.beginObject();
    writer.key(kEntriesByPlacement);
    writer.beginObject();
    LevelWriter levels(writer);
    state.walk(levels);
    writer.endObject();
    writer.endObject();
    return writer.take();
}

AutoSyncRetryState AutoSyncRetryStateCodec::decode(const QByteArray& bytes)
{
    // Stays unset until the key is met, which tells a file without "entriesByPlacement", an error,
    // from one where it is an empty object, a valid empty state.
    std::optional<AutoSyncRetryState> state;
    json::readStream(bytes, [&state](json::StreamValue& root) {
        root.forEachMember([&state](QByteArrayView key, json::StreamValue& member) {
            if (key == kEntriesByPlacementUtf8)
                state = json::decodeMember(member, kEntriesByPlacement, decodePlacements);
        });
    });
    if (!state)
        json::detail::throwMissingKey(kEntriesByPlacement);
    return *state;
}

} // namespace lv
