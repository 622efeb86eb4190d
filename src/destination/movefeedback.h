#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace lv {

// The notice that the destination folder was found at a new place.
class MoveFeedback : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)

public:
    using QObject::QObject;

    const std::optional<QString>& notice() const { return m_notice; }
    QString noticeText() const { return m_notice.value_or(QString()); }
    void setNotice(std::optional<QString> notice);

signals:
    void noticeChanged();

private:
    std::optional<QString> m_notice;
};

} // namespace lv
