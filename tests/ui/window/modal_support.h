#pragma once

// Answering a modal dialog from inside its own event loop.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace flowtest
{

/// Runs `start`, which opens a modal dialog, while `answer` is handed the active modal dialog of
/// type D every 10 ms until `start` returns. A dialog still open after a minute is rejected, so a
/// test that fails to close it ends instead of hanging.
template <typename D>
void AnswerModal(std::function<void()> const& start, std::function<void(D&)> const& answer)
{
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
                         if (!dialog)
                             return;
                         if (waited.elapsed() > 60000)
                             return dialog->reject();
                         answer(*dialog);
                     });
    poll.start();
    start();
}

} // namespace flowtest
