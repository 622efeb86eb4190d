#pragma once

#include "platform/core/error.h"

namespace lv {

// An Auto Export state file whose bytes do not decode (or are too many to be one).
class AutoSyncMetadataCorruption : public ErrorBase<AutoSyncMetadataCorruption> {
public:
    static constexpr auto kDomain = "AutoSyncMetadataCorruption";
    explicit AutoSyncMetadataCorruption(const QString& path);
};

} // namespace lv
