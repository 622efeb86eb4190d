/*
 * Picks the release notes to show after an upgrade by comparing version strings piece by piece.
 * The same comparison sets both ends of the range and the final order, so they agree on which
 * version is newer.
 */
#include "model/whatsnew/releasenote.h"

#include <algorithm>

namespace lv {

// Other characters than digits compare by code unit.
int ReleaseNote::compareVersions(QStringView lhs, QStringView rhs)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (lhs[i].isDigit() && rhs[j].isDigit()) {
            const qsizetype lhsStart = i;
            const qsizetype rhsStart = j;
            while (i < lhs.size() && lhs[i].isDigit())
                ++i;
            while (j < rhs.size() && rhs[j].isDigit())
                ++j;
            QStringView lhsDigits = lhs.sliced(lhsStart, i - lhsStart);
            QStringView rhsDigits = rhs.sliced(rhsStart, j - rhsStart);
            // Once leading zeros are gone, the longer run is the larger number: 9 against 10 is
            // decided by length alone. Nothing is converted to an integer, so a run of any length
            // cannot overflow. A lone 0 stays.
            while (lhsDigits.size() > 1 && lhsDigits.front() == u'0')
                lhsDigits = lhsDigits.sliced(1);
            while (rhsDigits.size() > 1 && rhsDigits.front() == u'0')
                rhsDigits = rhsDigits.sliced(1);
            if (lhsDigits.size() != rhsDigits.size())
                return lhsDigits.size() < rhsDigits.size() ? -1 : 1;
            if (const int order = lhsDigits.compare(rhsDigits); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        if (lhs[i] != rhs[j])
            return lhs[i] < rhs[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One string ran out with all before it equal, so the longer one is higher: 1.2 is below
    // 1.2.0.
    if (i < lhs.size())
        return 1;
    return j < rhs.size() ? -1 : 0;
}

QList<ReleaseNote> ReleaseNote::notes(const std::optional<QString>& lastSeenVersion, const QString& currentVersion,
                                      const QList<ReleaseNote>& catalog)
{
    // An empty version would compare below every non-empty one and let in the whole catalog up to
    // the current version.
    if (!lastSeenVersion || lastSeenVersion->isEmpty())
        return {};
    QList<ReleaseNote> result;
    for (const ReleaseNote& note : catalog) {
        if (compareVersions(note.version, *lastSeenVersion) > 0
            && compareVersions(note.version, currentVersion) <= 0)
            result.append(note);
    }
    // Stable, so notes whose versions compare equal, such as 1.2 and 1.02, keep their catalog
    // order.
    std::ranges::stable_sort(result, [](const ReleaseNote& a, const ReleaseNote& b) {
        return compareVersions(a.version, b.version) < 0;
    });
    return result;
}

} // namespace lv
