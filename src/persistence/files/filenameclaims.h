/*
 * Counts, per folder and name key, how many records use a name. Each claim needs a later release
 * with the same name and folder; release drops a key with its last count and a folder with its
 * last key, so no zero counts or empty folders stay behind. To test a name,
 * folderClaimsAndOwnCounts supplies the folder's counts and the asker's own, and isClaimedBeyond
 * compares the two. The class takes no lock, so callers must not change it from several threads at
 * once.
 */
#pragma once

#include "platform/core/logger.h"
#include "platform/core/text.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace lv {

namespace filenameclaims {

bool containsNonASCII(QStringView text);
QString claimKey(QStringView filename);
void logBuildTime(const Logger& logger, qint64 recordCount, qint64 elapsedNanoseconds);

} // namespace filenameclaims

// Counts of recorded file names per folder, keyed so that names differing only
// in letter case or Unicode composition collide.
template <class Folder>
class FilenameClaims {
public:
    using ClaimCounts = QHash<QString, int>;

    struct OwnFile {
        std::optional<QString> filename;
        Folder folder;
    };

    static QString claimKey(QStringView filename) { return filenameclaims::claimKey(filename); }
    static bool containsNonASCII(QStringView text) { return filenameclaims::containsNonASCII(text); }

    const QHash<Folder, ClaimCounts>& counts() const { return m_counts; }

    void claim(const std::optional<QString>& filename, const Folder& folder)
    {
        // Absent and empty names are skipped here and in release alike, which keeps the pairs
        // balanced.
        if (!filename || filename->isEmpty())
            return;
        ++m_counts[folder][claimKey(*filename)];
    }

    void release(const std::optional<QString>& filename, const Folder& folder)
    {
        if (!filename || filename->isEmpty())
            return;
        auto folderIt = m_counts.find(folder);
        if (folderIt == m_counts.end())
            return;
        auto keyIt = folderIt->find(claimKey(*filename));
        if (keyIt == folderIt->end())
            return;
        // A count of 2 drops to 1 and the key stays; a count of 1 removes the key.
        if (*keyIt < 2) {
            folderIt->erase(keyIt);
            if (folderIt->isEmpty())
                m_counts.erase(folderIt);
        } else {
            --*keyIt;
        }
    }

    // Joins claims built apart over folders this one does not hold.
    void takeFolders(FilenameClaims&& other)
    {
        for (auto folder = other.m_counts.begin(); folder != other.m_counts.end(); ++folder) {
            Q_ASSERT(!m_counts.contains(folder.key()));
            // The insert would replace the counts of a folder held by both, not add them, hence
            // the assert above. The counts are moved out, so the other object should not be used
            // afterwards.
            m_counts.insert(folder.key(), std::move(folder.value()));
        }
    }

    // A name only the asking asset holds is not taken: it may keep its own names.
    static bool isClaimedBeyond(QStringView filename, const ClaimCounts& folderCounts, const ClaimCounts& ownCounts)
    {
        const QString key = claimKey(filename);
        // With 2 in the folder and 1 of its own, somebody else holds the name; with 1 and 1 the
        // asker alone does.
        return folderCounts.value(key, 0) > ownCounts.value(key, 0);
    }

    std::pair<ClaimCounts, ClaimCounts> folderClaimsAndOwnCounts(const Folder& folder,
                                                                 const QList<OwnFile>& entries) const
    {
        ClaimCounts own;
        for (const OwnFile& entry : entries) {
            if (entry.folder == folder && entry.filename)
                ++own[claimKey(*entry.filename)];
        }
        // An unknown folder gives empty counts and is not added. Both results are copies, so later
        // claims do not show in them.
        return {m_counts.value(folder), own};
    }

    static FilenameClaims timedBuild(qint64 recordCount, const Logger& logger,
                                     const std::function<void(FilenameClaims&)>& build)
    {
        QElapsedTimer timer;
        timer.start();
        FilenameClaims claims;
        build(claims);
        filenameclaims::logBuildTime(logger, recordCount, timer.nsecsElapsed());
        return claims;
    }

private:
    QHash<Folder, ClaimCounts> m_counts;
};

} // namespace lv
