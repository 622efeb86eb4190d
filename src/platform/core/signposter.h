#pragma once

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <memory>

namespace lv {

struct SignpostId {
    quint64 value = 0;
    // The id of intervals and events that never overlap one another.
    static constexpr SignpostId exclusive() { return SignpostId{0xEEEEB0B5B2B2EEEEull}; }
    friend bool operator==(SignpostId, SignpostId) = default;
};

// The state of one open interval. Copies share it, so that whichever copy ends
// the interval second is told it was ended already.
class SignpostIntervalState {
public:
    SignpostIntervalState(QString name, SignpostId id);

    const QString& name() const { return m_shared->name; }
    SignpostId id() const { return m_shared->id; }
    bool hasEnded() const { return m_shared->ended; }

private:
    friend class Signposter;
    struct Shared {
        QString name;
        SignpostId id;
        QElapsedTimer timer;
        bool ended = false;
    };
    std::shared_ptr<Shared> m_shared;
};

struct Signpost {
    enum class Kind { intervalBegin, intervalEnd, event };
    Kind kind = Kind::event;
    QString name;
    SignpostId id;
    QString message;
    // Seconds since the begin, for interval ends.
    double duration = 0;
    friend bool operator==(const Signpost&, const Signpost&) = default;
};

inline constexpr auto kIntervalAlreadyEndedMessage = "[Error] Interval already ended";

// Marks intervals and events for performance tracing. Interval states are kept
// the same whether or not emission is enabled; only emission depends on it.
class Signposter {
public:
    virtual ~Signposter() = default;

    // Thread-safe.
    SignpostId makeSignpostId();
    SignpostIntervalState beginInterval(const QString& name, SignpostId id, const QString& message = {});
    // A second end of the same interval is emitted with kIntervalAlreadyEndedMessage.
    void endInterval(SignpostIntervalState& state, const QString& message = {});
    void emitEvent(const QString& name, SignpostId id, const QString& message = {});

    virtual bool isEnabled() const = 0;

protected:
    virtual void emitSignpost(const Signpost& signpost) = 0;

private:
    std::atomic<quint64> m_nextId = 1;
};

} // namespace lv
