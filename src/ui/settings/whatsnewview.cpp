/*
 * Builds a dialog with a header, a scrolling body and one button, and fills the body from the
 * What's New state. refresh picks one of three contents: a welcome when no version was seen
 * before, a short message when an upgrade has no notes, or the notes themselves. It runs at the
 * end of construction and again when the last seen version or the notes change, replacing the
 * whole body each time.
 */
#include "ui/settings/whatsnewview.h"

#include "app/applinks.h"
#include "app/whatsnewstate.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/settings/markdownlabel.h"
#include "ui/settings/settingslabels.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The text alone when the page can go nowhere.
QString link(const QString& text, const std::optional<AppLink>& page)
{
    if (!page)
        return text;
    // Markdown for a link: the text in square brackets, then the page's address in round ones. The
    // result is meant to be put into a MarkdownLabel's text.
    return u'[' + text + QStringLiteral("](") + page->url.toString() + u')';
}

} // namespace

// The state and the opener are kept by reference, so both must outlive the dialog.
WhatsNewView::WhatsNewView(WhatsNewState& state, UrlOpener& opener, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_opener(opener)
{
    setWindowTitle(QStringLiteral("What's New"));
    setMinimumSize(kMinimumSize);
    // Opens at 520 by 560: the minimum width, and 80 more than the minimum height of 480.
    resize(kMinimumSize.width(), 560);
    m_symbol = new SymbolView(QString(), 36, this);
    m_symbol->setColour(LvPalette::accent(palette()));
    m_title = styledLabel(QString(), Typography::Style::title2, this);
    // Starts from the font the style gave, so only the weight changes.
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle = styledLabel(QStringLiteral("Version ") + m_state.currentVersion(), Typography::Style::caption, this,
                             true);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    header->addLayout(titles, 1);

    auto* scroll = new QScrollArea(this);
    // Makes the body follow the viewport's size; otherwise it would keep its own size when refresh
    // fills it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body = new QWidget;
    // The scroll area now owns the body, which stays empty until refresh gives it a layout.
    scroll->setWidget(m_body);

    auto* buttons = new QDialogButtonBox(this);
    m_gotIt = buttons->addButton(QStringLiteral("Got It"), QDialogButtonBox::AcceptRole);
    m_gotIt->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &WhatsNewView::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(divider(this));
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);

    // Either signal rebuilds the body. The first refresh has to wait until here because it uses
    // the symbol, the title and the body made above.
    connect(&m_state, &WhatsNewState::lastSeenVersionChanged, this, &WhatsNewView::refresh);
    connect(&m_state, &WhatsNewState::upgradeNotesChanged, this, &WhatsNewView::refresh);
    refresh();
}

// Only a missing version counts as a first run; any stored one, however old, leads to the update
// texts.
bool WhatsNewView::isFirstRun() const
{
    return !m_state.lastSeenVersion().has_value();
}

// Marks the notes here as well as on finished, so the button works the same for a dialog opened
// without the presenter.
void WhatsNewView::accept()
{
    m_state.markSeen();
    QDialog::accept();
}

void WhatsNewView::refresh()
{
    const bool firstRun = isFirstRun();
    m_symbol->setSymbol(firstRun ? QStringLiteral("sparkles") : QStringLiteral("arrow.up.circle.fill"));
    m_title->setText(firstRun ? QStringLiteral("Welcome to Lumvale") : QStringLiteral("What's New in Lumvale"));
    // A widget takes no second layout while it has one, so the old one goes first. Deleting a
    // layout leaves its widgets alive, which is why they need the next step.
    delete m_body->layout();
    // Direct children are enough, since each one deletes its own children with it. This relies on
    // the fill methods giving their labels and dividers m_body as parent.
    qDeleteAll(m_body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 4, 0, 4);
    if (firstRun)
        fillFirstRun(*layout);
    else if (m_state.upgradeNotes().isEmpty())
        fillUpdate(*layout);
    else
        fillNotes(*layout);
    // Takes up the spare height, so short content stays at the top instead of spreading out.
    layout->addStretch(1);
}

// Adds a bold title with its text close below, 2 pixels apart, as one item of the given layout.
// The title is wrapped in Markdown's double asterisks, so "Browse two ways" becomes "**Browse two
// ways**". Both labels get m_body as parent directly, because the layout passed in may not be
// attached to a widget yet, as with an entry in fillNotes.
void WhatsNewView::addTitledParagraph(QVBoxLayout& layout, const QString& title, const QString& body)
{
    auto* paragraph = new QVBoxLayout;
    paragraph->setSpacing(2);
    paragraph->addWidget(new MarkdownLabel(QStringLiteral("**") + title + QStringLiteral("**"),
                                           Typography::Style::callout, m_opener, m_body));
    paragraph->addWidget(new MarkdownLabel(body, Typography::Style::callout, m_opener, m_body, true));
    layout.addLayout(paragraph);
}

void WhatsNewView::fillFirstRun(QVBoxLayout& layout)
{
    layout.setSpacing(12);
    layout.addWidget(new MarkdownLabel(
        QStringLiteral("Lumvale backs up your photo library to a folder you choose — locally, on an external drive, "
                       "or any mounted volume. A few things to know before you start:"),
        Typography::Style::body, m_opener, m_body));
    addTitledParagraph(layout, QStringLiteral("Browse two ways"),
                       QStringLiteral("Use the segmented control above the sidebar to switch between **Timeline** "
                                      "(year + month) and **Collections** (Favorites + your albums)."));
    addTitledParagraph(layout, QStringLiteral("Manual or automatic"),
                       QStringLiteral("Click **Export All / Export Album / Export Favorites** in the toolbar to back "
                                      "up immediately. Or open **Settings → Auto Export** to keep your destination "
                                      "automatically in sync as new photos appear in your photo library."));
    addTitledParagraph(layout, QStringLiteral("Your files are safe"),
                       QStringLiteral("Lumvale has read-only access to your photo library and never deletes or "
                                      "overwrites files at your destination — including during recovery flows."));
    // Without a help page, link returns the bare words, so the sentence still reads whole.
    const AppLinks& links = AppLinks::shared();
    auto* tour = new MarkdownLabel(QStringLiteral("Want a tour? ") + link(QStringLiteral("Lumvale support"), links.help())
                                       + QStringLiteral(" can help with your first export."),
                                   Typography::Style::callout, m_opener, m_body);
    tour->setContentsMargins(0, 4, 0, 0);
    layout.addWidget(tour);
}

// Used when some version was seen before but the state has no upgrade notes. The two links are
// independent: if just one page is missing, only its words turn into plain text.
void WhatsNewView::fillUpdate(QVBoxLayout& layout)
{
    layout.setSpacing(12);
    layout.addWidget(new MarkdownLabel(QStringLiteral("Lumvale has been updated to version ")
                                           + m_state.currentVersion()
                                           + QStringLiteral(". Your existing backup folder and exported files are "
                                                            "untouched."),
                                       Typography::Style::callout, m_opener, m_body));
    const AppLinks& links = AppLinks::shared();
    layout.addWidget(new MarkdownLabel(QStringLiteral("See the ") + link(QStringLiteral("release notes"), links.changelog())
                                           + QStringLiteral(" for the highlights, or ")
                                           + link(QStringLiteral("Lumvale support"), links.help())
                                           + QStringLiteral(" for guides on Auto Export and the rest of the app."),
                                       Typography::Style::callout, m_opener, m_body));
}

// Adds one entry per note in list order, with dividers between neighbours and version headings
// from two notes on. Three notes get three headings and two dividers; a single note gets neither.
void WhatsNewView::fillNotes(QVBoxLayout& layout)
{
    layout.setSpacing(18);
    const QList<ReleaseNote>& notes = m_state.upgradeNotes();
    for (qsizetype index = 0; index < notes.size(); ++index) {
        const ReleaseNote& note = notes[index];
        if (index > 0)
            layout.addWidget(divider(m_body));
        // Each note has its own inner layout, so its parts sit 12 apart while neighbouring notes
        // and dividers keep the outer 18.
        auto* entry = new QVBoxLayout;
        entry->setSpacing(12);
        if (notes.size() >= 2) {
            QLabel* heading = styledLabel(QStringLiteral("In ") + note.version, Typography::Style::subheadline, m_body,
                                          true);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            entry->addWidget(heading);
        }
        entry->addWidget(new MarkdownLabel(note.summary, Typography::Style::callout, m_opener, m_body));
        for (const ReleaseNote::Bullet& bullet : note.bullets)
            addTitledParagraph(*entry, bullet.title, bullet.body);
        if (note.learnMore) {
            auto* more = new MarkdownLabel(*note.learnMore, Typography::Style::callout, m_opener, m_body);
            more->setContentsMargins(0, 4, 0, 0);
            entry->addWidget(more);
        }
        layout.addLayout(entry);
    }
}

} // namespace lv
