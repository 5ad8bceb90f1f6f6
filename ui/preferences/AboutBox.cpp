#include "ui/preferences/AboutBox.h"

#include "app/product/BundleVersion.h"
#include "render/product/ProductIdentity.h"

#include <QFile>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

AboutBoxLabel::AboutBoxLabel(QWidget* parent) : QLabel(parent) {}

void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_)
    {
        pressed_ = false;
        emit clicked();
    }
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    auto* layout = new QVBoxLayout(this);
    productLogo = AddLine(layout, QString());
    productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));
    productLogo->setAlignment(Qt::AlignCenter);
    AddLine(layout, GetProductName());
    AddLine(layout, VersionText());
    AddLine(layout, tr("Qt version %1").arg(QString::fromLatin1(qVersion())));
    QFile credits(QStringLiteral(":/credits.txt"));
    if (credits.open(QIODevice::ReadOnly | QIODevice::Text))
        AddLine(layout, QString::fromUtf8(credits.readAll()))->setWordWrap(true);
    makerLogo = AddLine(layout, GetCompanyName());
    AddLine(layout, GetCopyrightText())->setWordWrap(true);
    setWindowTitle(tr("About %1").arg(GetProductName()));
}

AboutBoxLabel* AboutBox::AddLine(QVBoxLayout* layout, QString const& text)
{
    auto* label = new AboutBoxLabel(this);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    connect(label, &AboutBoxLabel::clicked, this, &QDialog::accept);
    layout->addWidget(label);
    return label;
}

QString AboutBox::VersionText()
{
    QString const version = GetBundleShortVersion();
    return version.isEmpty() ? GetProductName() : tr("Version %1").arg(version);
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_)
    {
        accept();
        pressed_ = false;
    }
}
