/*
 * Supplies the default Before-key query and the program's clock, which pairs a steady time source
 * with Qt's single-shot timers.
 */
#include "ui/mask/MaskToolWindow.h"

#include "app/application/BaseGraphicsApplication.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>

bool MaskToolWindow::BeforeKeyHeld()
{
    return BaseGraphicsApplication::IsBeforeKeyHeld();
}

MaskToolClock::~MaskToolClock() = default;

int64_t SteadyMaskToolClock::NowMs()
{
    // A steady clock ignores changes of the system time, so differences between two readings stay
    // valid; the absolute value has no meaning.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyMaskToolClock::Later(int ms, QObject* context, std::function<void()> call)
{
    QTimer::singleShot(ms, context, std::move(call));
}
