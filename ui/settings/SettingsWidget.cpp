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
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);
    connect(search_, &QLineEdit::textChanged, scene_, &SettingsScene::filterTextChanged);
    connect(scene_, &SettingsScene::AddUndoStep, this, &SettingsWidget::AddUndoStep);
    // Scrolling asks for the thumbnails that came into view, once the scrolling rests.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, scene_, &SettingsScene::viewScrolled);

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
    // Shown as the selection, not loaded again: the window already has its parameters.
    QString const key = manager_->FindSettingKey(category, name, user);
    if (key.isEmpty() || !scene_->ThumbnailItem(key))
        scene_->ClearSelection();
    else
        scene_->SelectItem(key);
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
    scene_->SelectNextSetting();
}

void SettingsWidget::SelectPreviousSetting()
{
    scene_->SelectPreviousSetting();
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
        // Also a taller view of the same width: its thumbnails are asked for once it rests.
        scene_->SetViewWidth(view_->viewport()->width());
    }
    return QWidget::eventFilter(watched, event);
}
