/*
 * Checks how access to the photo library is decided from three inputs: a stored answer, the
 * existence of the library folder and, failing a stored answer, a prompt. A scripted prompt
 * replies at once and counts how often it was asked. The defaults outlive the authorization
 * object, so a second object built on them shows whether the decision was really stored.
 */
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace lv {
namespace {

// Replies with a fixed answer and counts the questions in a variable of the test. The
// authorization object takes ownership of the prompt, so the count is kept outside it by reference
// and must outlive it.
class AnsweringPrompt : public AuthorizationPrompt {
public:
    AnsweringPrompt(bool answer, int& asked)
        : m_answer(answer)
        , m_asked(asked)
    {
    }
    Task<bool> askForAccess(const QString&) override
    {
        ++m_asked;
        co_return m_answer;
    }

private:
    bool m_answer;
    int& m_asked;
};

TEST(AuthorizationTest, consentIsAskedOnceAndKept)
{
    const struct {
        const char* name;
        // Empty means that nothing is written to the defaults, which differs from a stored
        // refusal. The cases with a stored value have a prompt that would answer the opposite, so
        // a needless question would also change the status.
        std::optional<bool> stored;
        bool answer;
        bool folderExists;
        AuthorizationStatus before, after;
        int asked;
    } cases[] = {
        {"granted", std::nullopt, true, true, AuthorizationStatus::notDetermined, AuthorizationStatus::authorized, 1},
        {"refused", std::nullopt, false, true, AuthorizationStatus::notDetermined, AuthorizationStatus::denied, 1},
        {"granted before", true, false, true, AuthorizationStatus::authorized, AuthorizationStatus::authorized, 0},
        {"refused before", false, true, true, AuthorizationStatus::denied, AuthorizationStatus::denied, 0},
        {"no library folder", true, true, false, AuthorizationStatus::restricted, AuthorizationStatus::restricted, 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        // "." is the temporary folder itself and exists; "missing" is never created, which must
        // give restricted even though the prompt would agree.
        const QString folder = root.filePath(c.folderExists ? "." : "missing");
        InMemoryUserDefaults defaults;
        if (c.stored)
            defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, *c.stored);
        int asked = 0;
        PhotoLibraryAuthorization authorization(folder, defaults, std::make_unique<AnsweringPrompt>(c.answer, asked));
        EXPECT_EQ(authorization.authorizationStatus(), c.before) << c.name;
        EXPECT_EQ(test::run(authorization.requestAuthorization()), c.after) << c.name;
        EXPECT_EQ(authorization.authorizationStatus(), c.after) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        // Same defaults, opposite answer: the new object must report the earlier outcome, which
        // shows that the status comes from what was stored and not from its prompt.
        PhotoLibraryAuthorization later(folder, defaults, std::make_unique<AnsweringPrompt>(!c.answer, asked));
        EXPECT_EQ(later.authorizationStatus(), c.after) << c.name;
    }
}

TEST(AuthorizationTest, askingAgainForgetsOnlyARefusal)
{
    const struct {
        const char* name;
        bool stored;
        bool answer;
        AuthorizationStatus after;
        int asked;
    } cases[] = {
        {"refused, then granted", false, true, AuthorizationStatus::authorized, 1},
        {"refused twice", false, false, AuthorizationStatus::denied, 1},
        {"a grant stays", true, false, AuthorizationStatus::authorized, 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        InMemoryUserDefaults defaults;
        defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, c.stored);
        int asked = 0;
        PhotoLibraryAuthorization authorization(root.path(), defaults,
                                                std::make_unique<AnsweringPrompt>(c.answer, asked));
        // Has to come before the request, since a stored refusal would otherwise be returned
        // without a question. In the last case a grant is stored and the prompt would refuse, so
        // forgetting too much would show as a count of 1 and a denied status.
        authorization.forgetDenial();
        EXPECT_EQ(test::run(authorization.requestAuthorization()), c.after) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        // The new answer must replace the forgotten one in the defaults: refused then granted ends
        // with true stored, refused twice with false.
        EXPECT_EQ(defaults.value(PhotoLibraryAuthorization::kDefaultsKey), QVariant(c.after == AuthorizationStatus::authorized))
            << c.name;
    }
}

} // namespace
} // namespace lv
