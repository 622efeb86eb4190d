#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace lv {

// Folder listings for the checks of recorded files. Both calls block: run them off the main thread.
class ReconciliationFileChecking {
public:
    virtual ~ReconciliationFileChecking() = default;

    // Throws ReconciliationVerificationError for any failure, a missing folder included.
    virtual QStringList contentsOfDirectory(const QString& path) const = 0;
    // A missing folder gives the empty set; other failures throw ReconciliationVerificationError.
    virtual QSet<QString> fileNames(const QString& path) const = 0;
};

} // namespace lv
