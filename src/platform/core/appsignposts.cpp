/*
 * Reports the launch as one interval and selections as single events. The optional interval state
 * shows whether a launch is open: beginning fills it, ending empties it.
 */
#include "platform/core/appsignposts.h"

#include "platform/core/loggingsignposter.h"

namespace lv {

namespace {
const QString kAppLaunch = QStringLiteral("AppLaunch");
}

AppSignposts::AppSignposts(Signposter& signposter)
    : m_signposter(signposter)
{
}

AppSignposts& AppSignposts::shared()
{
    // Declared before the instance that refers to it; statics are destroyed in reverse order, so
    // the reference outlives its user.
    static LoggingSignposter signposter(QStringLiteral("AppLifecycle"));
    static AppSignposts instance(signposter);
    return instance;
}

void AppSignposts::beginAppLaunch()
{
    if (!m_launch)
        m_launch = m_signposter.beginInterval(kAppLaunch, SignpostId::exclusive());
}

void AppSignposts::endAppLaunch()
{
    if (!m_launch)
        return;
    m_signposter.endInterval(*m_launch);
    m_launch.reset();
}

void AppSignposts::selectionChanged(const QString& kind)
{
    m_signposter.emitEvent(QStringLiteral("SelectionChanged"), SignpostId::exclusive(), QStringLiteral("kind=") + kind);
}

} // namespace lv
