/*
 * Runs the whole library window, from the consent and onboarding screens to the sidebars, panes,
 * detail column and import sheet. LibraryWindow sets up an environment with a manual clock and a
 * small library, opens ContentViews over it and takes them down in the order their thumbnail work
 * needs. A test first changes defaults or consent, then starts the application, then opens a
 * window, since the first screen depends on what is stored by then. Waiting advances the manual
 * clock with each poll, so that work bound to time can finish.
 */
#include "ui/library/contentview.h"

#include "app/appcore.h"
#include "app/focusedactions.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/importcoordinating.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/appsignposts.h"
#include "platform/core/recordingsignposter.h"
#include "platform/photos/photolibraryauthorization.h"
#include "records/exportrecordstore.h"
#include "support/uitestenvironment.h"
#include "ui/export/exporttoolbarview.h"
#include "ui/export/importview.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/assetdetailview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/foldercontentview.h"
#include "ui/library/authorizationview.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/collectionssidebarview.h"
#include "ui/library/librarycontentrouter.h"
#include "ui/library/libraryexporttoolbar.h"
#include "ui/library/librarysectionswitch.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/libraryrootview.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/selectedassetdetailpane.h"
#include "records/collectionexportrecordstore.h"
#include "ui/library/monthviewmodel.h"
#include "photolibrary/gridthumbnailassets.h"
#include "ui/library/timelinesidebarmodel.h"
#include "ui/library/timelinesidebarview.h"
#include "ui/library/yearcontentview.h"
#include "ui/library/yearmonthsmodel.h"
#include "ui/settings/onboardingview.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using S = LibrarySelection;

// Counts the times it is asked; answers from a list, then no.
class CountingPrompt : public AuthorizationPrompt {
public:
    explicit CountingPrompt(QList<bool> answers)
        : m_answers(std::move(answers))
    {
    }
    // The question is counted before it is answered, so a refusal counts too. Answers are used up
    // from the front, and an empty list refuses: {false, true} gives no, yes and then no for good.
    Task<bool> askForAccess(const QString&) override
    {
        ++asked;
        co_return m_answers.isEmpty() ? false : m_answers.takeFirst();
    }
    int asked = 0;

private:
    QList<bool> m_answers;
};

QString onboardingKey()
{
    return QString::fromLatin1(AppCore::kOnboardingKey);
}

// The library window over the March and April library, on 20 March 2024.
struct LibraryWindow {
    // The manual clock also goes into the composition, so the application and the test share one
    // time. Onboarding is marked as completed, which lets a test open straight on the library;
    // those about onboarding overwrite the flag before the start.
    LibraryWindow()
    {
        ui.clock = std::make_shared<ManualClock>(MarchAprilLibrary::march(20));
        ui.composition().clock = std::make_shared<SystemAutoSyncClock>(ui.clock);
        ui.addMarchAndApril();
        ui.defaults->setValue(onboardingKey(), true);
    }
    ~LibraryWindow()
    {
        // Each window's thumbnail work is stopped while its month view still exists, and only then
        // are the windows destroyed.
        for (const auto& window : windows)
            stopThumbnails(*window);
        windows.clear();
        // Thumbnail reads of panes that went are still queued on the library's serial
        // reader: one read after them ends once they have, before the services go.
        if (ui.core().hasStarted())
            run(ui.core().photoLibraryManager().thumbnailAssets({ui.assets.april}));
        ui.advance(0.5);
    }
    // Replaces the consent with one asked through `prompt`, never answered before.
    CountingPrompt& askThrough(QList<bool> answers)
    {
        // The reference is taken before the prompt is moved into the authorization, which owns it
        // from then on. It stays usable as long as the connection in the composition lives. Call
        // this before the application starts, so that the start finds the new connection.
        auto prompt = std::make_unique<CountingPrompt>(std::move(answers));
        CountingPrompt& asked = *prompt;
        // With a stored answer there would be no question left to ask, so the earlier consent is
        // removed first.
        ui.defaults->removeValue(PhotoLibraryAuthorization::kDefaultsKey);
        const QString folder = ui.library.folder();
        ui.composition().libraryConnection = std::make_shared<PhotoLibraryConnection>(
            folder, std::make_shared<PhotoLibraryAuthorization>(folder, *ui.defaults, std::move(prompt)));
        return asked;
    }
    // Opens a further window on the library. Windows publish into the shared `actions` unless
    // given their own, and a surface key chooses what the window opens on. The returned reference
    // ends with the window's entry in `windows`.
    ContentView& open(FocusedActions* focused = nullptr, std::optional<QString> surface = std::nullopt)
    {
        AppEnvironment environment = ui.environment();
        environment.appSignposts = &signposts;
        environment.screenshotSurfaceKey = std::move(surface);
        ExportRecordStore& history = ui.core().exportRecordStore();
        // The vector holds pointers, so references returned earlier stay valid when another window
        // is added.
        windows.push_back(std::make_unique<ContentView>(
            environment, ContentView::Inputs{&ui.core().exportDestinationManager(), &history, history.state()},
            focused ? focused : &actions));
        ContentView& content = *windows.back();
        content.resize(1280, 800);
        content.show();
        settle();
        return content;
    }
    // Moves the manual clock by 0.5 before each check, because animations and delayed work would
    // otherwise never end. The deadline runs on real time, so a condition that never comes true
    // fails the test instead of hanging it.
    bool waitFor(const std::function<bool()>& done)
    {
        return detail::spinUntil(
            [&] {
                ui.advance(0.5);
                return done();
            },
            QDeadlineTimer(lv::test::defaultRunDeadline));
    }
    // The month grid's preheating ends, as when the window closes before the services.
    static void stopThumbnails(const ContentView& content)
    {
        // There is nothing to stop when the window shows no library or when its route isn't a
        // month.
        const MonthContentView* month = content.library() ? content.library()->router().monthView() : nullptr;
        if (!month)
            return;
        // Preheating is switched off before the set is emptied, so that no new requests follow the
        // emptying. The update is then waited for.
        month->model().thumbnailAssets().setActive(false);
        run(month->model().thumbnailAssets().update({}));
    }
    static LibraryRootView& library(const ContentView& content) { return *content.library(); }
    // A window on the access or onboarding screen has no library and never counts as settled here.
    static bool settled(const ContentView& content) { return content.library() && content.isSettled(); }
    QStringList signpostedKinds() const
    {
        QStringList kinds;
        // Drops the first five characters of each message and leaves the kind of pane, such as
        // "year". There is one entry for each signpost, so positions match those in the recording.
        for (const Signpost& signpost : recording.signposts())
            kinds << signpost.message.mid(5);
        return kinds;
    }
    // Clicks at the row's centre as a user would, so selection goes through the view and not the
    // model. The row is scrolled into view first. Its year must already be expanded, or it has no
    // rectangle to click.
    void clickRow(TimelineSidebarView& sidebar, const QModelIndex& index)
    {
        QTreeView* tree = sidebar.tree();
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        settle();
    }

