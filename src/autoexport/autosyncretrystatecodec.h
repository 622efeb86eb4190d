#pragma once

#include "model/autoexport/autosyncretrystate.h"

#include <QByteArray>

namespace lv {

// The retry file, written and read entry by entry: a destination's list can
// hold 100,000 entries, which as one document tree take seconds. The bytes are
// those of the codec's pretty, sorted form of the whole state.
class AutoSyncRetryStateCodec {
public:
    static QByteArray encode(const AutoSyncRetryState& state);
    // Throws json::DecodingError where the codec would for the whole document.
    static AutoSyncRetryState decode(const QByteArray& bytes);
};

} // namespace lv
