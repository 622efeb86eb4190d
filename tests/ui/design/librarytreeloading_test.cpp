/*
 * Shows and hides a widget to check that the library tree loads once its view is visible, with the
 * refresh state's revision as the task's key.
 */
#include "ui/design/librarytreeloading.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibraryfixture.h"
#include "support/asynctest.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(LibraryTreeLoadingTest, TheTreeLoadsWhenTheViewShowsKeyedByTheLibrarysRevision)
{
    test::ManagerFixture library;
    library.builder.writer().createAlbum(QStringLiteral("Trip"), std::nullopt);
    LibraryRefreshState& refresh = library.manager.libraryRefresh();
    QWidget view;
    LibraryTreeLoading loading(&view, library.manager);
    // Settling gives a load that started too early time to finish, so the missing tree below means
    // none began.
    test::settle();
    EXPECT_FALSE(refresh.tree().has_value());
    EXPECT_EQ(loading.task().key(), refresh.revision());

    view.show();
    ASSERT_TRUE(test::detail::spinUntil([&] { return refresh.tree().has_value(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_FALSE(refresh.tree()->isEmpty());
    view.hide();
    EXPECT_FALSE(loading.task().isRunning());
}

} // namespace
} // namespace lv
