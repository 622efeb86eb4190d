/*
 * Lays out a fixed notice, a lock symbol beside a title and an explanation; it holds no state and
 * does not watch the export itself, so its owner decides when it is visible.
 */
#include "ui/settings/exportinprogressbanner.h"

#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/settings/settingsform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

ExportInProgressBanner::ExportInProgressBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"export-in-progress-banner"_qs);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Top alignment keeps the lock level with the title instead of centring it against the whole
    // text column.
    layout->addWidget(new SymbolView(u"lock.fill"_qs, 20, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* title = new QLabel(u"Export In Progress"_qs, this);
    title->setFont(Typography::font(Typography::Style::headline));
    texts->addWidget(title);
    QLabel* message = SettingsForm::caption(u"Export settings are locked while an export is running. Cancel or wait "
                                            u"for the current run to finish to change these."_qs,
                                            this);
    // Replaces the font the label came with, so it has to follow the caption() call.
    message->setFont(Typography::font(Typography::Style::callout));
    texts->addWidget(message);
    layout->addLayout(texts, 1);
}

} // namespace lv
