#pragma once

#include <QDialog>
#include <QLabel>

class QVBoxLayout;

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
/// versions, the credits, the maker's name and the legal line. A left click anywhere closes it.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent = nullptr);

    /// "Version %1" with the bundle's short version, or the product name when there is none.
    static QString VersionText();

    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* makerLogo = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AboutBoxLabel* AddLine(QVBoxLayout* layout, QString const& text);

    bool pressed_ = false;
};