    // Members are destroyed from last to first: windows go before the actions and signposts they
    // were given, and `signposts` before the recording it writes to.
    UiTestEnvironment ui;
    RecordingSignposter recording;
    AppSignposts signposts{recording};
    FocusedActions actions;
    std::vector<std::unique_ptr<ContentView>> windows;
};

// The window set-up is a plain struct and not part of the fixture, so tests that go through
// several cases can also create a fresh one for each.
class LibraryWindowTest : public ::testing::Test, protected LibraryWindow {};

TEST_F(LibraryWindowTest, ItOpensOnTheCurrentMonthWithAnEmptyCollectionsMemory)
{
    ui.startWithDestination();
    ContentView& content = open();
    ASSERT_EQ(content.currentScreen(), ContentView::Screen::library);
    LibraryRootView& root = library(content);
    const LibrarySelectionState& state = root.selectionState();
    EXPECT_EQ(state.section(), LibrarySection::timeline);
    // The clock stands on 20 March 2024, so the current month is March 2024. It is both the whole
    // selection and the focus.
    EXPECT_EQ(state.selectionSet(), QSet<S>{S::timelineMonth(2024, 3)});
    EXPECT_EQ(state.focusedSelection(), S::timelineMonth(2024, 3));
    // The Collections section hasn't been visited, so its memory is empty and not already filled
    // with Favorites.
    EXPECT_EQ(state.snapshot().lastCollections, PersistedSidebarSelection::empty());
    ASSERT_TRUE(waitFor([&] { return settled(content); }));
    MonthContentView* march = root.router().monthView();
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(march->year(), 2024);
    EXPECT_EQ(march->month(), 3);
    EXPECT_EQ(march->model().assets().size(), 4);
    // The month's row is selected once the sidebar's counts have brought it.
    EXPECT_TRUE(waitFor([&] {
        return root.timelineSidebar()->tree()->selectionModel()->isSelected(
            root.timelineSidebar()->model().monthIndex(2024, 3));
    }));
    EXPECT_GE(root.minimumWidth(), LibraryRootView::kMinimumSize.width());
    EXPECT_GE(root.minimumHeight(), LibraryRootView::kMinimumSize.height());
}

TEST_F(LibraryWindowTest, ASurfaceKeyInTheCollectionsSectionOpensOnThatSurface)
{
    ui.startWithDestination();
    ContentView& content = open(nullptr, u"collections-favorites"_qs);
    LibraryRootView& root = library(content);
    EXPECT_EQ(root.selectionState().section(), LibrarySection::collections);
    EXPECT_EQ(root.selectionState().focusedSelection(), S::favorites());
    EXPECT_EQ(root.router().currentRoute(), LibraryContentRouter::Route::favorites);
    // The timeline's memory holds the current month.
    root.sectionSwitch().button(LibrarySection::timeline)->click();
    EXPECT_EQ(root.selectionState().focusedSelection(), S::timelineMonth(2024, 3));
    // The switch must also bring the month pane back: a selection restored without its route would
    // leave the favourites on screen.
    EXPECT_NE(root.router().monthView(), nullptr);
}

