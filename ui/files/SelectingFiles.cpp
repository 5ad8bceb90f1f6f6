/*
 * Stacks two radio buttons labelled with the picture counts and reports a change of either as
 * SelectionToggled, which carries no state: listeners read the buttons themselves.
 */
#include "ui/files/SelectingFiles.h"

#include <QRadioButton>
#include <QVBoxLayout>

SelectingFiles::SelectingFiles(int selectedCount, int allCount, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Neither button is checked here; the owner must set the first choice, even when the widget
    // hides itself.
    selectedImagesRadio =
        new QRadioButton(tr("%1 selected out of %2 pictures").arg(selectedCount).arg(allCount));
    allImagesRadio = new QRadioButton(tr("All %1 pictures").arg(allCount));
    // The two are the only radio buttons of this widget, so Qt's auto-exclusivity pairs them.
    for (QRadioButton* button : {selectedImagesRadio, allImagesRadio})
    {
        button->setStyleSheet(QStringLiteral("margin-left: 2px;"));
        layout->addWidget(button);
        connect(button, &QRadioButton::toggled, this, &SelectingFiles::toggled);
    }
    if (selectedCount == allCount)
        hide();
}

void SelectingFiles::toggled(bool /*state*/)
{
    emit SelectionToggled();
}
