/*
 * Reads, writes and deletes one Desktop Entry file. Reading checks the opened file, loads a
 * bounded number of bytes and hands the text to parse(), which splits Exec through
 * commandOfExec(). Writing quotes the command with execValue() and puts the finished file in place
 * by renaming. Exec carries two layers, argument quoting inside and string escapes outside; the
 * two functions apply them in opposite order, so they must change together.
 */
#include "platform/system/xdgautostartentry.h"

#include "platform/core/error.h"
#include "platform/core/pathnames.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QUuid>

#include <fcntl.h>

namespace lv {

namespace {

constexpr auto kGroup = "[Desktop Entry]";

void throwIfFailed(int error, const QString& description, const QString& path)
{
    if (error != 0)
        throw Error::posix(error, description, path);
}

// The escapes of a Desktop Entry string value: \s \n \t \r \\.
QString unescapeString(QStringView value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it stands.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': text += u' '; break;
        case 'n': text += u'\n'; break;
        case 't': text += u'\t'; break;
        case 'r': text += u'\r'; break;
        // Covers the escaped backslash, and any unknown escape loses its backslash: \q gives q.
        default: text += next; break;
        }
    }
    return text;
}

QString escapeString(QStringView value)
{
    QString text;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': text += QStringLiteral("\\\\"); break;
        case '\n': text += QStringLiteral("\\n"); break;
        case '\t': text += QStringLiteral("\\t"); break;
        case '\r': text += QStringLiteral("\\r"); break;
        default: text += c; break;
        }
    }
    return text;
}

bool needsBackslashInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

bool parseBool(QStringView value)
{
    // Anything but the exact lower-case word counts as false, including "True" and "1".
    return value.trimmed() == u"true";
}

} // namespace

QString XdgAutostartEntry::defaultPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute, so one test covers both
    // cases.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QLatin1String(kFileName);
}

XdgAutostartEntry::XdgAutostartEntry(QString path)
    : m_path(std::move(path))
{
}

std::optional<XdgAutostartEntry::Contents> XdgAutostartEntry::read() const
{
    FileDescriptor file;
    // O_NONBLOCK keeps a FIFO at this path from hanging the open before the type check below can
    // reject it. O_NOFOLLOW makes a symbolic link as the last component fail.
    if (const int error = sys::openPath(m_path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, file); error != 0) {
        if (error == ENOENT)
            return std::nullopt;
        throwIfFailed(error, QStringLiteral("The autostart entry cannot be opened"), m_path);
    }
    struct stat status {};
    // Asked of the descriptor, not the path, so the checks concern the very file that is read.
    throwIfFailed(sys::statDescriptor(file.get(), status), QStringLiteral("The autostart entry cannot be read"),
                  m_path);
    if (!S_ISREG(status.st_mode))
        throw Error::posix(EINVAL, QStringLiteral("The autostart entry is not a file"), m_path);
    if (status.st_size > kMaximumSize)
        throw Error::posix(EFBIG, QStringLiteral("The autostart entry is too large"), m_path);
    // The buffer bounds the read even if the file grows after its size was checked.
    QByteArray bytes(qsizetype(kMaximumSize), Qt::Uninitialized);
    qint64 done = 0;
    throwIfFailed(sys::readAt(file.get(), 0, bytes.data(), kMaximumSize, done),
                  QStringLiteral("The autostart entry cannot be read"), m_path);
    bytes.truncate(qsizetype(done));
    return parse(QString::fromUtf8(bytes));
}

XdgAutostartEntry::Contents XdgAutostartEntry::parse(const QString& text)
{
    Contents contents;
    bool inGroup = false;
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Each header switches the state, so keys of other groups, such as desktop actions,
            // are ignored.
            inGroup = line == QLatin1String(kGroup);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0)
            continue;
        const QStringView key = line.first(equals).trimmed();
        const QStringView value = line.sliced(equals + 1).trimmed();
        if (key == u"Exec") {
            // A later Exec line replaces an earlier one, and a malformed one clears both program
            // and arguments. first() is valid because commandOfExec() never returns an empty list.
            const std::optional<QStringList> command = commandOfExec(value.toString());
            contents.program = command ? std::optional(command->first()) : std::nullopt;
            contents.arguments = command ? command->mid(1) : QStringList();
        }
        else if (key == u"Hidden")
            contents.hidden = parseBool(value);
        else if (key == u"X-GNOME-Autostart-enabled")
            contents.autostartEnabled = parseBool(value);
    }
    return contents;
}