TEST_F(LibraryWindowTest, ExportingMarchFromItsRowShowsTheCheckAndTheDetailsExportedDate)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    // The window opens on March, so clicking its row right away would change nothing. Moving to
    // the year first makes the click below a real change.
    root.selectionState().drillDown(S::timelineYear(2024));
    ASSERT_TRUE(waitFor([&] { return settled(content); }));
    TimelineSidebarView& sidebar = *root.timelineSidebar();
    // Month rows lie under their year, so the year is opened before the click. The rows arrive
    // with the sidebar's counts, hence the wait.
    sidebar.tree()->expand(sidebar.model().yearIndex(2024));
    ASSERT_TRUE(waitFor([&] { return sidebar.model().monthIndex(2024, 3).isValid(); }));
    clickRow(sidebar, sidebar.model().monthIndex(2024, 3));
    EXPECT_EQ(root.selectionState().focusedSelection(), S::timelineMonth(2024, 3));
    MonthContentView* march = root.router().monthView();
    ASSERT_NE(march, nullptr);
    // The detail column needs an asset before the export, because its "Exported" line is checked
    // at the end.
    ASSERT_TRUE(waitFor([&] { return settled(content) && root.assetSelection().asset(); }));

    PaneExportButton& exportMonth = march->exportButton();
    ASSERT_EQ(exportMonth.text(), u"Export Month"_qs);
    // The button may still be disabled right after the pane settles. Its tooltip is printed on
    // failure, as it may tell the reason.
    ASSERT_TRUE(waitFor([&] { return exportMonth.isEnabled(); })) << qPrintable(exportMonth.toolTip());
    QTest::mouseClick(&exportMonth, Qt::LeftButton);
    ui.waitUntilIdle();
    const QStringList files = namesIn(ui.destinationFiles());
    EXPECT_TRUE(std::ranges::any_of(files, [](const QString& file) { return file.startsWith(u"2024/03/"_qs); }))
        << qPrintable(files.join(u", "_qs));
    const QModelIndex row = sidebar.model().monthIndex(2024, 3);
    ASSERT_TRUE(waitFor([&] { return sidebar.model().badge(row).symbol == u"checkmark.circle.fill"_qs; }));
    const AssetDetailView& detail = root.detailPane().detail();
    ASSERT_TRUE(waitFor([&] {
        // Only the beginning is compared, because a date follows it. The column has to pick up the
        // new record on its own, without a new selection.
        return std::ranges::any_of(detail.shownTexts(),
                                   [](const QString& text) { return text.startsWith(u"Original: Exported "_qs); });
    })) << qPrintable(detail.shownTexts().join(u" | "_qs));
}

TEST_F(LibraryWindowTest, AtTheMinimumSizeEveryDetailLineIsWholeAndScrolledTo)
{
    ui.startWithDestination();
    ContentView& content = open();
    content.resize(LibraryRootView::kMinimumSize);
    LibraryRootView& root = library(content);
    const AssetDetailView& detail = root.detailPane().detail();
    // The file size line serves as the sign that the details have loaded. Measuring earlier would
    // look at a column that is still short.
    ASSERT_TRUE(waitFor([&] {
        return settled(content) && std::ranges::any_of(detail.shownTexts(), [](const QString& text) {
                   return text.startsWith(u"File size: "_qs);
               });
    })) << qPrintable(detail.shownTexts().join(u" | "_qs));
    settle();
    const QScrollArea& scroll = *detail.detailScroll();
    ASSERT_TRUE(scroll.isVisible());
    const QWidget& page = *scroll.widget();
    int lines = 0;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++lines;
        // A wrapped label that gets less height than its text needs at this width loses its last
        // line without any other sign.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << qPrintable(label->text());
        EXPECT_LE(label->geometry().bottom(), page.height()) << qPrintable(label->text());
    }
    // Guards the loop above, which would pass without checking anything if no label were visible.
    EXPECT_GE(lines, 5);
    // The scroll range must be exactly the part of the page that doesn't fit: a page of 900 in a
    // viewport of 600 gives 300, and a page that fits gives 0. A smaller maximum would leave the
    // last lines out of reach.
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), std::max(0, page.height() - scroll.viewport()->height()));
}

