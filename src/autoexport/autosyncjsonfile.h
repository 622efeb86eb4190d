#pragma once

#include "autoexport/autosyncmetadatacorruption.h"
#include "autoexport/autosyncretrystatecodec.h"
#include "persistence/autosyncmetadatafileio.h"
#include "platform/core/json.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

// A state file's bytes: the codec's pretty, sorted form of the value's tree.
template <class Value>
struct AutoSyncJSONCoding {
    static QByteArray encode(const Value& value) { return json::encode(value.toJson(), json::Style::prettySorted); }
    static Value decode(const QByteArray& bytes) { return Value::fromJson(json::decode(bytes)); }
};

// The same bytes for the retry state, streamed: it can be large.
template <>
struct AutoSyncJSONCoding<AutoSyncRetryState> {
    static QByteArray encode(const AutoSyncRetryState& state) { return AutoSyncRetryStateCodec::encode(state); }
    static AutoSyncRetryState decode(const QByteArray& bytes) { return AutoSyncRetryStateCodec::decode(bytes); }
};

// The bytes last read or written at each path, by size and hash: bytes that
// decoded once need no decode to be known good before a write over them.
class AutoSyncKnownContents {
public:
    void remember(const QString& path, QByteArrayView bytes) { m_known.insert(path, fingerprint(bytes)); }
    void forget(const QString& path) { m_known.remove(path); }
    bool holds(const QString& path, QByteArrayView bytes) const
    {
        const auto known = m_known.constFind(path);
        return known != m_known.cend() && *known == fingerprint(bytes);
    }

private:
    using Fingerprint = std::pair<qsizetype, size_t>;
    static Fingerprint fingerprint(QByteArrayView bytes) { return {bytes.size(), qHash(bytes)}; }

    QHash<QString, Fingerprint> m_known;
};

// One Auto Export state file holding a Value (toJson/fromJson). Reads are bounded
// by the file IO; an undecodable file is kept aside under a "corrupt-" name by the
// next write. Synchronous; main thread.
template <class Value>
class AutoSyncJSONFile {
public:
    AutoSyncJSONFile(QString path, std::shared_ptr<const AutoSyncMetadataFileIO> io,
                     AutoSyncKnownContents* known = nullptr)
        : m_path(std::move(path))
        , m_io(std::move(io))
        , m_known(known)
    {
    }

    // Nothing when the file does not exist; AutoSyncMetadataCorruption when it does not decode.
    std::optional<Value> read() const
    {
        const std::optional<QByteArray> bytes = readBytes();
        if (!bytes)
            return std::nullopt;
        std::optional<Value> value = decoded(*bytes);
        if (!value)
            throw AutoSyncMetadataCorruption(m_path);
        if (m_known)
            m_known->remember(m_path, *bytes);
        return value;
    }

    // Refuses to write over a file it cannot read.
    void write(const Value& value) const
    {
        std::optional<QByteArray> current;
        try {
            current = readBytes();
        } catch (const AutoSyncMetadataCorruption&) {
            // Too large to read: it cannot be ours, so it moves aside whole.
            m_io->rename(m_path, corruptSiblingPath());
        }
        if (current && !(m_known && m_known->holds(m_path, *current)) && !decoded(*current))
            m_io->write(*current, corruptSiblingPath());
        m_io->createFolders(QFileInfo(m_path).path());
        const QByteArray bytes = AutoSyncJSONCoding<Value>::encode(value);
        if (m_known)
            m_known->forget(m_path);
        m_io->replace(bytes, m_path);
        if (m_known)
            m_known->remember(m_path, bytes);
    }

    const QString& path() const { return m_path; }

private:
    std::optional<QByteArray> readBytes() const
    {
        try {
            return m_io->read(m_path);
        } catch (const Error& error) {
            if (error.isPosix(EFBIG))
                throw AutoSyncMetadataCorruption(m_path);
            throw;
        }
    }

    static std::optional<Value> decoded(const QByteArray& bytes)
    {
        try {
            return AutoSyncJSONCoding<Value>::decode(bytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    QString corruptSiblingPath() const
    {
        return m_path + QStringLiteral(".corrupt-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }

    QString m_path;
    std::shared_ptr<const AutoSyncMetadataFileIO> m_io;
    AutoSyncKnownContents* m_known;
};

} // namespace lv
