#include "render/product/ProductIdentity.h"

#include "render/product/ServiceSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace
{

// The values that are the maker's settings rather than part of the product's design. They are
// compiled in: nothing at run time may change which product this is.
constexpr char kCompanyDomain[] = "quillmoor.example";
constexpr char kCompanyLongName[] = "Quillmoor Software Ltd.";
constexpr char kCopyrightNotice[] = "Copyright (c) 2024 Quillmoor Software Ltd.";

// The translation context of the identity's own texts is the application object's class.
constexpr char kContext[] = "BaseGraphicsApplication";

} // namespace

QString GetProductName()
{
    return QStringLiteral("Brushfold");
}

QString GetProductNameNoSpaces()
{
    return QStringLiteral("Brushfold");
}

QString GetProductNameWithVersion()
{
    return QStringLiteral("Brushfold 4");
}

QString GetProductFullName()
{
    return QStringLiteral("Brushfold 4");
}

QString GetTranslationFileBaseName()
{
    return QStringLiteral("Brushfold 4");
}

QString GetProductIdentifier()
{
    return NormalizeIdentifier(GetProductFullName());
}

QString GetCompanyName()
{
    return QStringLiteral("Quillmoor");
}

QString GetCompanyDomain()
{
    return QString::fromLatin1(kCompanyDomain);
}

QString GetDefaultSettingName()
{
    return QCoreApplication::translate(kContext, "Default");
}

QString GetFactoryDefaultSettingName()
{
    return QCoreApplication::translate(kContext, "Factory Default");
}

QString GetDocumentationUrl()
{
    return QCoreApplication::translate(kContext, "https://www.quillmoor.example/brushfold4/help/");
}

QString GetCopyrightText()
{
    QString notice = QString::fromUtf8(kCopyrightNotice);
    notice.replace(QStringLiteral("(c)"), QString(QChar(0x00A9)), Qt::CaseSensitive);
    QString const legal =
        QCoreApplication::translate("QObject", "%1. %3 is a trademark of %2. All rights reserved.");
    return legal.arg(notice, QString::fromUtf8(kCompanyLongName), GetProductName());
}

QString GetFlickrApiKey()
{
    return GetFlickrSetting(QLatin1String(flickrsettings::kApiKey));
}

QString GetFlickrApiSecret()
{
    return GetFlickrSetting(QLatin1String(flickrsettings::kApiSecret));
}

QString GetFlickrGroupId()
{
    return GetFlickrSetting(QLatin1String(flickrsettings::kGroupId));
}

QString NormalizeIdentifier(QString const& text)
{
    static QRegularExpression const notLetterOrDigit(QStringLiteral("[^a-zA-Z\\d]"));
    QString result = text;
    result.remove(notLetterOrDigit);
    return result.toLower();
}

Qt::WindowFlags MainWindowFlags(int hostKind)
{
    Qt::WindowFlags flags = Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                            Qt::CustomizeWindowHint;
    // A hosted window is the host's modal step: it is not minimised away from the host that waits.
    if (hostKind == 1)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}