TEST_F(LibraryWindowTest, TheSectionSwitchRestoresEachSectionAndFollowsTheArrows)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    LibrarySelectionState& state = root.selectionState();
    const QSet<S> timeline{S::timelineMonth(2024, 3), S::timelineMonth(2024, 4), S::timelineYear(2024)};
    // The selection is set in two steps so that the focus is known: the year is the only item the
    // second step adds, and so it becomes the focus.
    state.setSelectionSet({S::timelineMonth(2024, 3), S::timelineMonth(2024, 4)});
    state.setSelectionSet(timeline);
    const std::optional<S> focus = state.focusedSelection();
    ASSERT_EQ(focus, S::timelineYear(2024));
    // Opening the window has already left signposts. Their number is kept so that only those
    // caused by the switches are compared later.
    const qsizetype before = recording.signposts().size();

    LibrarySectionSwitch& sections = root.sectionSwitch();
    sections.button(LibrarySection::collections)->click();
    // The first visit to Collections has no memory to restore and falls to Favorites.
    EXPECT_EQ(state.selectionSet(), QSet<S>{S::favorites()});
    EXPECT_EQ(state.focusedSelection(), S::favorites());
    EXPECT_EQ(root.router().currentRoute(), LibraryContentRouter::Route::favorites);
    EXPECT_EQ(root.timelineSidebar(), nullptr);
    // The two halves share the width, so in a left-to-right layout the indicator for Collections
    // starts in the middle.
    EXPECT_EQ(sections.indicatorTarget().left(), sections.width() / 2);
    // The window is not settled until the indicator has come to rest under Collections.
    EXPECT_TRUE(sections.isAnimating());
    EXPECT_FALSE(root.isSettled());
    ASSERT_TRUE(waitFor([&] { return !sections.isAnimating(); }));
    EXPECT_DOUBLE_EQ(sections.indicatorPosition(), 1.0);
    // The primary button grows to its longer title, also at the window's smallest width.
    const QPushButton& primary = *root.exportToolbar().toolbar().primaryButton();
    for (const int width : {1280, LibraryRootView::kMinimumSize.width()}) {
        content.resize(width, 800);
        settle();
        EXPECT_EQ(primary.text(), u"Export All Albums"_qs);
        EXPECT_GE(primary.width(), primary.sizeHint().width()) << width;
        // Takes the button's right edge in window coordinates. A button that grows to its full
        // text could otherwise be pushed beyond the window at the smallest width.
        EXPECT_LE(primary.mapTo(&content, QPoint(primary.width(), 0)).x(), content.width()) << width;
    }

    sections.button(LibrarySection::timeline)->click();
    // Set and focus are restored together. The focus decides the pane, so the year view comes back
    // although two months are selected as well.
    EXPECT_EQ(state.selectionSet(), timeline);
    EXPECT_EQ(state.focusedSelection(), focus);
    EXPECT_NE(root.router().yearView(), nullptr);
    EXPECT_EQ(signpostedKinds().mid(before), (QStringList{u"favorites"_qs, u"year"_qs}));

    // The rows form one sequence, each starting where the one before it ended. Right moves from
    // Timeline to Collections, Up leaves the section alone and Left goes back. From right to left,
    // Left and Right swap roles, and Down changes nothing either. The last row ends on Timeline,
    // which the check after the loop needs.
    const struct {
        Qt::LayoutDirection direction;
        Qt::Key key;
        LibrarySection expected;
    } moves[] = {
        {Qt::LeftToRight, Qt::Key_Right, LibrarySection::collections},
        {Qt::LeftToRight, Qt::Key_Up, LibrarySection::collections},
        {Qt::LeftToRight, Qt::Key_Left, LibrarySection::timeline},
        {Qt::RightToLeft, Qt::Key_Left, LibrarySection::collections},
        {Qt::RightToLeft, Qt::Key_Down, LibrarySection::collections},
        {Qt::RightToLeft, Qt::Key_Right, LibrarySection::timeline},
    };
    for (const auto& move : moves) {
        content.setLayoutDirection(move.direction);
        // The key goes to the button of the current section. After each move the focus must be on
        // the new section's button, or the next arrow key would start from the wrong one.
        QTest::keyClick(sections.button(state.section()), move.key);
        EXPECT_EQ(state.section(), move.expected) << move.direction << " " << move.key;
        EXPECT_EQ(content.focusWidget(), sections.button(move.expected)) << move.direction << " " << move.key;
    }
    // In a right-to-left layout the indicator sits on the right for Timeline.
    EXPECT_EQ(sections.indicatorTarget().right(), sections.width() - 3);
}

TEST_F(LibraryWindowTest, AYearTileDrillsDownToItsMonth)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    // Builds up a selection of several years and months first, so that the later checks show
    // drilling down to replace the set and not to add to it.
    root.selectionState().setSelectionSet({S::timelineYear(2024), S::timelineMonth(2024, 3)});
    root.selectionState().setSelectionSet({S::timelineYear(2024), S::timelineYear(2023), S::timelineMonth(2024, 3)});
    root.selectionState().drillDown(S::timelineYear(2024));
    YearContentView* year = root.router().yearView();
    ASSERT_NE(year, nullptr);
    // The months arrive later than the pane. Both must be there before the tile's rectangle is
    // taken, since an arriving tile could move the others.
    ASSERT_TRUE(waitFor([&] { return year->months().rowCount() == 2; }));
    settle();
    // March is row 0 and April row 1, which the month checked at the end confirms.
    const QRect april = year->tiles()->visualRect(year->months().index(1));
    QTest::mouseClick(year->tiles()->viewport(), Qt::LeftButton, {}, april.center());
    settle();
    // The clicked month is all that is left: the year it was reached from leaves the set too.
    EXPECT_EQ(root.selectionState().selectionSet(), QSet<S>{S::timelineMonth(2024, 4)});
    EXPECT_EQ(root.selectionState().focusedSelection(), S::timelineMonth(2024, 4));
    ASSERT_NE(root.router().monthView(), nullptr);
    EXPECT_EQ(root.router().monthView()->month(), 4);
}

