#pragma once

#include "model/records/exportvariant.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lv {

class FileSystemService;

// What an interrupted commit left under a version's final name when that is not
// the whole file: the empty file that held the name on a volume without
// exclusive rename or hard links, or a copy stopped midway. Such a file is the
// version's own (its record names it, in progress), so it is removed before the
// names are planned, and its stem is not lent to the group. Blocking; run on the
// destination's executor.
class UnfinishedFinalFiles {
public:
    struct Candidate {
        ExportVariant variant = ExportVariant::original;
        QString path;
        // The bytes the version's file must hold, where its source says.
        std::optional<qint64> expectedSize;
    };

    // The versions whose file lies there unfinished, removed or not. Only regular
    // files are looked at; a missing file, or one whose status cannot be read, is
    // left to the name planning.
    static QSet<ExportVariant> remove(const FileSystemService& fileSystem, const QList<Candidate>& candidates);
};

} // namespace lv
