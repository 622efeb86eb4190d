/*
 * Formats log lines, sends them to Qt's logging and keeps the newest ones in memory.
 * Logger::write() drives it: the message is rendered once, with private arguments already hidden
 * or revealed, and that same text goes both to the Qt category and to the recent entries. Loggers
 * of the same category name share one QLoggingCategory from a process-wide registry. The registry
 * and the recent entries each have their own mutex, and the privacy switch is atomic.
 */
#include "platform/core/logger.h"

#include "platform/core/logformatter.h"
#include "platform/core/statefolder.h"
#include "platform/core/text.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMessageLogger>
#include <QMutex>

#include <atomic>
#include <deque>
#include <memory>

namespace lv {

namespace {

std::atomic<bool> privateLoggingEnabled = false;

struct RecentEntries {
    QMutex mutex;
    std::deque<LogEntry> entries;
};

// Never destroyed: a detached queue thread may still log while the process exits.
RecentEntries& recent()
{
    static auto* instance = new RecentEntries;
    return *instance;
}

// QLoggingCategory keeps a pointer to its name, so both live as long as the process.
const QLoggingCategory* loggingCategory(const QString& category)
{
    struct Registered {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    struct Registry {
        QMutex mutex;
        QHash<QString, std::shared_ptr<Registered>> categories;
    };
    static auto* registry = new Registry;
    const QMutexLocker locker(&registry->mutex);
    // operator[] inserts an empty pointer for a new name, which the check below fills. Entries are
    // never removed, and the hash may move its pointers but not the objects behind them, so the
    // returned address stays valid.
    std::shared_ptr<Registered>& entry = registry->categories[category];
    if (!entry) {
        entry = std::make_shared<Registered>();
        entry->name = QByteArray(kBundleIdentifier) + '.' + category.toUtf8();
        // Debug lines (signposts among them) are off unless a logging rule turns them on,
        // such as QT_LOGGING_RULES="com.lumvale.app.*.debug=true".
        entry->category = std::make_unique<QLoggingCategory>(entry->name.constData(), QtInfoMsg);
    }
    return entry->category.get();
}

void emitMessage(const QLoggingCategory& category, LogLevel level, const QString& message)
{
    // QMessageLogger does not consult the category's switches itself, hence the check in each case
    // below.
    const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    const QByteArray text = message.toUtf8();
    switch (level) {
    case LogLevel::debug:
        // The message is passed as an argument to "%s", so a percent sign inside it is not read as
        // a specifier.
        if (category.isDebugEnabled())
            logger.debug("%s", text.constData());
        break;
    case LogLevel::info:
    case LogLevel::notice:
        if (category.isInfoEnabled())
            logger.info("%s", text.constData());
        break;
    case LogLevel::error:
        if (category.isWarningEnabled())
            logger.warning("%s", text.constData());
        break;
    case LogLevel::fault:
        // Critical is the highest level used, because Qt's fatal level would end the process.
        if (category.isCriticalEnabled())
            logger.critical("%s", text.constData());
        break;
    }
}

void remember(LogEntry entry)
{
    RecentEntries& store = recent();
    const QMutexLocker locker(&store.mutex);
    store.entries.push_back(std::move(entry));
    // Evicts from the front, so the 1001st line pushes out the oldest.
    while (static_cast<qsizetype>(store.entries.size()) > Logger::recentEntryCapacity)
        store.entries.pop_front();
}

} // namespace

LogArgument::LogArgument(const QString& text)
    : m_value(text)
{
}

LogArgument::LogArgument(QStringView text)
    : m_value(text.toString())
{
}

// Without this overload a string literal would convert to bool, which the language prefers over a
// conversion to QString.
LogArgument::LogArgument(const char* text)
    : m_value(QString::fromUtf8(text))
{
}

// Stored as text, so a UUID counts as private by default.
LogArgument::LogArgument(const QUuid& uuid)
    : m_value(uuidText(uuid))
{
}

LogArgument::LogArgument(Date date)
    : m_value(date.toIso8601())
{
}

LogArgument::LogArgument(bool value)
    : m_value(value)
{
}

LogArgument::LogArgument(double value)
    : m_value(value)
{
}

Logger::Logger(QString category)
    : m_category(std::move(category))
    , m_loggingCategory(loggingCategory(m_category))
{
}

bool Logger::isDebugEnabled() const
{
    return m_loggingCategory->isDebugEnabled();
}

void Logger::write(LogLevel level, const char* format, std::initializer_list<LogArgument> arguments) const
{
    // Formatting and remembering happen even when the category is disabled, so debug lines that Qt
    // drops still take up room among the recent entries.
    const QString message = Logger::format(format, arguments);
    emitMessage(*m_loggingCategory, level, message);
    remember(LogEntry{m_category, level, message, Date::now()});
}

void Logger::setPrivateLoggingEnabled(bool enabled)
{
    // Affects only messages formatted afterwards; remembered lines keep the text they were given.
    privateLoggingEnabled.store(enabled);
}

bool Logger::isPrivateLoggingEnabled()
{
    return privateLoggingEnabled.load();
}

QList<LogEntry> Logger::recentEntries()
{
    RecentEntries& store = recent();
    const QMutexLocker locker(&store.mutex);
    // Returns a copy, so the caller can read it without holding the lock.
    return QList<LogEntry>(store.entries.cbegin(), store.entries.cend());
}

void Logger::clearRecentEntries()
{
    RecentEntries& store = recent();
    const QMutexLocker locker(&store.mutex);
    store.entries.clear();
}

QString Logger::format(const char* format, std::initializer_list<LogArgument> arguments)
{
    return LogFormatter(isPrivateLoggingEnabled()).format(format, arguments);
}

} // namespace lv