TEST_F(LibraryWindowTest, CollectionsShowTheirPanesAndAFolderTileDrillsDownToItsAlbum)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    root.sectionSwitch().button(LibrarySection::collections)->click();
    EXPECT_NE(root.collectionsSidebar(), nullptr);
    EXPECT_NE(root.router().collectionView(), nullptr);
    std::optional<QString> travel;
    // Identifiers of folders are given by the library, so the test looks the folder up in the
    // tree. Of several folders at the top level the last would be taken.
    for (const PhotoCollectionDescriptor& node : run(ui.core().photoLibraryManager().loadCollectionTree())) {
        if (node.kind == PhotoCollectionDescriptor::Kind::folder)
            travel = node.localIdentifier;
    }
    ASSERT_TRUE(travel);

    root.selectionState().setSelectionSet({S::folder(*travel)});
    FolderContentView* folder = root.router().folderView();
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->tiles()->property(FocusedActions::kKeepsSelectAllProperty).toBool());
    // The folder holds one album, so a single tile is expected. The click has to wait for it,
    // since an empty list has no rectangle to aim at.
    ASSERT_TRUE(waitFor([&] { return folder->tiles()->model()->rowCount() == 1; }));
    settle();
    const QRect trip = folder->tiles()->visualRect(folder->tiles()->model()->index(0, 0));
    QTest::mouseClick(folder->tiles()->viewport(), Qt::LeftButton, {}, trip.center());
    settle();
    EXPECT_EQ(root.selectionState().selectionSet(), QSet<S>{S::album(ui.assets.trip)});
    EXPECT_EQ(root.selectionState().focusedSelection(), S::album(ui.assets.trip));
    // The route and not only the selection is checked: an album shares its view with the
    // favourites, so a collection view alone wouldn't tell which of them is shown.
    EXPECT_EQ(root.router().currentRoute(), LibraryContentRouter::Route::album);
    EXPECT_NE(root.router().collectionView(), nullptr);
}

// Both read the library on the shared pool: the routed pane's first answer comes
// before the sidebar's counts; a route without a grid holds nothing back.
TEST_F(LibraryWindowTest, TheCollectionsSidebarCountsOnceTheRoutedPaneHasItsFirstAnswer)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    root.sectionSwitch().button(LibrarySection::collections)->click();
    CollectionsSidebarView* sidebar = root.collectionsSidebar();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_NE(root.router().collectionView(), nullptr);
    const MonthViewModel& favorites = root.router().collectionView()->model();
    // Checked straight after the switch, before the event loop turns. A sidebar that held its
    // counts only later could already have sent its first requests.
    EXPECT_TRUE(sidebar->countsHeld());
    std::optional<bool> answeredAtRelease;
    ASSERT_TRUE(waitFor([&] {
        // Records once, at the first poll that finds the counts released, whether the favourites
        // pane had photos or a complete snapshot. An empty result counts as an answer too, or a
        // library without favourites would hold the counts forever.
        if (!answeredAtRelease && !sidebar->countsHeld())
            answeredAtRelease = !favorites.assets().isEmpty() || favorites.hasCompleteSnapshot();
        return sidebar->model().counts().contains(u"album:"_qs + ui.assets.trip);
    }));
    // An empty optional fails here as well, so the test can't pass without having seen the
    // release.
    EXPECT_EQ(answeredAtRelease, true);

    std::optional<QString> travel;
    for (const PhotoCollectionDescriptor& node : sidebar->model().tree()) {
        if (node.kind == PhotoCollectionDescriptor::Kind::folder)
            travel = node.localIdentifier;
    }
    ASSERT_TRUE(travel);
    root.selectionState().setSelectionSet({S::folder(*travel)});
    // Leaving the section and coming back opens a new sidebar with the folder restored. The
    // sidebar is fetched from the root again, as the earlier pointer no longer stands for the one
    // shown.
    root.sectionSwitch().button(LibrarySection::timeline)->click();
    root.sectionSwitch().button(LibrarySection::collections)->click();
    ASSERT_NE(root.router().folderView(), nullptr);
    ASSERT_NE(root.collectionsSidebar(), nullptr);
    EXPECT_TRUE(root.collectionsSidebar()->countsHeld());
    settle();
    // A folder pane has no grid whose answer could release the counts, so settling alone must do
    // it.
    EXPECT_FALSE(root.collectionsSidebar()->countsHeld());
}

TEST_F(LibraryWindowTest, WithoutFocusThePromptNamesTheSection)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    root.selectionState().setSelectionSet({});
    EXPECT_EQ(root.router().currentView(), root.router().prompt());
    EXPECT_EQ(root.router().prompt()->text(), u"Select a month"_qs);
    root.selectionState().setSection(LibrarySection::collections);
    // Entering Collections selects Favorites when the section has no memory, so the set is emptied
    // again to get back to the prompt.
    root.selectionState().setSelectionSet({});
    EXPECT_EQ(root.router().prompt()->text(), u"Select a collection"_qs);
}

