#pragma once

// What the colour tests share: a host of a chosen kind whose ink conversion follows a simple,
// visible rule, installed behind a filter facade, and a way to drive a modal dialog.

#include "render/filter/GeneralFilter.h"
#include "tests/support/FakeHostAdapter.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace colourtest
{

/// RGB to CMYK keeps the channels as ink bytes (255 red is no cyan) with no black ink; CMYK to
/// RGB scales the three by black. Any other pair is left untouched, as a host that cannot
/// convert it does.
class InkHost : public testhost::FakeHostAdapter
{
public:
    explicit InkHost(int kind) : kind_(kind) {}
    int GetHostKind() override { return kind_; }
    void ConvertColor(int fromSpace, unsigned short const in[4], int toSpace, unsigned short out[4]) override
    {
        ++convertCalls;
        if (fromSpace == 0 && toSpace == 2)
        {
            for (int i = 0; i < 3; ++i)
                out[i] = in[i];
            out[3] = 255;
        }
        else if (fromSpace == 2 && toSpace == 0)
        {
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<unsigned short>(in[i] * in[3] / 255);
            out[3] = 255;
        }
        else if (fromSpace == toSpace)
        {
            for (int i = 0; i < 4; ++i)
                out[i] = in[i];
        }
    }

private:
    int kind_;
};

/// A host of that kind behind a facade, for one test.
struct HostedFacade
{
    explicit HostedFacade(int kind) : host(kind), facade(&host, 0) {}
    InkHost host;
    GeneralFilter facade;
};

/// Runs `step` on the next modal widget of type T once it is up (from inside its event loop).
template <class T> void WhenModal(std::function<void(T&)> step)
{
    QTimer::singleShot(0,
                       [step]
                       {
                           auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
                           if (!dialog)
                           {
                               ADD_FAILURE() << "no modal dialog is up";
                               return;
                           }
                           step(*dialog);
                           // A step that failed before closing it must not leave the test waiting.
                           if (dialog->isVisible())
                           {
                               ADD_FAILURE() << "the step left the dialog open";
                               dialog->reject();
                           }
                       });
}

} // namespace colourtest
