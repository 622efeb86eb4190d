#pragma once

#include <QString>

namespace lv {

// The hidden names the exporter stages files under.
class StagingFileNames {
public:
    // A new name ".lumvale-<UUID>.tmp".
    static QString newName();
    // The side file a HEIC source is written to before its conversion.
    static QString heicSourceName(const QString& stagingName);
    // Exactly the two forms this version makes: a staging name or its HEIC source name.
    static bool isStagingName(const QString& name);
};

} // namespace lv
