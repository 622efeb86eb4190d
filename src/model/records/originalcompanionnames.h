#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lv {

// Marks the stem of an original kept beside an edited file.
inline constexpr QLatin1StringView kOriginalMarker("_orig");

// A stem taken apart at a trailing collision suffix " (<digits>)".
struct CollisionSuffixSplit {
    QString base;
    std::optional<qint64> index;
    friend bool operator==(const CollisionSuffixSplit&, const CollisionSuffixSplit&) = default;
};

// The text after the last "." of the name's last path component; empty when
// there is none (also for a leading or trailing dot).
QString pathExtension(QStringView name);
// The name less its "." and path extension; unchanged when it has none.
QString deletingPathExtension(QStringView name);

// Removes only the last suffix; the number is absent when it does not fit in
// 64 bits or is not written in ASCII digits, the base is stripped regardless.
CollisionSuffixSplit splitCollisionSuffix(QStringView stem);

// Whether the stem, less a trailing collision suffix, ends in "_orig" with
// something before it.
bool hasOrigStem(QStringView fileName);

QString origFileName(QStringView stem, bool isOriginal, QStringView extension);

// The name with the path extension of otherFileName, if that has one.
QString appendingPathExtension(QStringView name, QStringView otherFileName);

} // namespace lv
