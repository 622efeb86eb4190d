/*
 * Collects signposts in memory in the order the base class emits them. The flag set at
 * construction answers isEnabled, so a disabled instance still hands out interval states but its
 * list stays empty.
 */
#pragma once

#include "platform/core/signposter.h"

#include <QList>

namespace lv {

// Keeps every emitted signpost, for tests.
class RecordingSignposter : public Signposter {
public:
    explicit RecordingSignposter(bool enabled = true)
        : m_enabled(enabled)
    {
    }

    bool isEnabled() const override { return m_enabled; }
    const QList<Signpost>& signposts() const { return m_signposts; }

protected:
    void emitSignpost(const Signpost& signpost) override { m_signposts.append(signpost); }

private:
    bool m_enabled;
    QList<Signpost> m_signposts;
};

} // namespace lv
