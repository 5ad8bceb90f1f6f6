/*
 * Builds a small form with a name line and a feedback box and joins both into one string on
 * request. The dialog sends nothing itself: the caller reads the text after it was accepted.
 */
#include "ui/preferences/BetaFeedbackDialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

BetaFeedbackDialog::BetaFeedbackDialog(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Your Name")));
    nameField = new QLineEdit;
    layout->addWidget(nameField);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(new QLabel(tr("Feedback")));
    feedbackField = new QTextEdit;
    // Pasted text loses its formatting, in keeping with the plain text that is read out.
    feedbackField->setAcceptRichText(false);
    feedbackField->setAcceptDrops(false);
    feedbackField->setMinimumWidth(400);
    layout->addWidget(feedbackField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Name "Tester" and feedback "Too slow" give "Tester::Too slow"; empty fields still leave the
// "::".
QString BetaFeedbackDialog::FeedbackText() const
{
    return nameField->text() + QStringLiteral("::") + feedbackField->toPlainText();
}
