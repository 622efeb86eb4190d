/*
 * Indexes a fixed list of fingerprints by their lower-cased names and stems and answers lookups
 * with pointers into that list. The constructor fills four hashes from key to list positions; each
 * public lookup picks one and leaves the rest to lookUp(). The pointers last only as long as this
 * object keeps its list.
 */
#include "import/matchcandidates.h"

#include <algorithm>

namespace lv {

MatchCandidates::MatchCandidates(QList<BackupScanner::AssetFingerprint> fingerprints)
    : m_fingerprints(std::move(fingerprints))
{
    // Going forward leaves each key's positions ascending, which lookUp() relies on when there is
    // one key.
    for (qsizetype position = 0; position < m_fingerprints.size(); ++position) {
        const BackupScanner::AssetFingerprint& fingerprint = m_fingerprints.at(position);
        add(m_originalNames, fingerprint.originalResourceFilenamesLowercased, position);
        add(m_originalStems, fingerprint.originalResourceStemsLowercased, position);
        add(m_pairedVideoNames, fingerprint.pairedVideoResourceFilenamesLowercased, position);
        add(m_pairedVideoStems, fingerprint.pairedVideoResourceStemsLowercased, position);
    }
}

BackupScanner::Candidates MatchCandidates::withOriginalName(const QString& name) const
{
    return lookUp(m_originalNames, name, name);
}

BackupScanner::Candidates MatchCandidates::withOriginalStem(const QString& stem, const QString& other) const
{
    return lookUp(m_originalStems, stem, other);
}

BackupScanner::Candidates MatchCandidates::withPairedVideoName(const QString& name) const
{
    return lookUp(m_pairedVideoNames, name, name);
}

BackupScanner::Candidates MatchCandidates::withPairedVideoStem(const QString& stem, const QString& other) const
{
    return lookUp(m_pairedVideoStems, stem, other);
}

void MatchCandidates::add(Positions& positions, const ResourceNameSet& keys, qsizetype position)
{
    for (const QString& key : keys)
        positions[key].append(position);
}

BackupScanner::Candidates MatchCandidates::lookUp(const Positions& positions, const QString& key,
                                                  const QString& other) const
{
    // An unknown key gives an empty list, and so no candidates.
    QList<qsizetype> found = positions.value(key);
    if (other != key) {
        found.append(positions.value(other));
        // A fingerprint may be listed under both keys: [1, 4] and [2, 4] join to [1, 4, 2, 4] and
        // end as [1, 2, 4], in list order and without the repeat.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    BackupScanner::Candidates candidates;
    candidates.reserve(found.size());
    for (const qsizetype position : found)
        candidates.append(&m_fingerprints.at(position));
    return candidates;
}

} // namespace lv
