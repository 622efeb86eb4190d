#pragma once

#include "platform/async/task.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/authorizationstatus.h"

#include <QString>

#include <atomic>
#include <memory>

namespace lv {

class UserDefaults;

// The user's consent to reading the library, kept in the user defaults. There
// is no system prompt on Linux, so the consent is asked through `prompt`.
class PhotoLibraryAuthorization {
public:
    // The defaults key under which the answer is kept.
    static const QString kDefaultsKey;

    PhotoLibraryAuthorization(QString libraryFolder, UserDefaults& defaults, std::unique_ptr<AuthorizationPrompt> prompt);

    // Any thread. Restricted while the library folder is missing or unreadable.
    AuthorizationStatus authorizationStatus() const;
    // Main thread. Asks only while the status is not determined; returns the status after.
    Task<AuthorizationStatus> requestAuthorization();
    // Main thread. Forgets a stored refusal, so that the next request asks again.
    void forgetDenial();

private:
    QString m_libraryFolder;
    UserDefaults& m_defaults;
    std::unique_ptr<AuthorizationPrompt> m_prompt;
    std::atomic<int> m_answer;
};

} // namespace lv
