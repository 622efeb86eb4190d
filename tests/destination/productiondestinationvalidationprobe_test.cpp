#include "destination/productiondestinationvalidationprobe.h"

#include "support/fakevolumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace lv {
namespace {

constexpr int kWritable = 0;
constexpr int kReadOnly = 1;
constexpr int kOther = 2;
constexpr int kNotArranged = 77;

// Makes the folder unwritable for the calling process only; false when the system
// does not let this process do so.
using Arrangement = std::function<bool(const QByteArray& folder)>;

bool nothing(const QByteArray&)
{
    return true;
}

// A read-only bind mount of the folder onto itself, in a mount namespace of the
// child's own; a user namespace gives a non-root child the right to mount.
bool readOnlyBindMount(const QByteArray& folder)
{
    if (::unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// The folder's mode leaves out writing; root, who may write anyway, steps down to
// another user first.
bool withoutWritePermission(const QByteArray& folder)
{
    if (::chmod(folder.constData(), 0555) != 0)
        return false;
    const uid_t nobody = 65534;
    return geteuid() != 0 || (::setegid(nobody) == 0 && ::seteuid(nobody) == 0);
}

struct WritabilityCase {
    const char* name;
    bool (*arrange)(const QByteArray&);
    int answer;
};

class ProductionDestinationValidationProbeTest : public ::testing::TestWithParam<WritabilityCase> {
protected:
    // The probe's answer from a child process that arranged the folder first.
    int answerInChild(const QString& folder, const Arrangement& arrange) const
    {
        const QByteArray encoded = QFile::encodeName(folder);
        const pid_t child = ::fork();
        if (child == 0) {
            if (!arrange(encoded))
                ::_exit(kNotArranged);
            const DestinationValidationResult result = probe.validate(folder);
            if (result.isAvailable && result.isWritable && result.status == ExportDestinationStatus::ready)
                ::_exit(kWritable);
            if (result.isAvailable && !result.isWritable && result.status == ExportDestinationStatus::readOnly)
                ::_exit(kReadOnly);
            ::_exit(kOther);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    QTemporaryDir temporary;
    test::FakeVolumes volumes{temporary.filePath("volumes")};
    ProductionDestinationValidationProbe probe{volumes.info()};
};

TEST_P(ProductionDestinationValidationProbeTest, AFolderReadsAsWritableOnlyWhenThisProcessMayWriteIt)
{
    ASSERT_TRUE(temporary.isValid());
    // Another user must still reach the folder.
    ASSERT_TRUE(QFile::setPermissions(temporary.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                            | QFile::ExeGroup | QFile::ExeOther));
    const QString folder = temporary.filePath("Backups");
    ASSERT_TRUE(QDir().mkpath(folder));

    const int answer = answerInChild(folder, GetParam().arrange);

    if (answer == kNotArranged)
        GTEST_SKIP() << "this system does not let the test process make a folder unwritable that way";
    EXPECT_EQ(answer, GetParam().answer) << "0: ready and writable, 1: read-only, 2: anything else";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProductionDestinationValidationProbeTest,
    ::testing::Values(WritabilityCase{"Writable", nothing, kWritable},
                      WritabilityCase{"ReadOnlyBindMount", readOnlyBindMount, kReadOnly},
                      WritabilityCase{"WithoutWritePermission", withoutWritePermission, kReadOnly}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv
