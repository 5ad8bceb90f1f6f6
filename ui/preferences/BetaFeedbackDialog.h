#pragma once

#include <QDialog>

class QLineEdit;
class QTextEdit;

/// Where a tester types a name and free feedback; the window logs the text as a usage fact when
/// the dialog is accepted.
class BetaFeedbackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BetaFeedbackDialog(QWidget* parent = nullptr);

    /// The name, "::" and the feedback as plain text, neither trimmed nor escaped.
    QString FeedbackText() const;

    QLineEdit* nameField = nullptr;
    QTextEdit* feedbackField = nullptr;
};
