#pragma once

#include <QWidget>

class QCheckBox;
class QRadioButton;

namespace lv {

// Step 2's choices: everything or pick months, and the two export options.
class OnboardingExportOptions : public QWidget {
    Q_OBJECT

public:
    // The width the options are laid out in.
    static constexpr int kWidth = 320;

    explicit OnboardingExportOptions(QWidget* parent = nullptr);

    bool exportAll() const;
    bool includeOriginals() const;
    bool convertHEICToJPEG() const;

    QRadioButton* everythingButton() const { return m_everything; }
    QRadioButton* pickMonthsButton() const { return m_pickMonths; }
    QCheckBox* includeOriginalsBox() const { return m_includeOriginals; }
    QCheckBox* convertHEICBox() const { return m_convertHEIC; }

signals:
    void changed();

private:
    QCheckBox* addOption(const QString& title, const QString& caption);

    QRadioButton* m_everything = nullptr;
    QRadioButton* m_pickMonths = nullptr;
    QCheckBox* m_includeOriginals = nullptr;
    QCheckBox* m_convertHEIC = nullptr;
};

} // namespace lv
