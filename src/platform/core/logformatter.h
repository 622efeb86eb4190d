#pragma once

#include "platform/core/logger.h"

#include <QString>

#include <initializer_list>

namespace lv {

// Renders a printf-like log format with privacy annotations ("%{public}s",
// "%{private,mask.hash}@", "%lld", "%.2f", "%%"). Private arguments become a
// salted hash unless private logging is on; the salt is fixed per process so
// that equal values stay recognisable within one run.
class LogFormatter {
public:
    explicit LogFormatter(bool revealPrivate)
        : m_revealPrivate(revealPrivate)
    {
    }

    QString format(const char* format, std::initializer_list<LogArgument> arguments) const;

    static QString maskHash(const QString& text);

private:
    bool m_revealPrivate;
};

} // namespace lv
