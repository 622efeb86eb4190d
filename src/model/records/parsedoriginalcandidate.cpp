/*
 * Recognises the file name of an original companion, splits it into its parts and compares two
 * such results. Parsing strips from the end inwards and gives up when the marker is missing or
 * nothing stands before it.
 */
#include "model/records/parsedoriginalcandidate.h"

#include "model/records/originalcompanionnames.h"
#include "platform/core/text.h"

namespace lv {

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Identical strings skip the normalising.
    return a == b || nfc(a) == nfc(b);
}

} // namespace

std::optional<ParsedOriginalCandidate> ParsedOriginalCandidate::parse(QStringView fileName)
{
    const CollisionSuffixSplit split = splitCollisionSuffix(deletingPathExtension(fileName));
    if (!split.base.endsWith(kOriginalMarker))
        return std::nullopt;
    QString groupStem = split.base.chopped(kOriginalMarker.size());
    if (groupStem.isEmpty())
        return std::nullopt;
    // "A (1)_orig (2).JPG" has the group stem "A (1)", the canonical stem "A" and the file suffix
    // 2.
    QString canonicalStem = splitCollisionSuffix(groupStem).base;
    return ParsedOriginalCandidate{std::move(groupStem), std::move(canonicalStem), split.index,
                                   pathExtension(fileName)};
}

bool operator==(const ParsedOriginalCandidate& a, const ParsedOriginalCandidate& b)
{
    return canonicallyEqual(a.groupStem, b.groupStem)
        && canonicallyEqual(a.canonicalOriginalStem, b.canonicalOriginalStem)
        && a.fileCollisionSuffix == b.fileCollisionSuffix && canonicallyEqual(a.fileExtension, b.fileExtension);
}

} // namespace lv
