#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// The application's autostart entry (freedesktop Desktop Entry file). Reads
// are bounded and open only regular files; writes replace the file in one step.
class XdgAutostartEntry {
public:
    static constexpr auto kFileName = "com.lumvale.app.desktop";
    static constexpr qint64 kMaximumSize = 64 * 1024;

    // What the entry asks for.
    struct Contents {
        // The first argument of Exec, unquoted; none without an Exec line.
        std::optional<QString> program;
        // The arguments of Exec after the program, unquoted.
        QStringList arguments;
        bool hidden = false;
        // X-GNOME-Autostart-enabled; true when the key is absent.
        bool autostartEnabled = true;

        friend bool operator==(const Contents&, const Contents&) = default;
    };

    // $XDG_CONFIG_HOME/autostart/<kFileName>; ~/.config when the variable is unset or not absolute.
    static QString defaultPath();

    explicit XdgAutostartEntry(QString path);
    const QString& path() const { return m_path; }

    // None when no entry exists; throws lv::Error when it cannot be read.
    std::optional<Contents> read() const;
    // An entry that runs `command` (the program, then its arguments); throws lv::Error,
    // leaving any earlier entry as it was.
    void write(const QStringList& command, const QString& name, const QString& icon) const;
    // A missing entry counts as removed; throws lv::Error otherwise.
    void remove() const;

    // `command` as quoted Exec arguments, escaped for a Desktop Entry string value.
    static QString execValue(const QStringList& command);
    // The arguments of an Exec value as written in the file, unquoted as the desktop
    // does before it runs them; none when malformed or empty.
    static std::optional<QStringList> commandOfExec(const QString& value);
    static Contents parse(const QString& text);

private:
    QString m_path;
};

} // namespace lv
