/*
 * Builds a frameless box of labels that closes on a left click. Labels take the mouse events that
 * fall on them and report a click through a signal connected to accept(), while the dialog's own
 * handlers cover the gaps between them. Both keep a pressed flag, so a release counts only after a
 * press on the same widget.
 */
#include "ui/preferences/AboutBox.h"

#include "app/product/BundleVersion.h"
#include "imaging/qt/QtConversions.h"
#include "render/product/ProductIdentity.h"
#include "ui/preferences/PreferencesResources.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

AboutBoxLabel::AboutBoxLabel(QWidget* parent) : QLabel(parent) {}

// The base class is not called, so the event stays accepted and does not travel on to the dialog.
void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_)
    {
        // Cleared before the signal, because a receiver may close the box; a later stray release
        // then emits nothing.
        pressed_ = false;
        emit clicked();
    }
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    // Comes before the first ":/" picture is loaded below.
    InitPreferencesResources();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; }") +
                  QStringLiteral(" QWidget { font-size:11pt; }"));
    setObjectName(QStringLiteral("AboutBox"));

    productLogo = MakeLabel(QString());
    productLogo->setAlignment(Qt::AlignHCenter);
    productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    productLogo->setPixmap(LoadHiDpiPixmap(QStringLiteral(":/product_logo.png")));

    auto* layout = new QVBoxLayout;
    layout->setSpacing(2);
    // A label of fixed size sits at the left of the box unless the layout centres it.
    layout->addWidget(productLogo, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(MakeLabel(tr("Product Version: <b>") + GetBundleShortVersion() + tr(" x64") +
                                tr(" Release") + QStringLiteral("</b>")));
    // The library the program runs with, which need not be the one it was built with.
    layout->addWidget(MakeLabel(tr("Qt Version: <b>%1</b>").arg(QString::fromLatin1(qVersion()))));
    AboutBoxLabel* credits = MakeLabel(CreditsText());
    credits->setAlignment(Qt::AlignHCenter);
    layout->addWidget(credits);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    makerLogo = MakeLabel(QString());
    makerLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makerLogo->setPixmap(LoadHiDpiPixmap(QStringLiteral(":/company_logo.png")));
    bottom->addWidget(makerLogo);
    AboutBoxLabel* notice = MakeLabel(GetCopyrightText());
    notice->setWordWrap(true);
    notice->setMargin(20);
    bottom->addWidget(notice, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    // Ties the box to the layout's size hint, so it fits its texts and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    setLayout(layout);
}

// A file that opens but is empty counts as read: the result is then empty and the built-in credits
// are not used.
QString AboutBox::CreditsText()
{
    QFile file(QStringLiteral("AppData:AboutBox/Credits.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        // The same QFile object is pointed at the built-in text, which works because the first
        // open failed and left it closed.
        file.setFileName(QStringLiteral(":/credits.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
    }
    QByteArray bytes = file.readAll();
    // For the bytes "abc", NUL, "def" the index is 3 and "abc" remains; without a NUL it is -1 and
    // everything is kept.
    int const end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromLatin1(bytes);
}

// The box owns the label as its parent, and the connection here is what makes a click on it close
// the box.
AboutBoxLabel* AboutBox::MakeLabel(QString const& text)
{
    auto* label = new AboutBoxLabel(this);
    label->setText(text);
    connect(label, &AboutBoxLabel::clicked, this, &QDialog::accept);
    return label;
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

// Does for the bare background what the labels do for themselves.
void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_)
    {
        accept();
        pressed_ = false;
    }
}
