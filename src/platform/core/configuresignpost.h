#pragma once

#include "platform/core/signposter.h"

#include <QString>

namespace lv {

// The "Configure" interval of one record-store load, category "RecordStore".
// Copies share the interval, so a second end is reported as such.
class ConfigureSignpost {
public:
    // store: "timeline" or "collection". The signposter defaults to the process-wide one.
    static ConfigureSignpost begin(const QString& store, Signposter& signposter = recordStoreSignposter());
    void end();

    const QString& label() const { return m_label; }
    const SignpostIntervalState& state() const { return m_state; }

    // The shared "RecordStore" signposter, created on first use.
    static Signposter& recordStoreSignposter();

private:
    ConfigureSignpost(Signposter& signposter, SignpostIntervalState state, QString label);

    Signposter* m_signposter;
    SignpostIntervalState m_state;
    QString m_label;
};

} // namespace lv
