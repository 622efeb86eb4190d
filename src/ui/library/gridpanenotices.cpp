/*
 * Builds three framed notices once and afterwards only switches their visibility and text. Each
 * relevant model signal, and a new empty sentence, leads to the same refresh, which reads the
 * model's current state instead of tracking changes. Loading and empty exclude each other, as one
 * needs a running load and the other none; the error shows independently of loading.
 */
#include "ui/library/gridpanenotices.h"

#include "ui/design/lvpalette.h"
#include "ui/library/monthviewmodel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

// Wraps the content in a padded frame, which becomes its parent and owner. The caller must show
// and hide the frame, not the content, or an empty box would stay behind.
QWidget* notice(QWidget* content, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    // A plain child widget does not fill its own background, so the grid would show through
    // without this.
    frame->setAutoFillBackground(true);
    QPalette background = frame->palette();
    background.setColor(QPalette::Window, LvPalette::withOpacity(background.color(QPalette::Window), 0.85));
    frame->setPalette(background);
    frame->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

QWidget* loadingNotice(QWidget* parent)
{
    auto* loading = new QWidget();
    auto* loadingLayout = new QHBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    loadingLayout->addWidget(spinner);
    auto* loadingText = new QLabel(QStringLiteral("Loading assets\u2026"), loading);
    loadingText->setTextFormat(Qt::PlainText);
    loadingLayout->addWidget(loadingText);
    return notice(loading, parent);
}

} // namespace

// The two labels start without a parent and get one when they are wrapped below; the loading
// member already is a frame.
GridPaneNotices::GridPaneNotices(MonthViewModel& model, QWidget* pane)
    : QObject(pane)
    , m_model(model)
    , m_loading(loadingNotice(pane))
    , m_empty(new QLabel())
    , m_error(new QLabel())
{
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(secondary));
    m_empty->setPalette(secondary);
    // Plain text keeps any markup in an error message from being interpreted.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, LvPalette::red());
    m_error->setPalette(red);
    QWidget* error = notice(m_error, pane);
    // Created without a parent widget, so that the caller can place it.
    auto* layout = new QVBoxLayout();
    layout->addWidget(m_loading, 0, Qt::AlignCenter);
    layout->addWidget(notice(m_empty, pane), 0, Qt::AlignCenter);
    layout->addWidget(error, 0, Qt::AlignCenter);
    m_layout = layout;
    connect(&model, &MonthViewModel::isLoadingChanged, this, &GridPaneNotices::refresh);
    connect(&model, &MonthViewModel::assetsChanged, this, &GridPaneNotices::refresh);
    connect(&model, &MonthViewModel::errorMessageChanged, this, &GridPaneNotices::refresh);
    connect(&model, &MonthViewModel::hasCompleteSnapshotChanged, this, &GridPaneNotices::refresh);
    // Sets the first state, since the model may have loaded before the signals were connected.
    refresh();
}

bool GridPaneNotices::showsLoading() const
{
    return m_model.isLoading() && m_model.assets().isEmpty();
}

void GridPaneNotices::setEmptyText(const QString& text)
{
    m_empty->setText(text);
    refresh();
}

bool GridPaneNotices::showsEmpty() const
{
    // All conditions must hold: an incomplete snapshot, a running load or an error leaves open
    // whether there are assets, and without a sentence there is nothing to say.
    return m_model.hasCompleteSnapshot() && !m_model.isLoading() && m_model.assets().isEmpty()
        && !m_model.errorMessage() && !m_empty->text().isEmpty();
}

QString GridPaneNotices::emptyNotice() const
{
    return showsEmpty() ? m_empty->text() : QString();
}

QString GridPaneNotices::errorText() const
{
    // The text as displayed, with its prefix: a message "offline" reads "Error: offline".
    return m_model.errorMessage() ? m_error->text() : QString();
}

void GridPaneNotices::refresh()
{
    m_loading->setVisible(showsLoading());
    // The parent is the frame around the label.
    m_empty->parentWidget()->setVisible(showsEmpty());
    const std::optional<QString>& error = m_model.errorMessage();
    m_error->setText(error ? QStringLiteral("Error: ") + *error : QString());
    m_error->parentWidget()->setVisible(error.has_value());
    // Emitted even if nothing changed, so listeners have to compare for themselves.
    emit refreshed();
}

} // namespace lv
