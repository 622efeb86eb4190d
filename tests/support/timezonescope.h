/*
 * Switches the process's time zone for the life of an object, by way of the TZ variable.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace lv::test {

// Sets TZ for one test and restores the previous zone afterwards.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
        : m_previous(qgetenv("TZ"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    QByteArray m_previous;
    // Tells a TZ that was set but empty from one that was unset, since the two are restored
    // differently.
    bool m_hadPrevious;
};

} // namespace lv::test
