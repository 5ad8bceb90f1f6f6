/*
 * Builds a titled section whose content frame is shown or hidden by a click on its title row.
 * Every constructor ends in Build, which creates the widgets and then shows the state read from
 * the preferences. A click runs ShowHideChildren, which flips that saved state, shows it, stores
 * it, counts it and signals it. SetOpen is the single place that changes what is on screen, and it
 * saves nothing. A section that is not collapsible has neither arrow nor separator line, and its
 * content stays shown.
 */
#include "ui/controls/JzRollUpControl.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

char const kRollUpButtonStyle[] = "QToolButton#RollUpButton { border:none; background:transparent; }";

// The section arrows are drawn rather than shipped as images: a small filled triangle pointing
// down (open), right (closed) or left (closed, right-aligned), grey when idle and darker under
// the cursor, at the screen's pixel density.
QPixmap ArrowPixmap(Qt::ArrowType direction, QColor const& color)
{
    int const side = 12;
    float const ratio = ApplicationDevicePixelRatio();
    // Twelve logical pixels: at a ratio of 1.5 the pixmap is 18 pixels wide. The ratio is set
    // before the painter opens, so the coordinates below still run from 0 to 12.
    QPixmap pixmap(qRound(side * ratio), qRound(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    QPainterPath triangle;
    switch (direction)
    {
    case Qt::DownArrow:
        triangle.moveTo(2, 4);
        triangle.lineTo(10, 4);
        triangle.lineTo(6, 9);
        break;
    case Qt::LeftArrow:
        triangle.moveTo(8, 2);
        triangle.lineTo(8, 10);
        triangle.lineTo(3, 6);
        break;
    default:
        triangle.moveTo(4, 2);
        triangle.lineTo(4, 10);
        triangle.lineTo(9, 6);
        break;
    }
    triangle.closeSubpath();
    painter.drawPath(triangle);
    return pixmap;
}

QIcon ArrowIcon(Qt::ArrowType direction)
{
    QIcon icon;
    icon.addPixmap(ArrowPixmap(direction, QColor(0x80, 0x80, 0x80)), QIcon::Normal);
    icon.addPixmap(ArrowPixmap(direction, QColor(0x30, 0x30, 0x30)), QIcon::Active);
    return icon;
}

QString GreyTitleStyle(int fontSize)
{
    // The second rule matches only widgets inside the button, so they stay black while the title
    // itself turns grey.
    return FontSizeStyleSheet("QToolButton", fontSize,
                              " color: gray; border:none; background: transparent ") +
           "QToolButton QWidget { color: black;}";
}

} // namespace

// The frame is returned without a parent, so the caller must place it. The inner widget takes
// ownership of the layout, whose own margins are overwritten with 0; Build keeps its pointer to
// that layout and adds content through it later.
QFrame* MakeRollUpFrame(QString const& name, QLayout* layout)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    inner->setObjectName(name + "Widget");
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    inner->setContentsMargins(3, 3, 3, 3);
    frameLayout->addWidget(inner);
    inner->setLayout(layout);
    return frame;
}

JzRollUpControl::JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                                 QWidget* parent)
    : JzRollUpControl(title, name, fontSize, collapsible, parent, false, true, QStringLiteral("RollUpFrame"))
{
}

JzRollUpControl::JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                                 QWidget* parent, bool rightAligned)
    : JzRollUpControl(title, name, fontSize, collapsible, parent, rightAligned, true,
                      QStringLiteral("RollUpFrame"))
{
}

JzRollUpControl::JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                                 QWidget* parent, bool rightAligned, bool defaultOpen)
    : JzRollUpControl(title, name, fontSize, collapsible, parent, rightAligned, defaultOpen,
                      QStringLiteral("RollUpFrame"))
{
}

// The other constructors fill in the missing arguments and end here. Build reads the font size,
// key, frame name and alignment from the members, so they must be set before it runs.
JzRollUpControl::JzRollUpControl(QString const& title, QString const& name, int fontSize, bool collapsible,
                                 QWidget* parent, bool rightAligned, bool defaultOpen,
                                 QString const& frameName)
    : QWidget(parent), name_(name), fontSize_(fontSize), key_(OpenStateKey(title)), frameName_(frameName),
      rightAligned_(rightAligned), defaultOpen_(defaultOpen)
{
    // The default is known before the first state is shown, so the state recorded at building
    // is the one on screen.
    Build(title, collapsible);
}

// The shown title is part of the key: a section titled "Light" is stored under the product name
// followed by "::Light::visible". A reworded or translated title therefore finds no state saved
// under the old one and starts from the default.
QString JzRollUpControl::OpenStateKey(QString const& title)
{
    return GetProductName() + "::" + title + "::" + "visible";
}

