/*
 * Tests the stopwatch, console output, assertion handling, platform strings, string tables, alerts
 * and Qt conversions. Time and alerts are steered through process-wide hooks: a fake clock that
 * the test moves by hand, and a presenter that records each request and returns a chosen button.
 * Console text is checked by capturing stderr. Because hooks and handlers outlive a single test,
 * whoever installs one must take it out again before the objects it refers to are gone.
 */
#include "imaging/diagnostics/Console.h"
#include "imaging/diagnostics/DebugUtil.h"
#include "imaging/diagnostics/Stopwatch.h"
#include "imaging/qt/QtConversions.h"
#include "imaging/text/PlatformStrings.h"
#include "platform/alert/NativeAlert.h"
#include "platform/clock/MicrosecondClock.h"
#include "platform/resources/StringTables.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Current time in microseconds as the stopwatch sees it. It stands outside the fixture because
// FakeClock is installed as a plain function and has no object to read it from.
std::uint64_t g_now = 0;
std::uint64_t FakeClock()
{
    return g_now;
}

class StopwatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Gives each test the same starting time, whatever earlier tests have added.
        g_now = 1000000;
        platform::SetMicrosecondSource(&FakeClock);
    }
    void TearDown() override { platform::SetMicrosecondSource(nullptr); }
};

TEST_F(StopwatchTest, AccumulatesStoppedIntervalsAndRestartsWhenRunning)
{
    Stopwatch watch;
    watch.Start();
    g_now += 1500;
    watch.Stop();
    watch.Start();
    g_now += 2600;
    watch.Stop();
    // 1500 + 2600 = 4100 microseconds, shown as 4 ms. Cutting each interval to milliseconds before
    // adding would give 1 + 2 = 3, so the sum has to be kept in microseconds.
    EXPECT_EQ(watch.ElapsedMilliseconds(), 4);

    // A second Stop adds nothing.
    g_now += 5000;
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 4);

    // Starting a running stopwatch discards what it had.
    watch.Start();
    g_now += 3000;
    watch.Start();
    // Only time since the second Start counts: 999 microseconds are still 0 ms, and one more makes
    // 1 ms.
    g_now += 999;
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
    g_now += 1;
    EXPECT_EQ(watch.ElapsedMilliseconds(), 1);

    watch.Reset();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
    // No Start follows the Reset, so the 2 ms show that a running stopwatch goes on running from
    // zero.
    g_now += 2000;
    EXPECT_EQ(watch.ElapsedMilliseconds(), 2);
}