QString XdgAutostartEntry::execValue(const QStringList& command)
{
    QStringList arguments;
    for (const QString& argument : command) {
        // Quoting each argument, even a plain one, keeps spaces and empty arguments intact.
        QString quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (needsBackslashInQuotes(c))
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
        // A single percent sign would start a field code when the entry is run.
        quoted.replace(u'%', QStringLiteral("%%"));
        arguments << quoted;
    }
    // The string layer comes last and doubles the quoting backslashes: the argument a$b 5% is
    // quoted as "a\$b 5%%" and stored as "a\\$b 5%%".
    return escapeString(arguments.join(u' '));
}

std::optional<QStringList> XdgAutostartEntry::commandOfExec(const QString& value)
{
    // The string layer comes off first, so a stored \\$ is \$ by the time quotes are examined.
    const QString line = unescapeString(value).trimmed();
    QStringList command;
    // Unset means between arguments, while an empty string is an argument already begun; this is
    // how "" survives as an empty argument.
    std::optional<QString> argument;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Inside quotes a backslash escapes only the four characters execValue() escapes;
        // elsewhere it is an ordinary character.
        if (quoted && c == u'\\' && i + 1 < line.size() && needsBackslashInQuotes(line[i + 1])) {
            argument = argument.value_or(QString()) + line[++i];
        } else if (c == u'"') {
            // Quotes may open or close within an argument: a"b c"d is the single argument ab cd.
            quoted = !quoted;
            argument = argument.value_or(QString());
        } else if (!quoted && c.isSpace()) {
            if (argument)
                command << *argument;
            argument.reset();
        } else if (c == u'%') {
            if (i + 1 == line.size())
                return std::nullopt;
            const QChar code = line[++i];
            // Known field codes add nothing and do not begin an argument, so "app %U" gives just
            // app, while --file=%f gives --file=. An unknown code makes the whole value malformed.
            if (code == u'%')
                argument = argument.value_or(QString()) + code;
            else if (!QStringView(u"fFuUdDnNickvm").contains(code))
                return std::nullopt;
            // A field code: a login start has no files or URLs to pass, and the rest say nothing here.
        } else {
            argument = argument.value_or(QString()) + c;
        }
    }
    if (argument)
        command << *argument;
    // An unclosed quote or an empty program name leaves nothing that could be run.
    if (quoted || command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    return command;
}

void XdgAutostartEntry::write(const QStringList& command, const QString& name, const QString& icon) const
{
    const QString folder = parentPath(m_path);
    throwIfFailed(sys::makeFolders(folder, 0700), QStringLiteral("The autostart folder cannot be made"), folder);
    const QString text = QLatin1String(kGroup) + u'\n' + QStringLiteral("Type=Application\n") + QStringLiteral("Name=")
        + escapeString(name) + u'\n' + QStringLiteral("Exec=") + execValue(command) + u'\n' + QStringLiteral("Icon=")
        + escapeString(icon) + u'\n' + QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    const QByteArray bytes = text.toUtf8();
    // In the same folder as the entry, because a rename cannot cross file systems. The random name
    // and O_EXCL keep it from overwriting an existing file.
    const QString temporary = folder + QStringLiteral("/.") + QLatin1String(kFileName) + u'.'
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    FileDescriptor file;
    throwIfFailed(sys::openPath(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file, 0644),
                  QStringLiteral("The autostart entry cannot be written"), temporary);
    int error = sys::writeAll(file.get(), bytes.constData(), bytes.size());
    // Contents are synced before the rename, so a crash should not leave the entry's name on an
    // incomplete file. Each later step runs only if the one before it succeeded.
    if (error == 0)
        error = sys::syncDescriptor(file.get());
    // Closed explicitly because closing can still report a failed write.
    if (error == 0)
        error = file.close();
    if (error == 0)
        error = sys::renameReplacing(temporary, m_path);
    // The entry itself is touched only by the rename, so on failure just the temporary file has to
    // go.
    if (error != 0) {
        sys::unlinkPath(temporary);
        throwIfFailed(error, QStringLiteral("The autostart entry cannot be written"), m_path);
    }
}

void XdgAutostartEntry::remove() const
{
    const int error = sys::unlinkPath(m_path);
    // Success passes through here too, as throwIfFailed() does nothing for 0.
    if (error != ENOENT)
        throwIfFailed(error, QStringLiteral("The autostart entry cannot be removed"), m_path);
}

} // namespace lv
