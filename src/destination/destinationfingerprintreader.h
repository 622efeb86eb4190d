#pragma once

#include "model/destination/destinationfingerprint.h"

#include <QString>

#include <memory>
#include <optional>

namespace lv {

class VolumeInfo;

// Reads where a destination folder lies. Blocking: run it off the main thread.
class DestinationFingerprintReader {
public:
    explicit DestinationFingerprintReader(std::shared_ptr<const VolumeInfo> volumes);

    // Absent, and logged, when the folder or its volume cannot be read.
    std::optional<DestinationFingerprint> read(const QString& path) const;
    // The id of a volume that has an identifier but no UUID. Linux volumes have
    // no such identifier, and no records were ever named by one.
    std::optional<QString> make(const QString& path) const;

private:
    std::shared_ptr<const VolumeInfo> m_volumes;
};

} // namespace lv
