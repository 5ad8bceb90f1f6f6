#pragma once

#include <QDialog>
#include <QLabel>

/// A line or picture of the about box: a left click (press and release) emits clicked().
class AboutBoxLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AboutBoxLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

/// The modal about box: a frameless box with the product logo, the product and toolkit
/// versions, the credits, the maker's logo and the legal notice. A left click anywhere closes it;
/// it has no buttons and no title bar (Escape closes it as any dialog).
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent = nullptr);

    /// The credits: the program data's "AboutBox/Credits.txt" when it can be read, else the
    /// built-in ones; Latin-1 up to the first NUL byte.
    static QString CreditsText();

    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* makerLogo = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// A label of the box whose click closes it.
    AboutBoxLabel* MakeLabel(QString const& text);

    bool pressed_ = false;
};