TEST_F(StopwatchTest, PrintElapsedWritesOneLine)
{
    Stopwatch watch;
    watch.Start();
    g_now += 12700;
    testing::internal::CaptureStderr();
    // Prints while the watch is running, and 12700 microseconds are cut to 12 ms, not rounded to
    // 13. The debug variant must add nothing to stderr here.
    watch.PrintElapsed("Mask");
    watch.DebugPrintElapsed(QStringLiteral("Hidden"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "12 ms - Mask\n");
}

TEST(ConsoleTest, EveryFormWritesOneLine)
{
    testing::internal::CaptureStderr();
    Jz_WriteToConsole("plain");
    Jz_WriteToConsole(std::string("standard"));
    Jz_WriteToConsole(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"));
    // A null pointer counts as empty text and still ends its line, which accounts for the second
    // newline at the end of the expected output.
    Jz_WriteToConsole(static_cast<const char*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\nstandard\nGr\xC3\xBC\xC3\x9F\n\n");
}

struct AlertRecorder
{
    std::vector<platform::AlertRequest> seen;
    // Index of the button the presenter reports as pressed: with the buttons Yes and No, 0 keeps
    // assertions coming and 1 stops them.
    int answer = 0;
};

// Routes alerts into recorder and starts with assertions enabled, since a No given in one test
// would otherwise silence the next. TearDown removes the presenter, which holds this fixture's
// pointer, and puts BasicAssert back in place of handlers that refer to a test's local variables.
class BasicAssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        diagnostics_testing::ResetBasicAssertSuppression();
        platform::SetAlertPresenter(
            [this](const platform::AlertRequest& r)
            {
                recorder.seen.push_back(r);
                return recorder.answer;
            });
    }
    void TearDown() override
    {
        platform::SetAlertPresenter(nullptr);
        diagnostics_testing::ResetBasicAssertSuppression();
        DebugUtil::Instance().setAssertHandler(&BasicAssert);
    }
    AlertRecorder recorder;
};

TEST_F(BasicAssertTest, ShowsTheNativeTextsAndStopsAfterNo)
{
    DebugUtil::Instance().assertFailed("render.cpp", 42, "Run", nullptr);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const platform::AlertRequest& alert = recorder.seen[0];
    EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
    EXPECT_EQ(alert.header, "Assertion failed. Continue displaying assertions?");
    EXPECT_EQ(alert.message, "Assertion failed on line 42 in file render.cpp (function Run)");
    // No debugger traces the test run, so breaking into one is not offered.
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Yes", "No"}));

    recorder.answer = 1; // No
    DebugUtil::Instance().assertFailed("render.cpp", 43, "Run", nullptr);
    DebugUtil::Instance().assertFailed("render.cpp", 44, "Run", nullptr);
    EXPECT_EQ(recorder.seen.size(), 2u);
}

TEST_F(BasicAssertTest, ReplacedHandlerReceivesTheArgumentsAndEmptyHandlerThrows)
{
    std::string file;
    unsigned int line = 0;
    int value = 7;
    int* received = nullptr;
    DebugUtil::Instance().setAssertHandler(
        [&](const char* f, unsigned int l, const char*, int* r)
        {
            file = f;
            line = l;
            received = r;
        });
    DebugUtil::Instance().assertFailed("a.cpp", 9, "F", &value);
    EXPECT_EQ(file, "a.cpp");
    EXPECT_EQ(line, 9u);
    EXPECT_EQ(received, &value);
    EXPECT_TRUE(recorder.seen.empty());

    // An empty handler is not skipped: calling an empty std::function throws
    // std::bad_function_call.
    DebugUtil::Instance().setAssertHandler(AssertHandler());
    EXPECT_THROW(DebugUtil::Instance().assertFailed("a.cpp", 9, "F", nullptr), std::bad_function_call);
}

TEST(DebuggerTest, NoDebuggerIsSeenUnderTheTestRunner)
{
    // The suite is never run under a tracer in CI; the debugger choice must then stay hidden.
    EXPECT_FALSE(DebuggerAttached());
    InvokeDebugger(); // must be harmless without a debugger
}

TEST(PlatformStringTest, RoundTripsOutsideTheBasicPlane)
{
    const std::string narrow = u8"Pinsel \u00e9 \u4e2d \U0001F58C";
    PlatformStringRef s = SysNarrowToCFStringRef(narrow);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysCFStringRefToNarrow(s), narrow);
    const std::wstring wide = SysCFStringRefToWide(s);
    EXPECT_EQ(wide, std::wstring(L"Pinsel \u00e9 \u4e2d \U0001F58C"));
    // Twelve characters, one wchar_t each where that type has 32 bits. The QString below counts
    // UTF-16 units, and the brush takes two of them, hence 13.
    EXPECT_EQ(wide.size(), 12u);

    const QString q = CFStringToQString(s);
    EXPECT_EQ(q, QString::fromUtf8(narrow.c_str()));
    EXPECT_EQ(q.size(), 13); // the brush needs a surrogate pair
    platform::Release(s);

    PlatformStringRef fromWide = SysWideToCFStringRef(wide);
    EXPECT_EQ(SysCFStringRefToNarrow(fromWide), narrow);
    platform::Release(fromWide);

    PlatformStringRef fromQt = QStringToCFString(q);
    EXPECT_EQ(SysCFStringRefToNarrow(fromQt), narrow);
    platform::Release(fromQt);
}

TEST(PlatformStringTest, EmptyAndNullInputs)
{
    // Empty input yields the shared constant itself, so pointers are compared. As releasing it has
    // no effect, callers can release a result without checking for this case.
    EXPECT_EQ(SysNarrowToCFStringRef(""), platform::EmptyString());
    EXPECT_EQ(SysWideToCFStringRef(L""), platform::EmptyString());
    platform::Release(platform::EmptyString()); // no effect on the shared constant
    EXPECT_EQ(platform::Length(platform::EmptyString()), 0u);
    EXPECT_EQ(SysCFStringRefToNarrow(nullptr), "");
    EXPECT_EQ(SysCFStringRefToWide(platform::EmptyString()), L"");
    EXPECT_TRUE(CFStringToQString(nullptr).isNull());
    EXPECT_TRUE(CFStringToQString(platform::EmptyString()).isNull());
    // Malformed UTF-8 does not become a string.
    EXPECT_EQ(SysNarrowToCFStringRef(std::string("\xC3", 1)), nullptr);
    // C0 AF is an overlong form of the slash, which UTF-8 forbids although its bits could be
    // decoded.
    EXPECT_EQ(SysNarrowToCFStringRef(std::string("\xC0\xAF", 2)), nullptr);
}

