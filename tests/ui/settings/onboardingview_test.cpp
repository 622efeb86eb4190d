/*
 * Runs the onboarding page over the application's services, presses its buttons and checks what
 * arrives in the managers, the stored defaults and the drawn pixels. Most tests start the core,
 * choose a folder through a panel with a prepared answer, and go on once the folder and its
 * history are ready. The page reports its end through one callback, counted in `skipped`, whether
 * the primary button or Skip ended it. The reveal tests look at the intro header instead, either
 * moving its animations to their end or reading the state they start from.
 */
#include "ui/settings/onboardingview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/exportsettings.h"
#include "platform/system/accessibilitysettings.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"
#include "support/fakedesktopaccessibility.h"
#include "ui/design/elidedlabel.h"
#include "ui/design/lvpalette.h"
#include "ui/settings/onboardingexportoptions.h"
#include "ui/settings/onboardingillustration.h"
#include "ui/settings/onboardingintroheader.h"
#include "ui/settings/onboardingreveal.h"
#include "ui/settings/revealsymbol.h"

#include <QAbstractAnimation>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lv::test {
namespace {

// The page over the application's real services: destination manager, export
// manager and timeline store over temporary folders and a real library.
class OnboardingViewTest : public AppFixture {
protected:
    void TearDown() override
    {
        // The page goes first because it was built over the core's services, which the base class
        // tears down last. In between, an export begun by a test gets time to finish, with a
        // deadline so that a stuck one cannot hang the run.
        m_view.reset();
        if (m_started)
            detail::spinUntil([this] { return !core().exportManager().hasExportWork(); }, QDeadlineTimer(lv::test::defaultRunDeadline));
        AppFixture::TearDown();
    }

