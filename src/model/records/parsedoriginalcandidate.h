#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lv {

// An original-companion file name taken apart: "<groupStem>_orig[ (n)][.ext]".
struct ParsedOriginalCandidate {
    QString groupStem;
    // groupStem without a trailing collision suffix.
    QString canonicalOriginalStem;
    std::optional<qint64> fileCollisionSuffix;
    QString fileExtension;

    // None for a name that is not an original companion.
    static std::optional<ParsedOriginalCandidate> parse(QStringView fileName);

    // The texts compare by canonical equivalence.
    friend bool operator==(const ParsedOriginalCandidate& a, const ParsedOriginalCandidate& b);
};

} // namespace lv
