#pragma once

#include "autoexport/autosyncmetadatacorruption.h"
#include "autoexport/autosyncretrystatecodec.h"
#include "persistence/autoexport/autosyncmetadatafileio.h"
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

// What the file at each path held when last read or written: its stamp where the
// file IO gives one, else its size and hash. A file that still has its stamp is
// ours and needs no read before a write; bytes that decoded once need no decode.
class AutoSyncKnownContents {
public:
    void remember(const QString& path, QByteArrayView bytes, std::optional<AutoSyncFileStamp> stamp)
    {
        m_known.insert(path, stamp ? Known{stamp, {}} : Known{std::nullopt, fingerprint(bytes)});
    }
    void forget(const QString& path) { m_known.remove(path); }
    bool isUnchanged(const QString& path, const std::optional<AutoSyncFileStamp>& stamp) const
    {
        const auto known = m_known.constFind(path);
        return stamp && known != m_known.cend() && known->stamp == stamp;
    }
    bool holds(const QString& path, QByteArrayView bytes) const
    {
        const auto known = m_known.constFind(path);
        return known != m_known.cend() && !known->stamp && known->fingerprint == fingerprint(bytes);
    }

private:
    using Fingerprint = std::pair<qsizetype, size_t>;
    static Fingerprint fingerprint(QByteArrayView bytes) { return {bytes.size(), qHash(bytes)}; }

    struct Known {
        std::optional<AutoSyncFileStamp> stamp;
        Fingerprint fingerprint;
    };
    QHash<QString, Known> m_known;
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
        if (m_known)
            m_known->forget(m_path);
        // Taken before the read: a change in between gives the file another stamp.
        const std::optional<AutoSyncFileStamp> stamp = m_known ? m_io->stamp(m_path) : std::nullopt;
        const std::optional<QByteArray> bytes = readBytes();
        if (!bytes)
            return std::nullopt;
        std::optional<Value> value = decoded(*bytes);
        if (!value)
            throw AutoSyncMetadataCorruption(m_path);
        if (m_known)
            m_known->remember(m_path, *bytes, stamp);
        return value;
    }

    // Refuses to write over a file it cannot read.
    void write(const Value& value) const
    {
        if (!(m_known && m_known->isUnchanged(m_path, m_io->stamp(m_path))))
            setAsideUnlessDecodable();
        m_io->createFolders(QFileInfo(m_path).path());
        const QByteArray bytes = AutoSyncJSONCoding<Value>::encode(value);
        if (m_known)
            m_known->forget(m_path);
        m_io->replace(bytes, m_path);
        if (m_known)
            m_known->remember(m_path, bytes, m_io->stamp(m_path));
    }

    const QString& path() const { return m_path; }

private:
    // The current file, unless it decodes, is kept aside under a "corrupt-" name.
    void setAsideUnlessDecodable() const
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
    }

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
