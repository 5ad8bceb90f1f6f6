/*
 * Asks once for consent to usage reports and stores the answer. The request looks for a stored
 * answer first and opens the dialog only when there is none; the dialog shows a compiled-in
 * disclaimer page whose link is filled from the service settings. Anything but an explicit
 * acceptance counts as a refusal, and the refusal is stored too, so the question does not come
 * back.
 */
#include "ui/preferences/AnalyticsConsent.h"

#include "app/analytics/Analytics.h"
#include "app/analytics/UsageReportSettings.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/product/ServiceSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

// The window flags give a title bar without a close button, which leaves the two buttons as the
// way out.
AnalyticsConsentDialog::AnalyticsConsentDialog(QWidget* parent, QStringList const& uiLanguages)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setMinimumSize(400, 300);
    setMaximumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    textLabel = new QLabel(this);
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::RichText);
    textLabel->setOpenExternalLinks(true);
    textLabel->setText(DisclaimerText(uiLanguages));
    layout->addWidget(textLabel);
    // The page's title names the program in the reader's language; the title bar shows it.
    QTextDocument page;
    // Parsed a second time in a throwaway document, because the label offers no access to the
    // page's title.
    page.setHtml(textLabel->text());
    setWindowTitle(page.metaInformation(QTextDocument::DocumentTitle));
    auto* row = new QHBoxLayout;
    row->addStretch();
    acceptButton = new QPushButton(QCoreApplication::translate("FilterWindow", "Accept"), this);
    declineButton = new QPushButton(QCoreApplication::translate("FilterWindow", "Decline"), this);
    row->addWidget(acceptButton);
    row->addWidget(declineButton);
    layout->addLayout(row);
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(declineButton, &QPushButton::clicked, this, &QDialog::reject);
    // Only the two buttons answer: these keys would otherwise reject the dialog.
    for (QKeySequence const& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Close)})
    {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, QOverload<>::of(&QWidget::repaint));
    }
}

// Accepting the event without the base class keeps QDialog from rejecting on Escape and keeps the
// key from reaching a parent widget.
void AnalyticsConsentDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Close)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString AnalyticsConsentDialog::DisclaimerText(QStringList const& uiLanguages)
{
    // Nobody is asked to accept a blank page: without a page in any of the user's languages (a
    // "C" locale, British English) the English one is shown.
    QStringList languages = uiLanguages;
    // Appended last, so the user's own languages win in their order.
    languages << QStringLiteral("en-US");
    for (QString const& language : languages)
    {
        // QLocale completes a bare language with its default country: "de" and "de-DE" both give
        // "de_DE" and so lead to the same page.
        QString const tag = ToLocaleTag(QLocale(language).name());
        QFile page(QStringLiteral(":/analyticsDisclaimer_") + tag + QStringLiteral(".htm"));
        if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream stream(&page);
        stream.setCodec("UTF-8");
        // One line for the label, but a line end separates words: it becomes a blank.
        QStringList lines;
        // readLine drops the line end: the lines "usage" and "data" become "usage data" after the
        // join below.
        while (!stream.atEnd())
            lines << stream.readLine();
        return WithFaqAddress(lines.join(QLatin1Char(' ')));
    }
    // Reached only when not even the English page can be opened.
    return QString();
}

// The pattern captures the link text without greed, so with two links on a page each match ends at
// its own closing tag.
QString AnalyticsConsentDialog::WithFaqAddress(QString page)
{
    QUrl const address(GetServiceSetting(QLatin1String(usagereportsettings::kFileName),
                                         QLatin1String(usagereportsettings::kGroup),
                                         QLatin1String(usagereportsettings::kFaqAddress))
                           .trimmed(),
                       QUrl::TolerantMode);
    // The link opens in the browser: only a web page over https, else the label without a link.
    static QRegularExpression const link(QStringLiteral("<a href=\"@FAQ@\">(.*?)</a>"));
    // Keeps the captured text and drops the tags around it.
    if (!IsHttpsPage(address))
        return page.replace(link, QStringLiteral("\\1"));
    // Percent-encoding comes first, then HTML escaping, so an "&" in the query stands as "&amp;"
    // inside the attribute.
    QString const href = address.toString(QUrl::FullyEncoded).toHtmlEscaped();
    return page.replace(link, QStringLiteral("<a href=\"") + href + QStringLiteral("\">\\1</a>"));
}

ConsentOutcome RequestAnalyticsConsent(QWidget* parent, std::function<bool(QWidget*)> const& ask)
{
    {
        // This object lives only for the check and is gone before the modal question runs; the
        // answer is written through a fresh one.
        Preferences const settings;
        if (settings.Contains(preferences::analyticsEnabled))
        {
            if (!settings.Read(preferences::analyticsEnabled))
                return ConsentOutcome::AlreadyDeclined;
            Analytics::instance();
            return ConsentOutcome::AlreadyEnabled;
        }
    }
    // An empty function counts as a refusal instead of being called, which would throw.
    bool const accepted = ask && ask(parent);
    // Waiting reports are deleted before the refusal is stored.
    if (!accepted)
        Analytics::instance().PurgeReports();
    Preferences().Write(preferences::analyticsEnabled, accepted);
    return accepted ? ConsentOutcome::Accepted : ConsentOutcome::Declined;
}

// Hands the real dialog to the general overload; closing it by any way other than Accept gives
// false.
ConsentOutcome RequestAnalyticsConsent(QWidget* parent)
{
    return RequestAnalyticsConsent(parent,
                                   [](QWidget* owner)
                                   {
                                       AnalyticsConsentDialog dialog(owner, QLocale().uiLanguages());
                                       return dialog.exec() == QDialog::Accepted;
                                   });
}
