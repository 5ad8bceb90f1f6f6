/*
 * Shows one message at a time in a strip that is rebuilt for each message. SetNotification must
 * come first: it creates the widgets and fixes the kind, and ShowNotification then decides from
 * the stored dismissal of that kind whether the strip appears. Dismissing stores the check box's
 * state for the kind and hides the strip together with its companion.
 */
#include "ui/preferences/NotificationPanel.h"

#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "ui/preferences/PreferencesResources.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// Deletes a layout with every widget and layout it holds.
void DeleteLayout(QLayout* layout)
{
    if (!layout)
        return;
    // takeAt hands the item over to this loop, so the layout no longer refers to what is deleted
    // here.
    while (QLayoutItem* item = layout->takeAt(0))
    {
        // A nested layout is its own item: DeleteLayout frees it, so the item is not touched after.
        if (QLayout* child = item->layout())
        {
            DeleteLayout(child);
            continue;
        }
        // A spacer item has no widget; deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    delete layout;
}

} // namespace

NotificationPanel::NotificationPanel(QWidget* companion) : QWidget(nullptr), companion_(companion)
{
    InitPreferencesResources();
    hide();
    if (companion_)
        companion_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

NotificationPanel::~NotificationPanel() = default;

// Creates fresh widgets and points the public members at them, so pointers taken from an earlier
// message dangle after the next one. The layout is returned without being installed; the caller
// does that.
QLayout* NotificationPanel::BuildLayout()
{
    auto* content = new QHBoxLayout;
    auto* row = new QHBoxLayout;
    auto* messageRow = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;

    // The icons have to be loaded before SetIcon picks one of them.
    errorIcon_ = QImage(QStringLiteral(":/icons/errorIcon"));
    warningIcon_ = QImage(QStringLiteral(":/icons/warningIcon"));
    tipIcon_ = QImage(QStringLiteral(":/icons/tipIcon"));

    iconLabel = new QLabel(this);
    iconLabel->setPixmap(QPixmap::fromImage(tipIcon_));
    messageRow->addWidget(iconLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    messageRow->addSpacing(10);

    messageLabel = new QLabel(this);
    messageLabel->setStyleSheet(
        FontSizeStyleSheet(QStringLiteral("QLabel"), 12, QStringLiteral("font-weight:bold;")));
    // Messages are markup (a tip carries a link); whoever inserts a name escapes it. Left to guess,
    // the label would show an escaped "&amp;" of a text without tags literally.
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setOpenExternalLinks(true);
    messageLabel->setWordWrap(true);
    messageLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    // Reserves room for four lines in the measuring font: a line spacing of 15 gives at least 60
    // pixels.
    messageLabel->setMinimumHeight(4 * QFontMetrics(measuringFont_).lineSpacing());
    // A placeholder that SetNotification replaces at once.
    messageLabel->setText(tr("Unknown Filter Error."));
    messageRow->addWidget(messageLabel, 1, Qt::AlignVCenter);
    messageRow->addSpacing(10);

    learnMoreButton = new QPushButton(tr("Learn More"), this);
    learnMoreButton->setObjectName(QStringLiteral("notifyButton"));
    learnMoreButton->setToolTip(tr("View more information"));
    buttons->addWidget(learnMoreButton, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    dismissButton = new QPushButton(tr("Dismiss"), this);
    dismissButton->setToolTip(tr("Dismiss this message"));
    dismissButton->setObjectName(QStringLiteral("notifyButton"));
    connect(dismissButton, &QPushButton::clicked, this, &NotificationPanel::OnDismissClicked);
    buttons->addWidget(dismissButton, 0, Qt::AlignHCenter | Qt::AlignTop);
    connect(learnMoreButton, &QPushButton::clicked, this, &NotificationPanel::LoadNotificationInfo);

    dontShowAgainBox = new QCheckBox(tr("Don't show again"), this);
    dontShowAgainBox->setObjectName(QStringLiteral("notifyDismissCheck"));
    dontShowAgainBox->setStyleSheet(FontSizeStyleSheet(QStringLiteral("*"), 10, QString()));
    buttons->addWidget(dontShowAgainBox, 0, Qt::AlignLeft | Qt::AlignVCenter);

    messageRow->addLayout(buttons, 0);
    row->addLayout(messageRow, 1);
    content->addLayout(row, 1);
    return content;
}

void NotificationPanel::SetIcon(NotifyType kind)
{
    // There is no label until the first layout is built.
    if (!iconLabel)
        return;
    // Kinds other than 1 and 2, such as an update (3), share the tip's icon.
    QImage const& icon = kind == 1 ? warningIcon_ : (kind == 2 ? errorIcon_ : tipIcon_);
    iconLabel->setPixmap(QPixmap::fromImage(icon));
}

// Only prepares the content; whether the panel is visible does not change here.
void NotificationPanel::SetNotification(NotifyType kind, QString const& message, NotifyInfoType infoType,
                                        QString const& infoUrl)
{
    // The old layout has to go first, since a widget refuses a second one. On the first call the
    // pointer is null and nothing is deleted.
    DeleteLayout(contentLayout_);
    contentLayout_ = BuildLayout();
    setLayout(contentLayout_);
    kind_ = kind;
    infoUrl_ = infoUrl;
    SetIcon(kind);
    messageLabel->setText(message);
    // Keeps a short message from stretching; a longer one wraps once the panel is narrower than
    // this.
    messageLabel->setMaximumWidth(QFontMetrics(measuringFont_).horizontalAdvance(message));
    dontShowAgainBox->setChecked(false);
    // A critical message offers neither the check box nor "Dismiss", so the user cannot silence it
    // from the panel.
    dontShowAgainBox->setVisible(kind != 2);
    dismissButton->setVisible(kind != 2);
    // Depends on the info type alone, so a critical message can still offer more information.
    learnMoreButton->setVisible(infoType != 0);
}

// Reads the preferences on each call, so a reset made in the preferences dialog counts from the
// next message on.
bool NotificationPanel::IsDismissed(NotifyType kind)
{
    return Preferences().Read(preferences::NotificationDismissed(kind));
}

void NotificationPanel::SetDismissed(NotifyType kind, bool dismissed)
{
    Preferences().Write(preferences::NotificationDismissed(kind), dismissed);
}

// The check is made when showing, not when setting, and also hides a strip still visible from an
// earlier message.
void NotificationPanel::ShowNotification()
{
    if (IsDismissed(kind_))
    {
        hide();
        if (companion_)
            companion_->hide();
        return;
    }
    if (companion_)
        companion_->show();
    show();
}

void NotificationPanel::HideNotification()
{
    hide();
    if (companion_)
        companion_->hide();
}

void NotificationPanel::LoadNotificationInfo()
{
    // Only a web page over https, as help opens: the address may come from anywhere.
    QUrl const url(infoUrl_, QUrl::TolerantMode);
    if (!infoUrl_.isEmpty() && IsHttpsPage(url))
        QDesktopServices::openUrl(url);
}

// An unticked box writes false and so also clears an older dismissal of this kind. The choice is
// stored before the strip disappears.
void NotificationPanel::OnDismissClicked()
{
    SetDismissed(kind_, dontShowAgainBox && dontShowAgainBox->isChecked());
    HideNotification();
}
