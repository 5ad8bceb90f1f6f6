#pragma once

// What the tests of the parameter controls share: a widget application on the offscreen platform
// with the preferences redirected into a private folder, a log of what a control reports in the
// order it reports it, and synthesized mouse events that carry their button state.

#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"
#include "ui/controls/ParameterControl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QSpontaneKeyEvent>
#include <QStringList>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace controltest
{

/// Every ValueChanged and AddUndoStep of one control, in order: "int:40", "bool:true",
/// "double:2.5", "undo".
class SignalLog
{
public:
    template <class Control> explicit SignalLog(Control* control)
    {
        QObject::connect(control, &ParameterControl::ValueChanged, &context_,
                         [this](int key, QVariant value)
                         {
                             keys << key;
                             entries << QString("%1:%2").arg(value.typeName(), value.toString());
                         });
        QObject::connect(control, &Control::AddUndoStep, &context_, [this] { entries << "undo"; });
    }

    QString Text() const { return entries.join(' '); }
    int Count(QString const& prefix) const
    {
        int n = 0;
        for (QString const& e : entries)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
    int Undos() const { return Count("undo"); }
    int Values() const { return entries.size() - Undos(); }
    void Clear()
    {
        entries.clear();
        keys.clear();
    }

    QStringList entries;
    QList<int> keys;

private:
    QObject context_;
};

/// A mouse event as the window system delivers it, buttons held included (QTest's moves carry
/// none), sent through the application so that application event filters see it.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint const& pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void ClearPreferences()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace controltest

/// The tests' main: the widget application and the private preferences first.
#define BRUSHFOLD_CONTROL_TEST_MAIN                                                                          \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                             \
        QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));                             \
        QCoreApplication::setApplicationName(QStringLiteral("ControlTests"));                                \
        QSettings::setDefaultFormat(QSettings::IniFormat);                                                   \
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,                                       \
                           testapp::SettingsFolder().path() + "/user");                                      \
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,                                     \
                           testapp::SettingsFolder().path() + "/system");                                    \
        QApplication app(argc, argv);                                                                        \
        ::testing::InitGoogleTest(&argc, argv);                                                              \
        return RUN_ALL_TESTS();                                                                              \
    }

namespace controltest
{

/// A panel that keeps the keys (modifiers alone left out) and wheel turns that reach it.
class RecordingPanel : public QWidget
{
public:
    QList<int> keys;
    int wheels = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        int const key = event->key();
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys << key;
        event->accept();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

/// A vertical wheel turn of one notch over the widget's centre, as the window system delivers it
/// (only such a turn travels on to the parents when the widget ignores it).
inline bool SendWheel(QWidget* widget, int angle = -120)
{
    QPointF const pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // notify, not sendEvent: sending clears the spontaneous mark.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
    return event.isAccepted();
}

inline void SendFocusOut(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &event);
}

} // namespace controltest