TEST_F(LibraryWindowTest, TheDetailColumnsPlacementFollowsTheFocusedItem)
{
    ui.startWithDestination();
    ExportManager& exports = ui.core().exportManager();
    // Both exports leave a record in the collection store, which placement() reads from. Each is
    // waited for, so that the second starts on an idle manager.
    exports.startExportAlbum(ui.assets.trip);
    ui.waitUntilIdle();
    exports.startExportFavorites();
    ui.waitUntilIdle();
    const CollectionExportRecordStore& collections = ui.core().collectionExportRecordStore();
    const QList<PhotoCollectionDescriptor> tree = run(ui.core().photoLibraryManager().loadCollectionTree());
    // With `loaded` false the tree is passed as absent, which isn't the same as an empty tree: it
    // stands for a window whose collections haven't been read yet.
    const auto placement = [&](std::optional<S> focus, bool loaded) {
        return SelectedAssetDetailPane::placement(focus, loaded ? std::optional(tree) : std::nullopt, collections);
    };
    // A month's placement follows from its year and number alone, so it needs no tree: March 2024
    // gives "timeline:2024-03".
    EXPECT_EQ(placement(S::timelineMonth(2024, 3), false)->id, u"timeline:2024-03"_qs);
    // No placement for a year, a folder or nothing, nor for an album before the tree loaded.
    for (const std::optional<S>& none : {std::optional<S>(), std::optional(S::timelineYear(2024)),
                                         std::optional(S::folder(u"any"_qs)),
                                         std::optional(S::album(ui.assets.trip))})
        EXPECT_EQ(placement(none, false), std::nullopt);
    const std::optional<ExportPlacement> trip = placement(S::album(ui.assets.trip), true);
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->kind, ExportPlacement::Kind::album);
    // Favorites don't depend on the tree either, in contrast to the album above, which is found
    // only once the tree is there.
    const std::optional<ExportPlacement> favorites = placement(S::favorites(), false);
    ASSERT_TRUE(favorites);
    EXPECT_EQ(favorites->kind, ExportPlacement::Kind::favorites);
}

