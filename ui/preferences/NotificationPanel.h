#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

/// The kind of a notification: 0 tip, 1 warning, 2 critical, 3 update.
using NotifyType = int;
/// Not 0: the panel offers "Learn More", which opens the info URL.
using NotifyInfoType = int;

/// The message strip above the preview: one message at a time with an icon for its kind, in
/// bold, with "Learn More", "Dismiss" and "Don't show again". A kind silenced with "Don't show
/// again" stays hidden in later runs until the preferences dialog resets it. The companion (the
/// window's container of the strip) is shown and hidden with the panel, so the strip takes no
/// room while no message is shown. GUI thread only.
class NotificationPanel : public QWidget
{
    Q_OBJECT

public:
    /// Built hidden, without parent and content; the companion is not owned.
    explicit NotificationPanel(QWidget* companion);
    ~NotificationPanel() override;

    /// Replaces the content with the kind's icon, the message and the buttons that kind offers.
    /// The message is rich text: a caller escapes the names it inserts.
    void SetNotification(NotifyType kind, QString const& message, NotifyInfoType infoType,
                         QString const& infoUrl);

    static bool IsDismissed(NotifyType kind);
    static void SetDismissed(NotifyType kind, bool dismissed);

    NotifyType Kind() const { return kind_; }
    QString InfoUrl() const { return infoUrl_; }

    QLabel* iconLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QPushButton* learnMoreButton = nullptr;
    QPushButton* dismissButton = nullptr;
    QCheckBox* dontShowAgainBox = nullptr;

public slots:
    /// Shows the companion and the panel, unless the current kind was dismissed for good (then
    /// both are hidden).
    void ShowNotification();
    void HideNotification();
    /// Opens the info URL when it is a web page over https; nothing otherwise.
    void LoadNotificationInfo();
    /// Stores the "Don't show again" choice for the current kind (false as well) and hides.
    void OnDismissClicked();

private:
    QLayout* BuildLayout();
    void SetIcon(NotifyType kind);

    QLayout* contentLayout_ = nullptr;
    QImage errorIcon_;
    QImage warningIcon_;
    QImage tipIcon_;
    QFont measuringFont_;
    QString infoUrl_;
    NotifyType kind_ = 0;
    QWidget* companion_ = nullptr;
};
