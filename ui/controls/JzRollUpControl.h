#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QLayout;
class QToolBar;
class QToolButton;
class QVBoxLayout;

/// A collapsible titled section of the parameter pane. The whole title row (arrow, title and the
/// space after it) toggles the section; the open state is kept in the preferences under
/// "<product>::<title>::visible", so sections of the same title share it, and toggles are counted
/// as interface use under the section's untranslated name.
class JzRollUpControl : public QWidget
{
    Q_OBJECT

public:
    JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                    QWidget* parent = nullptr);
    JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                    QWidget* parent, bool rightAligned);
    JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                    QWidget* parent, bool rightAligned, bool defaultOpen);
    JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                    QWidget* parent, bool rightAligned, bool defaultOpen, QString const& frameName);

    /// The preferences key of the open state for a title.
    static QString OpenStateKey(QString const& title);

    /// The saved state, or the default while none is saved.
    bool LoadOpenState() const;
    void StoreOpenState(bool open);
    bool HasSavedOpenState() const;
    /// Applies to sections never toggled: without a saved state the section shows the default.
    void SetDefaultOpen(bool open);
    /// Shows the state without saving it.
    void SetOpen(bool open);
    bool IsOpenOnScreen() const;

    void AddWidget(QWidget* widget);
    void AddWidgetCentered(QWidget* widget);
    void AddLayout(QLayout* layout);
    void AddSpacing(int spacing);
    QVBoxLayout* ContentLayout() const { return contentLayout_; }
    void GrowContentMargins(int n);
    void AddToolBarWidget(QWidget* widget);
    void AddToolBarAction(QAction* action);

    void SetIndicatorPixmap(QPixmap const& pixmap);
    void ShowIndicator(bool show);
    void SetIndicatorToolTip(QString const& tooltip);
    /// Grey title (true) or back to the style saved by the last grey call (false).
    void SetTitleStyle(bool grey);

    QToolButton* ArrowButton() const { return arrowButton_; }
    QToolButton* TitleButton() const { return titleButton_; }
    QToolButton* FillerButton() const { return fillerButton_; }
    QFrame* ContentFrame() const { return contentFrame_; }
    QFrame* SeparatorLine() const { return separatorLine_; }
    QToolBar* ToolBar() const { return toolBar_; }

public slots:
    void ShowHideChildren();

signals:
    void VisibilityToggled(bool visible, JzRollUpControl* control);

private:
    void Build(QString const& title, bool collapsible);

    QString name_;
    int fontSize_;
    QString key_;
    QString frameName_;
    bool rightAligned_;
    bool defaultOpen_ = true;
    QToolButton* arrowButton_ = nullptr;
    QIcon openIcon_;
    QIcon closedIcon_;
    QToolButton* titleButton_ = nullptr;
    QToolButton* fillerButton_ = nullptr;
    QLabel* indicatorLabel_ = nullptr;
    QPixmap indicatorPixmap_;
    QToolBar* toolBar_ = nullptr;
    QFrame* contentFrame_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QFrame* separatorLine_ = nullptr;
    QString savedTitleStyle_;
    bool titleGrey_ = false;
};

/// A content frame named `name` whose inner widget ("<name>Widget", margins 3) takes `layout`;
/// also used by the product window for its framed boxes.
QFrame* MakeRollUpFrame(QString const& name, QLayout* layout);
