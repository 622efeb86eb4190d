/*
 * Combines two facts into one authorization status: whether the library folder is readable,
 * checked afresh on every query, and the user's answer, loaded from the defaults at construction
 * and then held in an atomic so that any thread can read it. A request or a forgotten refusal
 * updates the defaults and the atomic together.
 */
#include "platform/photos/photolibraryauthorization.h"

#include "platform/core/userdefaults.h"

#include <QFileInfo>

namespace lv {

const QString PhotoLibraryAuthorization::kDefaultsKey = QStringLiteral("PhotoLibraryAccessGranted");

namespace {

int storedAnswer(const UserDefaults& defaults)
{
    // Tells a missing key apart from a stored false, which means a refusal.
    if (!defaults.contains(PhotoLibraryAuthorization::kDefaultsKey))
        return int(AuthorizationStatus::notDetermined);
    return defaults.boolValue(PhotoLibraryAuthorization::kDefaultsKey) ? int(AuthorizationStatus::authorized)
                                                                        : int(AuthorizationStatus::denied);
}

} // namespace

PhotoLibraryAuthorization::PhotoLibraryAuthorization(QString libraryFolder, UserDefaults& defaults,
                                                     std::unique_ptr<AuthorizationPrompt> prompt)
    : m_libraryFolder(std::move(libraryFolder))
    , m_defaults(defaults)
    , m_prompt(std::move(prompt))
    , m_answer(storedAnswer(defaults))
{
}

AuthorizationStatus PhotoLibraryAuthorization::authorizationStatus() const
{
    const QFileInfo folder(m_libraryFolder);
    // Overrides the answer without changing it: once an unmounted folder is back, an earlier grant
    // counts again.
    if (!folder.isDir() || !folder.isReadable())
        return AuthorizationStatus::restricted;
    return AuthorizationStatus(m_answer.load());
}

Task<AuthorizationStatus> PhotoLibraryAuthorization::requestAuthorization()
{
    if (authorizationStatus() != AuthorizationStatus::notDetermined)
        co_return authorizationStatus();
    const bool granted = co_await m_prompt->askForAccess(m_libraryFolder);
    m_defaults.setValue(kDefaultsKey, granted);
    m_answer = int(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    // Recomputed, so a folder that vanished during the prompt gives restricted even after a grant.
    co_return authorizationStatus();
}

void PhotoLibraryAuthorization::forgetDenial()
{
    if (m_answer.load() != int(AuthorizationStatus::denied))
        return;
    m_defaults.removeValue(kDefaultsKey);
    m_answer = int(AuthorizationStatus::notDetermined);
}

} // namespace lv