void JzRollUpControl::Build(QString const& title, bool collapsible)
{
    openIcon_ = ArrowIcon(Qt::DownArrow);
    closedIcon_ = ArrowIcon(rightAligned_ ? Qt::LeftArrow : Qt::RightArrow);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContentsMargins(0, 0, 0, 0);

    contentLayout_ = new QVBoxLayout;
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentFrame_ = MakeRollUpFrame(frameName_, contentLayout_);

    auto* sectionLayout = new QVBoxLayout(this);
    sectionLayout->setContentsMargins(3, 0, 3, 0);
    sectionLayout->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(2, 0, 2, 0);
    if (rightAligned_)
    {
        // The widgets are added in the same order either way; reversing the direction puts the
        // arrow at the right edge with the title to its left.
        titleRow->setDirection(QBoxLayout::RightToLeft);
        titleRow->setAlignment(Qt::AlignRight);
    }

    toolBar_ = new QToolBar(QStringLiteral("RollUpToolBar"));
    toolBar_->setContentsMargins(0, 0, 0, 0);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setStyleSheet("QToolBar {spacing: 1px; border: 0px }");

    fillerButton_ = new QToolButton(this);
    fillerButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    fillerButton_->setObjectName("RollUpButton");
    fillerButton_->setMinimumWidth(1);
    fillerButton_->setStyleSheet(kRollUpButtonStyle);

    // The arrow and the separator line are created together or not at all. SetOpen tests only the
    // arrow before it uses both, and the accessors return null for both when the section is not
    // collapsible.
    if (collapsible)
    {
        connect(fillerButton_, &QToolButton::clicked, this, &JzRollUpControl::ShowHideChildren);
        arrowButton_ = new QToolButton;
        arrowButton_->setObjectName("RollUpButton");
        arrowButton_->setContentsMargins(0, 3, 0, 0);
        arrowButton_->setAutoRaise(true);
        arrowButton_->setStyleSheet(kRollUpButtonStyle);
        connect(arrowButton_, &QToolButton::clicked, this, &JzRollUpControl::ShowHideChildren);
        titleRow->addWidget(arrowButton_, 0, Qt::AlignLeft);

        separatorLine_ = new QFrame;
        separatorLine_->setFrameShape(QFrame::HLine);
        separatorLine_->setFrameShadow(QFrame::Sunken);
        separatorLine_->setObjectName(frameName_);
        separatorLine_->setContentsMargins(0, 0, 0, 0);
    }

    titleButton_ = new QToolButton;
    titleButton_->setText(title);
    titleButton_->setObjectName("RollUpButton");
    titleButton_->setStyleSheet(FontSizeStyleSheet("*", fontSize_, "border:none; background:transparent;"));
    titleButton_->setContentsMargins(0, 0, 0, 0);
    if (collapsible)
        connect(titleButton_, &QToolButton::clicked, this, &JzRollUpControl::ShowHideChildren);

    indicatorLabel_ = new QLabel;
    indicatorLabel_->setMaximumWidth(1);

    titleRow->addWidget(titleButton_, 0, rightAligned_ ? Qt::AlignRight : Qt::AlignLeft);
    titleRow->addWidget(indicatorLabel_);
    // The only stretch in the row: the filler takes the width left between title and tool bar,
    // which makes that empty space clickable too.
    titleRow->addWidget(fillerButton_, 1);
    titleRow->addWidget(toolBar_, 0, Qt::AlignRight);

    // The row's widgets made without a parent get the section as their parent here.
    sectionLayout->addLayout(titleRow);
    sectionLayout->addWidget(contentFrame_);
    if (separatorLine_)
        sectionLayout->addWidget(separatorLine_);

    // Must come last, since SetOpen needs the frame, arrow and line. The state is shown but not
    // saved, so SetDefaultOpen can still change a section that was never toggled.
    bool const open = LoadOpenState();
    SetOpen(open);
    UIStateValues()[QString("%1 RollUp state").arg(name_)] = open ? "On" : "Off";
}

// Read anew on each call, not cached, so a toggle in another section with the same title counts
// here at the next call.
bool JzRollUpControl::LoadOpenState() const
{
    return Preferences().Value(preferences::Group::FilterDialog, key_, defaultOpen_).toBool();
}

void JzRollUpControl::StoreOpenState(bool open)
{
    Preferences().SetValue(preferences::Group::FilterDialog, key_, open);
}

bool JzRollUpControl::HasSavedOpenState() const
{
    return Preferences().Contains(preferences::Group::FilterDialog, key_);
}

void JzRollUpControl::SetDefaultOpen(bool open)
{
    defaultOpen_ = open;
    if (!HasSavedOpenState())
        SetOpen(open);
}

