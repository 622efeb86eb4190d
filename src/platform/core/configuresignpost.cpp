/*
 * Brackets a store's load with an interval carrying the same text at both ends, such as
 * "store=timeline". The destructor does not call end(), so the caller has to.
 */
#include "platform/core/configuresignpost.h"

#include "platform/core/loggingsignposter.h"

namespace lv {

// The signposter is held by pointer and not owned, so it must outlive this object and its copies.
ConfigureSignpost::ConfigureSignpost(Signposter& signposter, SignpostIntervalState state, QString label)
    : m_signposter(&signposter)
    , m_state(std::move(state))
    , m_label(std::move(label))
{
}

ConfigureSignpost ConfigureSignpost::begin(const QString& store, Signposter& signposter)
{
    const QString message = QStringLiteral("store=") + store;
    SignpostIntervalState state = signposter.beginInterval(QStringLiteral("Configure"), signposter.makeSignpostId(), message);
    return ConfigureSignpost(signposter, std::move(state), store);
}

void ConfigureSignpost::end()
{
    m_signposter->endInterval(m_state, QStringLiteral("store=") + m_label);
}

Signposter& ConfigureSignpost::recordStoreSignposter()
{
    static LoggingSignposter signposter(QStringLiteral("RecordStore"));
    return signposter;
}

} // namespace lv
