#pragma once

#include "platform/core/error.h"

namespace lv {

// Thrown when export progress cannot be made durable (no record file, store not ready).
class RecordPersistenceUnavailable : public ErrorBase<RecordPersistenceUnavailable> {
public:
    static constexpr auto kDomain = "RecordPersistenceUnavailable";
    RecordPersistenceUnavailable();
};

} // namespace lv