void JzRollUpControl::SetOpen(bool open)
{
    if (!arrowButton_)
    {
        contentFrame_->show();
        return;
    }
    // The line is the counterpart of the content: it shows only while the section is closed.
    contentFrame_->setVisible(open);
    separatorLine_->setVisible(!open);
    arrowButton_->setIcon(open ? openIcon_ : closedIcon_);
}

bool JzRollUpControl::IsOpenOnScreen() const
{
    // Unlike isVisible, isHidden does not depend on the ancestors, so an open section counts as
    // open even before its window is shown.
    return !contentFrame_->isHidden();
}

void JzRollUpControl::ShowHideChildren()
{
    // From the saved state, not from the screen: a section closed for the moment with SetOpen
    // still toggles from what the user chose last.
    bool const was = LoadOpenState();
    bool const now = !was;
    SetOpen(now);
    StoreOpenState(now);
    // The count names what the click did: a section named "Tone" that was open adds one to "Tone
    // RollUp hidden". The signal comes last, so its receivers already find the new state shown and
    // stored.
    UIUsageCounts()[QString("%1 RollUp %2").arg(name_, was ? "hidden" : "shown")] += 1;
    emit VisibilityToggled(now, this);
}

// Adding content shows the saved state again, so a state set only through SetOpen ends here.
void JzRollUpControl::AddWidget(QWidget* widget)
{
    contentLayout_->addWidget(widget);
    SetOpen(LoadOpenState());
}

void JzRollUpControl::AddWidgetCentered(QWidget* widget)
{
    contentLayout_->addWidget(widget, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    SetOpen(LoadOpenState());
}

void JzRollUpControl::AddLayout(QLayout* layout)
{
    // Also removes the side margins of 3 that Build gave the whole section, title row included,
    // and they stay removed for later additions.
    this->layout()->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->addLayout(layout);
    SetOpen(LoadOpenState());
}

void JzRollUpControl::AddSpacing(int spacing)
{
    contentLayout_->addSpacing(spacing);
}

// Adds to the present margins, so calls accumulate: from 0, two calls with 2 leave 4 on each side,
// outside the inner widget's own 3.
void JzRollUpControl::GrowContentMargins(int n)
{
    QMargins const margins = contentFrame_->contentsMargins();
    contentFrame_->setContentsMargins(margins + QMargins(n, n, n, n));
}

void JzRollUpControl::AddToolBarWidget(QWidget* widget)
{
    toolBar_->addWidget(widget);
}

void JzRollUpControl::AddToolBarAction(QAction* action)
{
    toolBar_->addAction(action);
    QSize const actual = action->icon().actualSize(QSize(100, 100), QIcon::Normal, QIcon::Off);
    // Grows each dimension to the larger of the two: a 24 by 20 icon raises the initial 16 by 16
    // to 24 by 20, and a smaller icon added later changes nothing.
    toolBar_->setIconSize(toolBar_->iconSize().expandedTo(actual));
}

// Shows the pixmap at once and keeps a copy, so that ShowIndicator can clear the label and fill it
// again. Until this call the label is at most 1 wide and takes hardly any room in the row.
void JzRollUpControl::SetIndicatorPixmap(QPixmap const& pixmap)
{
    indicatorPixmap_ = pixmap;
    indicatorLabel_->setMaximumWidth(50);
    indicatorLabel_->setPixmap(indicatorPixmap_);
}

void JzRollUpControl::ShowIndicator(bool show)
{
    indicatorLabel_->setPixmap(show ? indicatorPixmap_ : QPixmap());
}

void JzRollUpControl::SetIndicatorToolTip(QString const& tooltip)
{
    indicatorLabel_->setToolTip(tooltip);
}

void JzRollUpControl::SetTitleStyle(bool grey)
{
    if (grey)
    {
        // Saved only from a title that is not grey yet: a second grey call must not make the
        // grey style the one to return to, or the title would stay grey for good.
        if (!titleGrey_)
            savedTitleStyle_ = titleButton_->styleSheet();
        titleGrey_ = true;
        // Taken before the style sheet changes, which can alter the button's font, and set again
        // afterwards.
        QFont const font = titleButton_->font();
        titleButton_->setStyleSheet(GreyTitleStyle(fontSize_));
        titleButton_->setFont(font);
    }
    else
    {
        // Null until the first grey call, so asking for the normal style before that leaves the
        // title as it is.
        if (!savedTitleStyle_.isNull())
            titleButton_->setStyleSheet(savedTitleStyle_);
        // Lets the next grey call save the style afresh, including one set on the title in the
        // meantime.
        titleGrey_ = false;
    }
}
