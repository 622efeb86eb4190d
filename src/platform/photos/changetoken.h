#pragma once

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace lv {

// A point in a library's change history: everything up to and including
// `sequence` has been seen.
struct ChangeToken {
    QUuid libraryUuid;
    qint64 sequence = 0;

    // A small JSON document of our own, for keeping the token across launches.
    QByteArray archived() const;
    // Absent for bytes that are not an archived token.
    static std::optional<ChangeToken> fromArchive(const QByteArray& bytes);

    friend bool operator==(const ChangeToken&, const ChangeToken&) = default;
};

} // namespace lv
