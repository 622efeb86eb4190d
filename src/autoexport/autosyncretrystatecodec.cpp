#include "autoexport/autosyncretrystatecodec.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamreader.h"

namespace lv {

namespace {

const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");
constexpr QByteArrayView kEntriesByPlacementUtf8 = "entriesByPlacement";
// Each level of the pretty form is indented by two more spaces.
constexpr int kIndent = 2;

// Writes the three map levels by hand and each entry through the codec, indented
// to its depth, so that the bytes equal those of the whole tree.
class PrettyWriter {
public:
    QByteArray take() { return std::move(m_out); }

    template <class Map, class WriteValue>
    void writeMap(const Map& map, int depth, WriteValue writeValue)
    {
        if (map.isEmpty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        bool first = true;
        for (const QString& key : json::sortedKeys(map.keys())) {
            if (!std::exchange(first, false))
                m_out += ',';
            newline(depth + 1);
            m_out += json::encode(QJsonValue(key));
            m_out += " : ";
            writeValue(map.value(key), depth + 1);
        }
        newline(depth);
        m_out += '}';
    }

    void writeEntry(const RetryEntry& entry, int depth)
    {
        QByteArray encoded = json::encode(entry.toJson(), json::Style::prettySorted);
        m_out += encoded.replace('\n', '\n' + QByteArray(depth * kIndent, ' '));
    }

private:
    void newline(int depth)
    {
        m_out += '\n';
        m_out += QByteArray(depth * kIndent, ' ');
    }

    QByteArray m_out;
};

AutoSyncRetryState::VariantEntries decodeVariants(json::StreamValue& value)
{
    return json::decodeStreamedMap<AutoSyncRetryState::VariantEntries>(value);
}

AutoSyncRetryState::AssetEntries decodeAssets(json::StreamValue& value)
{
    return json::decodeStreamedMap<AutoSyncRetryState::AssetEntries>(value, decodeVariants);
}

} // namespace

QByteArray AutoSyncRetryStateCodec::encode(const AutoSyncRetryState& state)
{
    using VariantEntries = AutoSyncRetryState::VariantEntries;
    using AssetEntries = AutoSyncRetryState::AssetEntries;
    PrettyWriter writer;
    const QHash<QString, QHash<QString, AssetEntries>> root{{kEntriesByPlacement, state.entriesByPlacement}};
    writer.writeMap(root, 0, [&writer](const QHash<QString, AssetEntries>& scopes, int depth) {
        writer.writeMap(scopes, depth, [&writer](const AssetEntries& assets, int assetDepth) {
            writer.writeMap(assets, assetDepth, [&writer](const VariantEntries& variants, int variantDepth) {
                writer.writeMap(variants, variantDepth,
                                [&writer](const RetryEntry& entry, int entryDepth) { writer.writeEntry(entry, entryDepth); });
            });
        });
    });
    return writer.take();
}

AutoSyncRetryState AutoSyncRetryStateCodec::decode(const QByteArray& bytes)
{
    std::optional<AutoSyncRetryState> state;
    json::readStream(bytes, [&state](json::StreamValue& root) {
        root.forEachMember([&state](QByteArrayView key, json::StreamValue& member) {
            if (key != kEntriesByPlacementUtf8)
                return;
            state = AutoSyncRetryState{json::decodeMember(member, kEntriesByPlacement, [](json::StreamValue& value) {
                return json::decodeStreamedMap<QHash<QString, AutoSyncRetryState::AssetEntries>>(value, decodeAssets);
            })};
        });
    });
    if (!state)
        json::detail::throwMissingKey(kEntriesByPlacement);
    return *state;
}

} // namespace lv