TEST(PlatformStringTest, ConversionStopsAtTheFirstUnrepresentableCharacter)
{
    PlatformStringRef s = SysNarrowToCFStringRef(u8"ab\u00e9cd");
    // The accent has no ASCII form, so the result ends before it and the representable "cd" after
    // it is dropped too.
    EXPECT_EQ(CFStringToSTLStringWithEncodingT<std::string>(s, platform::TextEncoding::Ascii), "ab");
    // The literal is split because a hex escape takes in every hex digit that follows, and c and d
    // would count as such.
    EXPECT_EQ(CFStringToSTLStringWithEncodingT<std::string>(s, platform::TextEncoding::Latin1), "ab\xE9"
                                                                                                "cd");
    platform::Release(s);
    PlatformStringRef accentFirst = SysNarrowToCFStringRef(u8"\u00e9");
    EXPECT_EQ(CFStringToSTLStringWithEncodingT<std::string>(accentFirst, platform::TextEncoding::Ascii), "");
    platform::Release(accentFirst);
}

TEST(StringResourceTest, LooksUpTablesByBundleAndKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile table(dir.path() + "/Localizable.strings");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The file holds a backslash and an n, which the lookup turns into a line break. It must be
    // closed before the lookups so that the buffered text has reached the disk.
    table.write("# interface texts\nstring_12=Render\\nnow\nstring_13=Gr\xC3\xBC\xC3\x9F"
                "e\n");
    table.close();
    platform::RegisterBundle("com.example.brushfold.test", dir.path().toStdString());

    EXPECT_EQ(GetStringResource(12, "com.example.brushfold.test"), "Render\nnow");
    EXPECT_EQ(GetStringResource(13, "com.example.brushfold.test"), "Gr\xC3\xBC\xC3\x9F"
                                                                   "e");
    // A key missing from a known bundle and a bundle that cannot be found give different texts; a
    // null bundle name counts as the latter.
    EXPECT_EQ(GetStringResource(14, "com.example.brushfold.test"), "can't find");
    EXPECT_EQ(GetStringResource(12, "com.example.nobody"), "string not found");
    EXPECT_EQ(GetStringResource(12, nullptr), "string not found");
}

TEST(DisplayAlertTest, ShowsAStopAlertWithTheDefaultButton)
{
    std::vector<platform::AlertRequest> seen;
    platform::SetAlertPresenter(
        [&](const platform::AlertRequest& r)
        {
            seen.push_back(r);
            return 0;
        });
    DisplayAlert("Error", "A general error occurred.", 0);
    // The presenter refers to the local vector, so it must go before the test ends; its absence
    // also sets up the console check below.
    platform::SetAlertPresenter(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].style, platform::AlertStyle::Stop);
    EXPECT_EQ(seen[0].header, "Error");
    EXPECT_EQ(seen[0].message, "A general error occurred.");
    EXPECT_TRUE(seen[0].buttons.empty());

    // Without a presenter the alert reaches the console.
    testing::internal::CaptureStderr();
    DisplayAlert("Error", "Out of memory.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Out of memory.\n");
}

TEST(QtConversionTest, RectanglesCopyStoredCornersUnchanged)
{
    const QRect q(0, 0, 100, 100);
    // QRect stores its last column, so 100 columns from 0 end at 99, and that corner is copied as
    // it is. Code that treats x1 as exclusive would therefore cover 99 columns of this result.
    const IntRect r = QRectToIntRect(q);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 99);
    EXPECT_EQ(r.y1, 99);
    EXPECT_EQ(IntRectToQRect(r), q);

    IntRect placed;
    placed.Set(-5, 7, 20, 30);
    const QRect back = IntRectToQRect(placed);
    EXPECT_EQ(back.left(), -5);
    EXPECT_EQ(back.top(), 7);
    EXPECT_EQ(back.right(), 20);
    EXPECT_EQ(back.bottom(), 30);
    EXPECT_TRUE(QRectToIntRect(back) == placed);
}

TEST(QtConversionTest, Points)
{
    EXPECT_EQ(Vector2ToQPoint(Vector2<int>(3, -4)), QPoint(3, -4));
    EXPECT_EQ(QPointToVector2(QPoint(-1, 8)), Vector2<int>(-1, 8));
    EXPECT_EQ(Vector2ToQPointF(Vector2<double>(0.25, 1.5)), QPointF(0.25, 1.5));
    // The float is widened as it is: double(0.1f) is not the double 0.1.
    EXPECT_EQ(Vector2ToQPointF(Vector2<float>(0.1f, 2.0f)), QPointF(double(0.1f), 2.0));
    EXPECT_EQ(QPointFToVector2(QPointF(1.25, -3.5)), Vector2<double>(1.25, -3.5));
}

} // namespace
