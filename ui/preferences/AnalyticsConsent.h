#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;

/// The question whether the user takes part in the anonymous usage reports: a fixed-size dialog
/// with the disclaimer page of the first preferred language that has one, and only "Accept" and
/// "Decline" to answer (Escape and the close key do nothing). Its texts are translated in the
/// context "FilterWindow".
class AnalyticsConsentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AnalyticsConsentDialog(QWidget* parent, QStringList const& uiLanguages);

    /// The disclaimer page of the first language (a locale name or BCP-47 tag) whose page is
    /// compiled in, its lines joined without line ends; the English page when none has one.
    static QString DisclaimerText(QStringList const& uiLanguages);
    /// A page with its "FAQ" link (address "@FAQ@") pointing at the address of the settings; the
    /// label alone, without a link, when that is not a web page over https.
    static QString WithFaqAddress(QString page);

    QLabel* textLabel = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* declineButton = nullptr;

protected:
    /// Escape and the close key are swallowed here too, for key presses no shortcut saw.
    void keyPressEvent(QKeyEvent* event) override;
};

/// What the window's consent request found or decided.
enum class ConsentOutcome
{
    /// "AnalyticsEnabled" was already true: the machine description may be sent.
    AlreadyEnabled,
    /// It was already false: nothing happens.
    AlreadyDeclined,
    /// The user was asked and accepted ("AnalyticsEnabled" stored true).
    Accepted,
    /// The user was asked and declined: the waiting reports are deleted, false stored.
    Declined,
};

/// The window's usage-report consent request: asks only while "AnalyticsEnabled" (group
/// "FilterDialog") is absent. The dialog runs modally with the window as parent; ask replaces
/// the dialog (tests answer without one) and returns true for Accept.
ConsentOutcome RequestAnalyticsConsent(QWidget* parent);
ConsentOutcome RequestAnalyticsConsent(QWidget* parent, std::function<bool(QWidget*)> const& ask);