// Each case opens a window, changes one condition and follows the import action through its
// `changed` signals. `clears` tells whether the action is available once everything is idle.
// Running work ends by itself and a chosen folder stays, so those cases end with the action;
// missing onboarding or access lasts, so those end without it.
TEST_F(LibraryWindowTest, TheImportActionIsWithdrawnByEachOfItsConditionsAndTheSelectAllStays)
{
    const struct {
        const char* name;
        bool withFolder;
        std::function<void(LibraryWindow&)> apply;
        bool clears;
    } conditions[] = {
        {"an export in progress", true,
         [](LibraryWindow& w) { w.ui.core().exportManager().startExportMonth(2024, 3); }, true},
        {"an import under way", true,
         [](LibraryWindow& w) { w.ui.core().exportManager().importCoordinator().startImport(false, false); }, true},
        {"no usable folder until one is chosen", false,
         [](LibraryWindow& w) { w.ui.selectDestination(w.ui.destinationRoot()); }, true},
        {"onboarding not completed", true, [](LibraryWindow& w) { w.ui.defaults->setValue(onboardingKey(), false); },
         false},
        {"no photo library access", true,
         [](LibraryWindow& w) {
             QDir().rename(w.ui.library.folder(), w.ui.library.folder() + u".moved"_qs);
             w.ui.core().photoLibraryManager().refreshAuthorizationStatus();
         },
         false},
    };
    for (const auto& condition : conditions) {
        SCOPED_TRACE(condition.name);
        // Each condition gets a window and a library of its own, because a moved folder or a
        // changed flag would otherwise carry over into the next case.
        LibraryWindow fresh;
        if (condition.withFolder)
            fresh.ui.startWithDestination();
        else
            fresh.ui.start();
        ContentView& content = fresh.open();
        // Without a folder the action is missing from the start, and that case goes from absent to
        // present, the other way round from the rest.
        EXPECT_EQ(fresh.actions.importBackupAction().has_value(), condition.withFolder);
        EXPECT_TRUE(fresh.actions.selectAllSidebarItemsAction().has_value());
        QList<bool> published;
        // Limits the connection's life: declared after `published`, it is destroyed first, so no
        // signal can reach the lambda once the list is gone.
        const QObject recorder;
        QObject::connect(&fresh.actions, &FocusedActions::changed, &recorder,
                         [&] { published << fresh.actions.importBackupAction().has_value(); });
        condition.apply(fresh);
        // An import begins on a later turn: idle only counts once the withdrawal was seen.
        EXPECT_TRUE(detail::spinUntil([&] { return !condition.withFolder || published.contains(false); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        fresh.ui.waitUntilIdle();
        EXPECT_EQ(fresh.actions.importBackupAction().has_value(), condition.clears);
        // The select-all value stays while the library shows.
        EXPECT_EQ(fresh.actions.selectAllSidebarItemsAction().has_value(), content.library() != nullptr);
        // The access case left the library under another name. It is moved back before `fresh` is
        // destroyed, so that the teardown finds it where it expects it.
        if (QDir().exists(fresh.ui.library.folder() + u".moved"_qs))
            QDir().rename(fresh.ui.library.folder() + u".moved"_qs, fresh.ui.library.folder());
    }
}

TEST_F(LibraryWindowTest, TheImportSheetOpensFromTheActionAndReopensAfterACancelledFolderPanel)
{
    ui.startWithDestination();
    ContentView& content = open();
    LibraryRootView& root = library(content);
    ASSERT_TRUE(actions.importBackupAction());
    (*actions.importBackupAction())();
    settle();
    ASSERT_NE(root.importSheet(), nullptr);
    EXPECT_TRUE(root.importSheet()->isVisible());
    // The import that comes with the sheet ends first, so that choosing another folder isn't mixed
    // up with running work.
    ui.waitUntilIdle();

    const int shown = ui.panel.shown;
    // No answer from the panel means that the user cancelled. The sheet must then come back, and
    // the pending choice must be cleared so that the panel doesn't open again by itself.
    ui.panel.answer = std::nullopt;
    root.importSheet()->chooseAnotherFolderButton()->click();
    EXPECT_FALSE(root.choosesFolderAfterImportSheet());
    // The sheet is asked for anew with each poll and checked for null, because it is closed for
    // the panel and may be missing for a while.
    ASSERT_TRUE(waitFor([&] { return root.importSheet() && root.importSheet()->isVisible(); }));
    EXPECT_EQ(ui.panel.shown, shown + 1);

    // An accepted folder is taken; the sheet is then the destination's own import offer, if any.
    const QString other = ui.destinationRoot() + u"-other"_qs;
    ASSERT_TRUE(QDir().mkpath(other));
    ui.panel.answer = other;
    // Answers the question that follows the choice of a folder; without it the destination
    // wouldn't change to the new one.
    ui.alert.answer = FolderSelectionDecision::newDestination;
    ExportManager& exports = ui.core().exportManager();
    QList<bool> reported;
    QObject recorder;
    // Connected before the click, so that a result which is set and soon cleared again is still
    // recorded.
    QObject::connect(&exports, &ExportManager::importResultChanged, &recorder,
                     [&] { reported << exports.importResult().has_value(); });
    root.importSheet()->chooseAnotherFolderButton()->click();
    ASSERT_TRUE(waitFor([&] { return ui.core().exportDestinationManager().selectedFolderURL() == other; }));
    EXPECT_EQ(ui.panel.shown, shown + 2);
    EXPECT_FALSE(root.choosesFolderAfterImportSheet());
    // The chosen folder's import begins on a later turn: idle only counts once it has reported.
    EXPECT_TRUE(waitFor([&] { return reported.contains(true); }));
    ui.waitUntilIdle();
}

TEST_F(LibraryWindowTest, EachWindowPublishesIntoItsOwnFocusedActions)
{
    // `second` belongs to the window opened last and must outlive it, which holds because the
    // window is removed before the test ends.
    ui.startWithDestination();
    FocusedActions second;
    ContentView& first = open();
    ContentView& other = open(&second);
    library(other).selectionState().setSection(LibrarySection::collections);
    // The label follows the section of the window that published it. Two windows writing into one
    // object would show the same label here.
    EXPECT_EQ(actions.selectAllSidebarItemsAction()->label, u"Select All Years"_qs);
    EXPECT_EQ(second.selectAllSidebarItemsAction()->label, u"Select All Collections"_qs);

    (*actions.selectAllSidebarItemsAction())();
    // The years may not have been loaded when the action is first called. It is called again once
    // they are there, and only that call is sure to select the year.
    ASSERT_TRUE(waitFor([&] { return !ui.core().photoLibraryManager().libraryRefresh().years().isEmpty(); }));
    (*actions.selectAllSidebarItemsAction())();
    EXPECT_EQ(library(first).selectionState().selectionSet(), QSet<S>{S::timelineYear(2024)});
    // The other window keeps its Favorites, so the action reaches only the window it came from.
    EXPECT_EQ(library(other).selectionState().selectionSet(), QSet<S>{S::favorites()});

    QSignalSpy changed(&second, &FocusedActions::changed);
    // Destroys the window opened last, so `other` must not be used from here on. Its actions have
    // to be withdrawn on the way, because they would call into a window that is gone.
    windows.pop_back();
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(second.selectAllSidebarItemsAction());
    EXPECT_FALSE(second.importBackupAction());
    EXPECT_TRUE(actions.selectAllSidebarItemsAction());
}

TEST_F(LibraryWindowTest, AnUnansweredConsentIsAskedOnceThenOnboardingOrTheLibraryShows)
{
    for (const bool onboarded : {false, true}) {
        SCOPED_TRACE(onboarded);
        LibraryWindow fresh;
        // The prompt and the onboarding flag are set before the start, since both decide the first
        // screen.
        CountingPrompt& prompt = fresh.askThrough({true});
        fresh.ui.defaults->setValue(onboardingKey(), onboarded);
        fresh.ui.start();
        ContentView& content = fresh.open();
        ASSERT_TRUE(fresh.waitFor([&] { return content.currentScreen() != ContentView::Screen::access; }));
        // Opening the window and getting the answer must not lead to a second question. With
        // consent given, the onboarding flag alone chooses the screen.
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(content.currentScreen(), onboarded ? ContentView::Screen::library : ContentView::Screen::onboarding);
        EXPECT_EQ(content.accessScreen(), nullptr);
    }
}

TEST_F(LibraryWindowTest, ARefusalOffersToAskAgain)
{
    // The first answer refuses and the second grants, so the test can go through both with one
    // prompt.
    CountingPrompt& prompt = askThrough({false, true});
    ui.start();
    ContentView& content = open();
    ASSERT_TRUE(waitFor([&] { return prompt.asked == 1; }));
    settle();
    AuthorizationView* access = content.accessScreen();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->titleLabel()->text(), u"Photo Library Access Required"_qs);
    EXPECT_EQ(access->statusLabel()->text(), AuthorizationView::statusText(AuthorizationStatus::denied));
    // Plain text keeps the label from reading the message as markup.
    EXPECT_EQ(access->statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(access->actionButton()->text(), u"Allow Access…"_qs);
    EXPECT_TRUE(access->actionButton()->isVisible());
    // The question has been answered, so the waiting indicator must be gone and the button must
    // have taken its place.
    EXPECT_FALSE(access->waitingIndicator()->isVisible());

    access->actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return content.currentScreen() == ContentView::Screen::library; }));
    EXPECT_EQ(prompt.asked, 2);
    // The consent is stored, so that a later start has no need to ask.
    EXPECT_EQ(ui.defaults->value(PhotoLibraryAuthorization::kDefaultsKey), QVariant(true));
}

