#pragma once

#include "platform/core/date.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <concepts>
#include <initializer_list>
#include <variant>

class QLoggingCategory;

namespace lv {

enum class LogLevel { debug, info, notice, error, fault };

struct LogEntry {
    QString category;
    LogLevel level = LogLevel::debug;
    QString message;
    Date date;
};

// One argument of a log line. Text and objects are private unless the format
// marks them public; numbers and booleans are public unless marked private.
class LogArgument {
public:
    LogArgument(const QString& text);
    LogArgument(QStringView text);
    LogArgument(const char* text);
    LogArgument(const QUuid& uuid);
    LogArgument(Date date);
    LogArgument(bool value);
    LogArgument(double value);
    template <std::signed_integral I>
    LogArgument(I value)
        : m_value(static_cast<qint64>(value))
    {
    }
    template <std::unsigned_integral I>
        requires(!std::same_as<I, bool>)
    LogArgument(I value)
        : m_value(static_cast<quint64>(value))
    {
    }

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    const std::variant<QString, qint64, quint64, double, bool>& value() const { return m_value; }

private:
    std::variant<QString, qint64, quint64, double, bool> m_value;
};

// Writes to QLoggingCategory "com.lumvale.app.<category>" (the journal when one
// runs, else standard error) and keeps the recent lines in memory. Formats use
// the printf-like syntax with privacy annotations: "%{public}s", "%{private,mask.hash}@",
// "%d", "%lld", "%.1f", "%%". Each specifier takes one argument.
class Logger {
public:
    explicit Logger(QString category);

    const QString& category() const { return m_category; }
    bool isDebugEnabled() const;

    template <class... Args>
    void debug(const char* format, const Args&... args) const
    {
        write(LogLevel::debug, format, {LogArgument(args)...});
    }
    template <class... Args>
    void info(const char* format, const Args&... args) const
    {
        write(LogLevel::info, format, {LogArgument(args)...});
    }
    template <class... Args>
    void notice(const char* format, const Args&... args) const
    {
        write(LogLevel::notice, format, {LogArgument(args)...});
    }
    template <class... Args>
    void error(const char* format, const Args&... args) const
    {
        write(LogLevel::error, format, {LogArgument(args)...});
    }
    template <class... Args>
    void fault(const char* format, const Args&... args) const
    {
        write(LogLevel::fault, format, {LogArgument(args)...});
    }

    void write(LogLevel level, const char* format, std::initializer_list<LogArgument> arguments) const;

    // Off by default: private arguments are then written as "<mask.hash: '...'>".
    static void setPrivateLoggingEnabled(bool enabled);
    static bool isPrivateLoggingEnabled();

    // The newest lines last; at most recentEntryCapacity of them.
    static QList<LogEntry> recentEntries();
    static void clearRecentEntries();
    static constexpr qsizetype recentEntryCapacity = 1000;

    // The message a format and its arguments produce, as written.
    static QString format(const char* format, std::initializer_list<LogArgument> arguments);

private:
    QString m_category;
    const QLoggingCategory* m_loggingCategory;
};

} // namespace lv
