/*
 * Checks the short texts made from errors: a signature of domain and code in a log form and a
 * stored form, and a plain sentence. It also searches chains of underlying errors and names months
 * in the current locale. The error cases pass through std::exception references, so the signature
 * has to come from the object's real type.
 */
#include "platform/core/errorsignature.h"

#include "platform/core/error.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lv {

// A typed error with its own domain and code.
class EditedResourceMissing : public ErrorBase<EditedResourceMissing> {
public:
    explicit EditedResourceMissing(QString detail)
        : ErrorBase(QString::fromLatin1(kExportErrorDomain), 2101, std::move(detail))
    {
    }
};

namespace outer {
struct PlainFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace outer

namespace {

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // Initialised before the constructor body runs, so it holds the default locale from before the
    // change, which the destructor puts back.
    QLocale m_previous;
};

TEST(ErrorSignatureTest, GivesDomainAndCodeOfEveryKindOfError)
{
    const std::runtime_error standard("x");
    const struct {
        // A reference keeps the derived type; a std::exception held by value would slice it off.
        // The temporaries bound in the list live as long as the array.
        const std::exception& error;
        const char* logForm;
        const char* storedForm;
    } cases[] = {
        {Error::posix(ENOSPC), "POSIX 28", "POSIX:28"},
        {Error(kPhotoLibraryErrorDomain, -1, "gone"), "PhotoLibrary -1", "PhotoLibrary:-1"},
        {EditedResourceMissing("first"), "Export 2101", "Export:2101"},
        {CancellationError(), "Swift.CancellationError 1", "Swift.CancellationError:1"},
        {outer::PlainFailure("a"), "Lumvale.outer.PlainFailure 0", "Lumvale.outer.PlainFailure:0"},
        {standard, "std.runtime_error 0", "std.runtime_error:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorSignature(c.error), c.logForm);
        EXPECT_EQ(storedErrorSignature(c.error), c.storedForm);
    }
    // Held as a plain error, a typed error keeps its own signature.
    const std::exception& plain = EditedResourceMissing("second");
    EXPECT_EQ(errorSignature(plain), "Export 2101");
    // The message takes no part in the signature, so equal types with different texts compare
    // equal.
    EXPECT_EQ(errorSignature(outer::PlainFailure("b")), errorSignature(outer::PlainFailure("c")));
}

TEST(ErrorSignatureTest, FindsErrorsAlongTheUnderlyingChain)
{
    const auto disk = Error::posix(ENOSPC).clone();
    const Error middle(kMediaErrorDomain, 5, "remux failed", std::nullopt, disk);
    // The chain runs from top (7) through middle (5) to the disk error, so ENOSPC is found two
    // links down.
    const Error top(kExportErrorDomain, 7, "write failed", std::nullopt, middle.clone());
    EXPECT_TRUE(top.chainContainsPosix(ENOSPC));
    EXPECT_FALSE(top.chainContainsPosix(EACCES));
    const Error* media = top.findInChain([](const Error& e) { return e.domain() == kMediaErrorDomain; });
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->code(), 5);
}

TEST(ErrorSignatureTest, DescribesAnErrorByItsPlainSentence)
{
    // The path given to the error must not show up in the sentence, which is just the system's
    // text for the code.
    EXPECT_EQ(describeError(Error::posix(ENOSPC, {}, QStringLiteral("/x"))), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    const std::exception& typed = EditedResourceMissing(QStringLiteral("Caf\u00e9 is gone"));
    EXPECT_EQ(describeError(typed), QStringLiteral("Caf\u00e9 is gone"));
    // The two bytes c3 a9 are the UTF-8 form of one letter, so what() must be read as UTF-8.
    EXPECT_EQ(describeError(std::runtime_error("plain \xc3\xa9")), QStringLiteral("plain \u00e9"));
}

TEST(MonthNameTest, NamesMonthsInTheCurrentLocale)
{
    const struct {
        const char* locale;
        int month;
        const char* expected;
    } cases[] = {
        {"en_US", 2, "February"}, {"de_DE", 2, "Februar"},   {"en_US", 12, "December"},
        {"en_US", 13, "January"}, {"en_US", 0, "December"}, {"en_US", -11, "January"},
    };
    for (const auto& c : cases) {
        const LocaleScope scope{QLocale(QString::fromLatin1(c.locale))};
        EXPECT_EQ(monthName(c.month), c.expected) << c.locale << " " << c.month;
    }
    // Subtracting 1 from the smallest int would overflow, so this value is expected back as its
    // number instead of a name.
    EXPECT_EQ(monthName(std::numeric_limits<int>::min()), QString::number(std::numeric_limits<int>::min()));
}

} // namespace
} // namespace lv
