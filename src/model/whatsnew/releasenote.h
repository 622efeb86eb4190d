#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace lv {

// One entry of the What's New catalog.
struct ReleaseNote {
    struct Bullet {
        QString title;
        QString body;

        friend bool operator==(const Bullet&, const Bullet&) = default;
    };

    QString version;
    QString summary;
    QList<Bullet> bullets;
    std::optional<QString> learnMore;

    // The notes after an upgrade from lastSeenVersion up to currentVersion, oldest first;
    // none on a first launch.
    static QList<ReleaseNote> notes(const std::optional<QString>& lastSeenVersion, const QString& currentVersion,
                                    const QList<ReleaseNote>& catalog);

    // Negative, zero or positive as `lhs` is below, equal to or above `rhs`; runs of
    // digits compare by value ("1.9" below "1.10"), without locale.
    static int compareVersions(QStringView lhs, QStringView rhs);

    friend bool operator==(const ReleaseNote&, const ReleaseNote&) = default;
};

} // namespace lv
