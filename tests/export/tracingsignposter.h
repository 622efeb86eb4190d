#pragma once

#include "platform/core/signposter.h"

#include <QStringList>

namespace lv::test {

// Writes interval edges into the host's trace, so that they show in the call order.
class TracingSignposter : public Signposter {
public:
    explicit TracingSignposter(QStringList& trace)
        : m_trace(trace)
    {
    }

    bool isEnabled() const override { return true; }

protected:
    void emitSignpost(const Signpost& signpost) override
    {
        const bool begins = signpost.kind == Signpost::Kind::intervalBegin;
        m_trace << signpost.name + (begins ? QStringLiteral(" begins") : QStringLiteral(" ends"));
    }

private:
    QStringList& m_trace;
};

} // namespace lv::test