    OnboardingView& view(bool revealsIntro = true)
    {
        // Built on the first call, so `revealsIntro` counts only then; later calls return the same
        // page whatever they pass.
        if (!m_view) {
            AppCore& app = core();
            m_view = std::make_unique<OnboardingView>(
                OnboardingView::Services{app.exportDestinationManager(), app.exportManager(), app.exportRecordStore(),
                                         accessibility},
                revealsIntro, [this] { ++skipped; });
        }
        return *m_view;
    }
    void start()
    {
        m_started = true;
        core().start();
        settle();
    }
    // Chooses `folder` through the page and waits until its history is loaded.
    void chooseThroughThePage(const QString& folder, QPushButton* button)
    {
        // The answer must be in place before the click, which opens the panel that returns it.
        panel.answer = folder;
        button->click();
        ASSERT_TRUE(detail::spinUntil(
            [this, folder] {
                // All three conditions matter when a second folder is chosen: canExport() and a
                // ready history may still hold from the first folder, and only the path tells that
                // the new choice has arrived.
                return core().exportDestinationManager().selectedFolderURL() == folder
                    && core().exportDestinationManager().canExport()
                    && core().exportRecordStore().state() == RecordStoreState::ready;
            },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
        // The services are ready at this point; this gives the page its turn to catch up with
        // them.
        settle();
    }
    QVariant stored(const char* key) const { return defaults->value(QString::fromLatin1(key)); }

    FakeDesktopAccessibility desktop;
    // Built from `desktop`, so it has to stay declared below it: members are initialised in
    // declaration order.
    AccessibilitySettings accessibility{desktop};
    int skipped = 0;

private:
    std::unique_ptr<OnboardingView> m_view;
    bool m_started = false;
};

TEST_F(OnboardingViewTest, StartExportBeginsTheFullExportThenEndsOnboarding)
{
    start();
    OnboardingView& page = view();
    EXPECT_FALSE(page.primaryButton()->isEnabled());
    chooseThroughThePage(destinationRoot(), page.chooseFolderButton());
    ASSERT_TRUE(page.primaryButton()->isEnabled());
    EXPECT_EQ(page.primaryButton()->text(), u"Start Export"_qs);
    EXPECT_FALSE(page.caption()->isVisibleTo(&page));
    page.options().includeOriginalsBox()->setChecked(true);

    page.primaryButton()->click();

    // No event loop is run by the test between the click and this check, so the click itself has
    // to queue the work.
    EXPECT_TRUE(core().exportManager().hasExportWork());
    EXPECT_EQ(core().exportManager().versionSelection(), ExportVersionSelection::editedWithOriginals);
    EXPECT_EQ(skipped, 1);
}

TEST_F(OnboardingViewTest, ContinueWritesBothOptionsStartsNothingAndEndsOnboarding)
{
    start();
    // Starts from the opposite of what the untouched originals box stands for, so finding "edited"
    // stored at the end shows that Continue wrote the option.
    core().exportManager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    OnboardingView& page = view();
    chooseThroughThePage(destinationRoot(), page.chooseFolderButton());
    page.options().pickMonthsButton()->setChecked(true);
    page.options().convertHEICBox()->setChecked(true);
    EXPECT_EQ(page.primaryButton()->text(), u"Continue"_qs);

    page.primaryButton()->click();

    EXPECT_FALSE(core().exportManager().hasExportWork());
    EXPECT_EQ(stored(ExportSettings::kVersionSelectionKey), QVariant(u"edited"_qs));
    EXPECT_EQ(stored(ExportSettings::kConvertHEICToJPEGKey), QVariant(true));
    EXPECT_EQ(skipped, 1);
}

TEST_F(OnboardingViewTest, SkipWritesNeitherOption)
{
    // Neither start() nor a folder is needed here: Skip has to work on a page where nothing has
    // been chosen.
    OnboardingView& page = view();
    page.options().includeOriginalsBox()->setChecked(true);
    page.options().convertHEICBox()->setChecked(true);
    EXPECT_TRUE(page.skipButton()->isEnabled());
    page.skipButton()->click();
    EXPECT_EQ(skipped, 1);
    // An invalid value means the key was never written. Both boxes were ticked above, so a page
    // that saved on each tick instead of on Continue or Start Export would fail here.
    EXPECT_FALSE(stored(ExportSettings::kVersionSelectionKey).isValid());
    EXPECT_FALSE(stored(ExportSettings::kConvertHEICToJPEGKey).isValid());
}

TEST_F(OnboardingViewTest, TheDestinationStepFollowsTheChosenFolderAndShowsItsNameLiterally)
{
    start();
    OnboardingView& page = view();
    page.show();
    EXPECT_TRUE(page.chooseFolderButton()->isVisible());
    EXPECT_FALSE(page.changeFolderButton()->isVisible());

    chooseThroughThePage(destinationRoot(), page.chooseFolderButton());
    EXPECT_FALSE(page.chooseFolderButton()->isVisible());
    EXPECT_TRUE(page.changeFolderButton()->isVisible());
    EXPECT_EQ(page.folderName()->text(), u"Backups"_qs);

    // Read as rich text, the tags would vanish and `&amp;` would turn into a plain ampersand.
    // There are no closing tags because their slash would split the name into two path components.
    const QString marked = profile.filePath(u"<b>Trips &amp; <i>more"_qs);
    ASSERT_TRUE(QDir().mkpath(marked));
    chooseThroughThePage(marked, page.changeFolderButton());
    EXPECT_EQ(page.folderName()->text(), u"<b>Trips &amp; <i>more"_qs);
    // One panel for each choice, the first from the choose button and the second from the change
    // button.
    EXPECT_EQ(panel.shown, 2);
}

TEST_F(OnboardingViewTest, TheCaptionAndHelpSayWhyStartExportWaits)
{
    start();
    OnboardingView& page = view();
    page.show();
    chooseThroughThePage(destinationRoot(), page.chooseFolderButton());
    // Starts loading a different history while the folder stays chosen, so the history alone can
    // hold the button back.
    core().exportRecordStore().configure(u"another"_qs);
    settle();
    // The load may already have finished during settle(), so the waiting texts are checked only if
    // it is still going on. The checks after the wait run either way.
    if (core().exportRecordStore().state() == RecordStoreState::loading) {
        EXPECT_FALSE(page.primaryButton()->isEnabled());
        EXPECT_EQ(page.primaryButton()->toolTip(), u"Loading export history…"_qs);
        EXPECT_EQ(page.caption()->text(), u"Loading export history…"_qs);
        EXPECT_TRUE(page.caption()->isVisible());
    }
    run(core().exportRecordStore().waitUntilSettled());
    settle();
    EXPECT_TRUE(page.primaryButton()->isEnabled());
    EXPECT_TRUE(page.primaryButton()->toolTip().isEmpty());
    EXPECT_FALSE(page.caption()->isVisible());
}

TEST_F(OnboardingViewTest, NeverLaysOutBelowItsMinimumAndScrollsWhenTaller)
{
    OnboardingView& page = view();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page.setParent(&window);
    layout->addWidget(&page);
    // Asks for less than the page's minimum of 600 by 640, so that minimum has to win over the
    // size of the window.
    window.resize(400, 300);
    window.show();
    settle();
    EXPECT_GE(page.width(), 600);
    EXPECT_GE(page.height(), 640);

    QWidget* content = page.scrollArea()->widget();
    // How far the content is taller than the visible area. Content 900 high in a viewport of 640
    // gives a scroll range of 260; content 600 high gives -40, which the check below raises to 0,
    // meaning nothing to scroll.
    const int overflow = content->minimumSizeHint().height() - page.scrollArea()->viewport()->height();
    EXPECT_EQ(page.scrollArea()->verticalScrollBar()->maximum(), std::max(0, overflow));
    // Takes the page back from the window, which would otherwise delete it as a child while m_view
    // still owns it.
    page.setParent(nullptr);
}

// What `widget` draws, in one format whatever the backing store behind it.
QImage drawn(QWidget& widget)
{
    // QImage's equality also compares the pixel format, so without the conversion two identical
    // pictures could count as different.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The image a label of the same text, font and palette draws on its own.
QImage freshImage(const QLabel& label)
{
    // Text, font, palette, alignment, wrapping and size all affect the pixels, so each is copied.
    // What difference remains must come from how the label on the page is drawn.
    QLabel twin(label.text());
    twin.setFont(label.font());
    twin.setPalette(label.palette());
    twin.setAlignment(label.alignment());
    twin.setWordWrap(label.wordWrap());
    twin.resize(label.size());
    return drawn(twin);
}

TEST_F(OnboardingViewTest, OnceRevealedTheHeaderDrawsWholeAfterAFolderIsChosen)
{
    start();
    OnboardingView& page = view();
    page.show();
    OnboardingIntroHeader& header = page.header();
    for (const OnboardingReveal* reveal : {&header.reveal(), &header.illustration().reveal()}) {
        // Without this check an empty list would skip the loop below, and the test would go on
        // without having completed any reveal.
        ASSERT_FALSE(reveal->animations().isEmpty());
        // Jumps each animation to its end instead of waiting for it in real time.
        for (const QPointer<QAbstractAnimation>& animation : reveal->animations())
            animation->setCurrentTime(animation->totalDuration());
    }
    chooseThroughThePage(destinationRoot(), page.chooseFolderButton());

    for (QLabel* label : {header.title(), header.subtitle()}) {
        SCOPED_TRACE(label->text().toStdString());
        // An effect left over from the fade would keep the label drawing through it; none may
        // remain once the reveal is over.
        EXPECT_EQ(label->graphicsEffect(), nullptr);
        EXPECT_EQ(drawn(*label), freshImage(*label));
    }
    RevealSymbol* arrow = header.illustration().arrow();
    EXPECT_EQ(arrow->graphicsEffect(), nullptr);
    // A symbol that never took part in a reveal, built with the same glyph, colour and size, shows
    // how the finished arrow must look.
    RevealSymbol twin(arrow->symbol(), 20, LvPalette::secondary(header.illustration().palette()));
    twin.resize(arrow->size());
    EXPECT_EQ(drawn(*arrow), drawn(twin));
}

TEST_F(OnboardingViewTest, TheRevealFollowsTheEffectiveReduceMotion)
{
    // Stays the same for every row, so the differences between rows come from the override and
    // from `revealsIntro`.
    desktop.set({true, false, false});
    const struct {
        const char* name;
        // A value wins over the desktop, and nullopt falls back to it. So false lets the intro
        // animate although the desktop asks for less motion, while nullopt gives the same result
        // as true.
        std::optional<bool> override;
        bool revealsIntro;
        bool animates;
        // With motion reduced the title is fully visible at once. It is 0 where motion is allowed,
        // also in the last row, where no reveal was asked for and nothing animates.
        qreal titleOpacity;
    } cases[] = {
        {"override off, system on", false, true, true, 0},
        {"override on", true, true, false, 1},
        {"system on, no override", std::nullopt, true, false, 1},
        {"no reveal asked, motion allowed", false, false, false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        accessibility.setOverrides({std::nullopt, row.override, std::nullopt});
        AppCore& app = core();
        // Built directly because view() keeps a single page, while each row needs a new one made
        // after its override is set.
        OnboardingView page({app.exportDestinationManager(), app.exportManager(), app.exportRecordStore(),
                             accessibility},
                            row.revealsIntro, [] {});
        page.show();
        const OnboardingIntroHeader& header = page.header();
        EXPECT_EQ(!header.reveal().animations().isEmpty(), row.animates);
        EXPECT_EQ(!header.illustration().reveal().animations().isEmpty(), row.animates);
        // Read right after show() with no event loop run in between, so an animated title is still
        // at its starting opacity.
        EXPECT_EQ(header.reveal().opacity(header.title()), row.titleOpacity);
        // Only the last row gets here: motion is allowed but no reveal was asked for, so the
        // symbol too rests at its unrevealed scale.
        if (!row.animates && row.titleOpacity == 0) {
            EXPECT_EQ(header.symbol()->scale(), 0.92);
        }
    }
}

} // namespace
} // namespace lv::test