TEST_F(LibraryWindowTest, AMovedLibraryFolderShowsTheRestrictedScreenUntilTryAgainFindsIt)
{
    ui.startWithDestination();
    ContentView& content = open();
    const QString folder = ui.library.folder();
    // Renaming the folder stands for a library that was moved while the application runs. The
    // manager notices it only when the status is refreshed.
    ASSERT_TRUE(QDir().rename(folder, folder + u".moved"_qs));
    ui.core().photoLibraryManager().refreshAuthorizationStatus();
    settle();
    ASSERT_EQ(content.currentScreen(), ContentView::Screen::access);
    // The library view is destroyed along with the change of screen, so pointers taken from it
    // earlier must not be used any more.
    EXPECT_EQ(content.library(), nullptr);
    AuthorizationView* access = content.accessScreen();
    EXPECT_EQ(access->titleLabel()->text(), u"Photo Library Not Found"_qs);
    const QString status = access->statusLabel()->text();
    for (const QString& says : {u"LUMVALE_PHOTO_LIBRARY"_qs, u"\u201cPhoto Library\u201d in your Pictures folder"_qs,
                                u"lumvale-library import"_qs})
        EXPECT_TRUE(status.contains(says)) << says.toStdString();
    EXPECT_EQ(access->actionButton()->text(), u"Try Again"_qs);

    // The first attempt comes while the folder is still away and must change nothing. The same
    // button is used again after the folder is back, so a failed attempt has to leave the access
    // screen in place.
    access->actionButton()->click();
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::access);
    ASSERT_TRUE(QDir().rename(folder + u".moved"_qs, folder));
    access->actionButton()->click();
    settle();
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
}

TEST_F(LibraryWindowTest, AppearingCompletesOnboardingForAFolderOrASettledHistory)
{
    // A folder completes onboarding even while the history is pending. Without a folder, records
    // do so only once the history is settled: {false, true, true} doesn't complete, {false, false,
    // true} does.
    const struct {
        bool folder;
        bool pending;
        bool records;
        bool completes;
    } cases[] = {
        {false, false, false, false}, {true, false, false, true}, {false, false, true, true},
        {false, true, true, false},   {true, true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentView::completesOnboarding(c.folder, c.pending, c.records), c.completes)
            << c.folder << c.pending << c.records;

    // Besides the rule itself, this checks that showing a window applies it: the folder is there,
    // so the stored flag turns true.
    ui.defaults->setValue(onboardingKey(), false);
    ui.startWithDestination();
    ContentView& content = open();
    EXPECT_EQ(ui.defaults->value(onboardingKey()), QVariant(true));
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
}

TEST_F(LibraryWindowTest, AWindowWhoseAppearanceOnboardsOpensOnTheLibraryAndSetsTheFlagOnlyOnceShown)
{
    ui.defaults->setValue(onboardingKey(), false);
    ui.startWithDestination();
    ExportRecordStore& history = ui.core().exportRecordStore();
    // Built by hand because open() shows the window at once, and this test needs the state between
    // construction and showing.
    windows.push_back(std::make_unique<ContentView>(
        ui.environment(), ContentView::Inputs{&ui.core().exportDestinationManager(), &history, history.state()},
        &actions));
    ContentView& content = *windows.back();
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
    EXPECT_EQ(content.onboarding(), nullptr);
    // The screen already takes the coming completion into account, so onboarding doesn't flash up,
    // yet nothing is written. A window that is built but never shown leaves the stored flag alone.
    EXPECT_EQ(ui.defaults->value(onboardingKey()), QVariant(false));

    content.show();
    settle();
    EXPECT_EQ(ui.defaults->value(onboardingKey()), QVariant(true));
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
}

TEST_F(LibraryWindowTest, WithoutAFolderOrHistoryOnboardingShowsAndItsSkipOpensTheLibrary)
{
    ui.defaults->setValue(onboardingKey(), false);
    // Started without a destination, so neither a folder nor records can complete onboarding when
    // the window appears.
    ui.start();
    ContentView& content = open();
    ASSERT_EQ(content.currentScreen(), ContentView::Screen::onboarding);
    EXPECT_EQ(ui.defaults->value(onboardingKey()), QVariant(false));
    // Skipping must lead to the library although no folder has been chosen, so the way out doesn't
    // depend on the rule for completing on appearance.
    content.onboarding()->skipButton()->click();
    settle();
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
}

} // namespace
} // namespace lv::test
