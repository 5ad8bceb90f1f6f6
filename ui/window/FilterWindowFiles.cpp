// Opening, dropping and removing images and the batch buttons: the window's slots and Qt
// handlers hand them to its host images.

#include "ui/window/FilterWindow.h"
#include "ui/window/HostImages.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

// Each slot and drag handler here passes its request to hostImages, which holds the actual image
// handling. The three drag handlers ask the same AcceptsDrop question, while urlsDropped hands its
// list over without asking it.
void FilterWindow::showFileOpen()
{
    hostImages->OpenFiles();
}

void FilterWindow::urlsDropped(QList<QUrl> urlList)
{
    hostImages->Drop(urlList);
}

void FilterWindow::AddImagesInFolder(QStringList& filesToAdd, QString folder)
{
    // Called on the class, not on hostImages, so it works without that object; the result comes
    // back through filesToAdd.
    HostImages::AddImagesInFolder(filesToAdd, folder);
}

void FilterWindow::removeSelected()
{
    hostImages->RemoveSelected();
}

void FilterWindow::MoveNext()
{
    hostImages->MoveNext();
}

void FilterWindow::MovePrevious()
{
    hostImages->MovePrevious();
}

void FilterWindow::SelectAllNone()
{
    hostImages->SelectAllNone();
}

void FilterWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (hostImages->AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void FilterWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends move events after the enter event, so the same test is repeated for each one.
    if (hostImages->AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void FilterWindow::dropEvent(QDropEvent* event)
{
    if (hostImages->AcceptsDrop(event->mimeData()))
        hostImages->Drop(event->mimeData()->urls());
}
