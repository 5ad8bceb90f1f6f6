#pragma once

#include <QWidget>

class QRadioButton;

/// The save dialog's switch between the batch list's selected images and all images. It hides
/// itself when the selection already is every image, as there is nothing to choose then.
class SelectingFiles : public QWidget
{
    Q_OBJECT

public:
    SelectingFiles(int selectedCount, int allCount, QWidget* parent = nullptr);

    QRadioButton* selectedImagesRadio = nullptr;
    QRadioButton* allImagesRadio = nullptr;

signals:
    /// Emitted by each button that changes state: once for the button that goes off and once
    /// for the one that comes on.
    void SelectionToggled();

public slots:
    void toggled(bool state);
};
