#include "ui/settings/SettingsWidget.h"

#include "render/settings/SettingsManager.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/SettingsPresetPrompts.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

SettingsWidget::SettingsWidget(QWidget* parent, SettingsManager* manager)
    : QWidget(parent), manager_(manager ? manager : &SettingsManager::Instance()),
      dialogs_(std::make_unique<SettingsDialogs>())
{
    setObjectName(QStringLiteral("SettingsWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    search_ = new LineEditWithButton(this);
    search_->setPlaceholderText(tr("Search"));
    layout->addWidget(search_);
    scene_ = new SettingsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The thumbnails wrap to the view's width; the browser scrolls only up and down.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scene_->SetView(view_);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);
    connect(search_, &QLineEdit::textChanged, scene_, &SettingsScene::SetSearchText);
    connect(scene_, &SettingsScene::settingActivated, this, &SettingsWidget::onSettingActivated);
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(0);
    connect(&loadTimer_, &QTimer::timeout, this, &SettingsWidget::LoadPendingSetting);

    // Scrolling asks for the thumbnails that came into view, once the scrolling pauses.
    scrollTimer_.setSingleShot(true);
    scrollTimer_.setInterval(50);
    connect(&scrollTimer_, &QTimer::timeout, scene_, &SettingsScene::RequestVisibleThumbnails);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, &scrollTimer_,
            qOverload<>(&QTimer::start));

    scene_->SetManager(manager_);
    // The thumbnails find their settings' files in this browser's catalogue.
    ThumbnailFactory::Instance().SetManager(manager_);
    manager_->SetScene(scene_);
    manager_->SetDialogs(dialogs_.get());
}

SettingsWidget::~SettingsWidget()
{
    ThumbnailFactory::Instance().SetManager(nullptr);
    if (manager_->Scene() == scene_)
        manager_->SetScene(nullptr);
    if (manager_->Dialogs() == dialogs_.get())
        manager_->SetDialogs(nullptr);
}

void SettingsWidget::SelectSetting(QString const& category, QString const& name, bool user)
{
    QString const key = manager_->FindSettingKey(category, name, user);
    if (key.isEmpty() || !scene_->SelectKey(key))
        scene_->ClearSelection();
}

void SettingsWidget::ClearSelection()
{
    scene_->ClearSelection();
}

void SettingsWidget::ShowAll()
{
    search_->clear();
    scene_->showAll();
}

void SettingsWidget::RefreshThumbnails()
{
    scene_->RefreshThumbnails();
}

void SettingsWidget::SelectNextSetting()
{
    scene_->SelectNext();
}

void SettingsWidget::SelectPreviousSetting()
{
    scene_->SelectPrevious();
}

void SettingsWidget::SetMaxWidthProvider(MaxWidthProvider provider)
{
    maxWidth_ = std::move(provider);
    if (maxWidth_)
        setMaximumWidth(std::max(0, maxWidth_()));
}

void SettingsWidget::resizeEvent(QResizeEvent* event)
{
    if (maxWidth_)
        setMaximumWidth(std::max(0, maxWidth_()));
    QWidget::resizeEvent(event);
}

bool SettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
    {
        scene_->SetViewWidth(view_->viewport()->width());
        // A taller view shows more thumbnails.
        scrollTimer_.start();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWidget::onSettingActivated(QString key)
{
    pendingKey_ = key;
    loadTimer_.start();
}

void SettingsWidget::LoadPendingSetting()
{
    QString const key = std::exchange(pendingKey_, QString());
    if (!key.isEmpty() && manager_->LoadSettingByKey(key, false) == 0)
        emit AddUndoStep();
}
