#pragma once

#include "import/backupscanner.h"

namespace lv {

// The candidate fingerprints of one group, looked up by the names the rules
// test, so that a file costs a few hash lookups however many candidates there
// are. Lookups keep the order of the candidate list.
class MatchCandidates {
public:
    explicit MatchCandidates(QList<BackupScanner::AssetFingerprint> fingerprints);

    bool isEmpty() const { return m_fingerprints.isEmpty(); }
    const QList<BackupScanner::AssetFingerprint>& fingerprints() const { return m_fingerprints; }

    // Each takes one or two lower-cased keys; the second may equal the first.
    BackupScanner::Candidates withOriginalName(const QString& name) const;
    BackupScanner::Candidates withOriginalStem(const QString& stem, const QString& other) const;
    BackupScanner::Candidates withPairedVideoName(const QString& name) const;
    BackupScanner::Candidates withPairedVideoStem(const QString& stem, const QString& other) const;

private:
    using Positions = QHash<QString, QList<qsizetype>>;

    static void add(Positions& positions, const ResourceNameSet& keys, qsizetype position);
    BackupScanner::Candidates lookUp(const Positions& positions, const QString& key, const QString& other) const;

    QList<BackupScanner::AssetFingerprint> m_fingerprints;
    Positions m_originalNames;
    Positions m_originalStems;
    Positions m_pairedVideoNames;
    Positions m_pairedVideoStems;
};

} // namespace lv
