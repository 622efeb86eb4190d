/*
 * Builds signposts from begins, ends and events and passes them to the subclass's emitSignpost
 * while isEnabled holds. The state from beginInterval carries name, id and running timer to
 * endInterval.
 */
#include "platform/core/signposter.h"

namespace lv {

SignpostIntervalState::SignpostIntervalState(QString name, SignpostId id)
    : m_shared(std::make_shared<Shared>(Shared{std::move(name), id, {}, false}))
{
    m_shared->timer.start();
}

SignpostId Signposter::makeSignpostId()
{
    // fetch_add returns the value before the increment, so the first id is 1.
    return SignpostId{m_nextId.fetch_add(1)};
}

SignpostIntervalState Signposter::beginInterval(const QString& name, SignpostId id, const QString& message)
{
    SignpostIntervalState state(name, id);
    if (isEnabled())
        emitSignpost(Signpost{Signpost::Kind::intervalBegin, name, id, message, 0});
    return state;
}

void Signposter::endInterval(SignpostIntervalState& state, const QString& message)
{
    SignpostIntervalState::Shared& shared = *state.m_shared;
    const bool endedBefore = shared.ended;
    // Marked before the isEnabled check, so an end made while disabled still counts.
    shared.ended = true;
    if (!isEnabled())
        return;
    // A repeated end loses the caller's message, but its duration still runs from the begin.
    const QString text = endedBefore ? QString::fromLatin1(kIntervalAlreadyEndedMessage) : message;
    const double duration = static_cast<double>(shared.timer.nsecsElapsed()) / 1e9;
    emitSignpost(Signpost{Signpost::Kind::intervalEnd, shared.name, shared.id, text, duration});
}

void Signposter::emitEvent(const QString& name, SignpostId id, const QString& message)
{
    if (isEnabled())
        emitSignpost(Signpost{Signpost::Kind::event, name, id, message, 0});
}

} // namespace lv
