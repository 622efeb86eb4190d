#pragma once

#include <QDialog>

#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace lv {

// The licence text shipped with the application, in a sheet over the About window.
class AcknowledgementsView : public QDialog {
    Q_OBJECT

public:
    static constexpr auto kMissingText = "The license text is missing from this copy of the app.";
    static constexpr qint64 kMaximumLicenceSize = 8 * 1024 * 1024;

    // Reads the licence at `licencePath` now.
    explicit AcknowledgementsView(const QString& licencePath, QWidget* parent = nullptr);

    // The file's text when it is a regular file of valid UTF-8 within the bound.
    static std::optional<QString> readLicence(const QString& path);

    QPlainTextEdit* text() const { return m_text; }
    QPushButton* doneButton() const { return m_done; }

private:
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace lv
