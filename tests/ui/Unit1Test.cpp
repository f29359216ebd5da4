// The main window on every window system (Qt's offscreen platform here, Win32 under Wine):
// runs driven by posted clicks and keys, the readout as the window shows it, the stop paths,
// the timer's start, closing mid-run, and the mended faults (ticks with nothing to show, a
// click while a stop is pending, a message box inside a compute step, an exception out of a
// run).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "stream/Run.h"
#include "tests/support/Bits.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WindowFixture.h"
#include "ui/Unit1.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/Random.h"

using testsupport::AtDispatch;
using testsupport::Bounds;
using testsupport::Later;
using testsupport::PostClick;
using testsupport::ShownText;
using testsupport::TextColourShown;

namespace {
const AnsiString kBlank(25, ' ');

// Holds each pass of the form's run for at least `us` microseconds, so a run lasts long enough
// for the timer's ticks however fast the arithmetic gets.
void Pace(TForm1* form, int us) {
    Later(0, [form, us] {
        if (!form->Running()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        Pace(form, us);
    });
}

// The readout with the decimal comma of a Russian desktop.
class MainWindow : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        vcl::DecimalSeparator = ',';
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        vcl::DecimalSeparator = '.';
        // No temporary left in the pool (the sanitizer build checks every other block).
        for (const DMatrix& slot : WorkPool) EXPECT_EQ(slot.Row, nullptr);
    }

    // Clicks the button and returns when the run it starts has ended.
    void Run() {
        PostClick(form->Button1);
        Application->ProcessMessages();
        ASSERT_FALSE(form->Running());
    }

    void ExpectStopped() { EXPECT_TRUE(Stopped()); }
};
}  // namespace

TEST_F(MainWindow, StartsAsDesigned) {
    EXPECT_EQ(form->Name, "Form1");
    EXPECT_EQ(ShownText(form.get()), "Form1");
    EXPECT_EQ(ShownText(form->Button1), "ПУСК");
    EXPECT_EQ(ShownText(form->Label1), kBlank);
    EXPECT_EQ(ShownText(form->Label2), kBlank);
    // Left, Top, Width and Height are the window's outer rectangle, its frame included; the
    // client area lies inside it, and the controls are placed in the client area.
    const Bounds outer = testsupport::ShownBounds(form.get());
    EXPECT_EQ(outer, (Bounds{193, 111, 870, 640}));
    const Bounds client = testsupport::ClientArea(form.get());
    EXPECT_GE(client.left, outer.left);
    EXPECT_GE(client.top, outer.top);
    EXPECT_LE(client.left + client.width, outer.left + outer.width);
    EXPECT_LE(client.top + client.height, outer.top + outer.height);
    EXPECT_GT(client.width, 800);
    EXPECT_GT(client.height, 560);
    EXPECT_EQ(testsupport::ShownBounds(form->Button1), (Bounds{168, 128, 75, 25}));
    EXPECT_EQ(form->Label2->Left, 168);
    EXPECT_EQ(form->Label2->Top, 304);
    EXPECT_EQ(testsupport::ShownBounds(form->Label2).left, 168);
    EXPECT_EQ(testsupport::ShownBounds(form->Label2).top, 304);
    for (TLabel* label : {form->Label1, form->Label2}) {
        const testsupport::ShownFont font = testsupport::FontShown(label);
        EXPECT_TRUE(font.bold);
        EXPECT_EQ(font.pixelHeight, 13);
        EXPECT_EQ(font.face, testsupport::kFaceShownForMsSansSerif);
    }
    EXPECT_EQ(testsupport::FontShown(form->Button1).pixelHeight, 11);  // the form's font
    EXPECT_FALSE(testsupport::FontShown(form->Button1).bold);
    Application->ProcessMessages();
    EXPECT_EQ(testsupport::FocusedControl(form.get()), form->Button1);
    EXPECT_FALSE(form->Timer1->Enabled);
    EXPECT_EQ(form->Timer1->Interval, 500u);
    EXPECT_EQ(form->X.Row, nullptr);
    EXPECT_EQ(form->X2.Row, nullptr);
    EXPECT_EQ(form->Computing, 1);
    EXPECT_EQ(form->Displaying, 0);
    EXPECT_EQ(form->Idle, 1);
    EXPECT_SAME_BITS(form->DetX2, 0.0L);
}

TEST_F(MainWindow, LabelsGrowWithTheirText) {
    for (const AnsiString& text :
         {AnsiString("X2[0][0] = -1,23456789012346E-4951"),
          AnsiString("det = 0,000123456789012345"), AnsiString("det = 0")}) {
        form->Label1->Caption = text;
        const Bounds shown = testsupport::ShownBounds(form->Label1);
        const testsupport::Extent needed = testsupport::TextExtent(form->Label1);
        EXPECT_EQ(ShownText(form->Label1), text);
        EXPECT_GE(shown.width, needed.width) << text;
        EXPECT_GE(shown.height, needed.height) << text;
        EXPECT_EQ(form->Label1->Width, shown.width);
        EXPECT_EQ(form->Label1->Height, shown.height);
    }
}

// The timer starts with the run's first pass, once that pass has dispatched its messages: not
// before, so no tick can come ahead of the pass that fills nothing yet.
TEST_F(MainWindow, TimerStartsOnlyAfterTheFirstPassHasDispatched) {
    struct Seen {
        int rowCount = -1;
        bool timerOn = true;
    } inFirstDispatch, inSecondDispatch;
    PostClick(form->Button1);
    Later(0, [&] {
        inFirstDispatch = {form->X.RowCount, form->Timer1->Enabled};
        Later(0, [&] {
            inSecondDispatch = {form->X.RowCount, form->Timer1->Enabled};
            PostClick(form->Button1);
        });
    });
    Application->ProcessMessages();
    EXPECT_EQ(inFirstDispatch.rowCount, 1);
    EXPECT_FALSE(inFirstDispatch.timerOn);
    EXPECT_EQ(inSecondDispatch.rowCount, 2);
    EXPECT_TRUE(inSecondDispatch.timerOn);
    ExpectStopped();
}

TEST_F(MainWindow, QuickDoubleClickEndsTheRunAfterOneRow) {
    long double firstValue = 0;
    int rowCountInPass = 0;
    PostClick(form->Button1);
    Later(0, [&] {
        firstValue = form->X.Row[0][0];
        rowCountInPass = form->X.RowCount;
    });
    PostClick(form->Button1);
    Application->ProcessMessages();

    EXPECT_EQ(rowCountInPass, 1);
    EXPECT_EQ(form->X.RowCount, 1);  // rows streamed
    EXPECT_EQ(form->Computing, 1);   // nothing computed
    EXPECT_SAME_BITS(form->DetX2, 0.0L);
    EXPECT_EQ(form->Label1->Caption.get(), kBlank);
    ExpectStopped();
    // (130 + 1) * u, the first draw after the start-up seeding.
    EXPECT_SAME_BITS(firstValue, 131 * stream::kUnit);
    EXPECT_EQ(vcl::FloatToStr(firstValue, '.'), "0.00399792474135563");
}

TEST_F(MainWindow, ClickDuringARunStopsItAfterTheCurrentPass) {
    struct Seen {
        int rowCount = 0;
        AnsiString caption;
        std::int32_t idle = -1;
        bool storageHeld = false;
    } atClick, afterClick;
    AnsiString shown1, shown2, expected1, expected2;
    std::uint32_t during1 = 0, during2 = 0;
    auto look = [&](Seen& seen) {
        seen = {form->X.RowCount, ShownText(form->Button1), form->Idle, form->X.Row != nullptr};
    };
    // Stop from inside the first tick that shows a readout.
    TNotifyEvent readout = form->Timer1->OnTimer;
    bool clicked = false;
    form->Timer1->OnTimer = [&](TObject* sender) {
        readout(sender);
        if (clicked || form->Label1->Caption.get() == kBlank) return;
        clicked = true;
        // The tick came after this pass's compute step and shows its values.
        shown1 = ShownText(form->Label1);
        shown2 = ShownText(form->Label2);
        expected1 = "X2[0][0] = " + vcl::FloatToStr(form->X2.Row[0][0], ',');
        expected2 = "det = " + vcl::FloatToStr(form->DetX2, ',');
        during1 = TextColourShown(form->Label1);
        during2 = TextColourShown(form->Label2);
        look(atClick);
        PostClick(form->Button1);
        Later(0, [&] { look(afterClick); });
    };
    PostClick(form->Button1);
    Pace(form.get(), 150);
    Application->ProcessMessages();
    ASSERT_TRUE(clicked) << "no tick showed a readout";

    EXPECT_EQ(shown1, expected1);
    EXPECT_EQ(shown2, expected2);
    EXPECT_EQ(during1, testsupport::kShownNavy);
    EXPECT_EQ(during2, testsupport::kShownNavy);
    EXPECT_EQ(atClick.caption, "СТОП");
    EXPECT_EQ(atClick.idle, 0);
    // The stop request only sets Idle: same pass, caption unchanged, storage still held.
    EXPECT_GE(afterClick.rowCount, atClick.rowCount);
    EXPECT_EQ(afterClick.caption, "СТОП");
    EXPECT_EQ(afterClick.idle, 1);
    EXPECT_TRUE(afterClick.storageHeld);
    // The click posted in a pass is dispatched in the next one, which is the last.
    EXPECT_EQ(form->X.RowCount, atClick.rowCount + 1);
    EXPECT_EQ(form->X.RowCount, afterClick.rowCount);
    ExpectStopped();
    // The labels keep the last readout.
    EXPECT_EQ(ShownText(form->Label1), expected1);
    EXPECT_EQ(ShownText(form->Label2), expected2);
    EXPECT_TRUE(std::regex_match(shown1, std::regex(R"(X2\[0\]\[0\] = [0-9]{1,2},[0-9]+)")))
        << shown1;
    EXPECT_TRUE(
        std::regex_match(shown2, std::regex(R"(det = -?[0-9]+(,[0-9]+)?(E-?[1-9][0-9]*)?)")))
        << shown2;
}

TEST_F(MainWindow, RunEndsByItselfAtTheRowLimit) {
    Run();
    EXPECT_EQ(form->X.RowCount, 10000);
    ExpectStopped();

    // The last compute step saw rows 9950..9999 of the stream.
    EXPECT_SAME_BITS(form->DetX2, stream::ComputeStepAt(9951).det);
}

TEST_F(MainWindow, ASecondRunContinuesTheRandomSequence) {
    for (int run = 0; run < 2; ++run) {
        PostClick(form->Button1);
        PostClick(form->Button1);
        Application->ProcessMessages();
        ASSERT_EQ(form->X.RowCount, 1);
    }
    long double secondRunFirst = 0;
    PostClick(form->Button1);
    Later(0, [&] { secondRunFirst = form->X.Row[0][0]; });
    PostClick(form->Button1);
    Application->ProcessMessages();
    // Three runs of one row each: the third starts at draw 101.
    vcl::srand(1);
    for (int k = 0; k < 2 * stream::N; ++k) vcl::rand();
    EXPECT_SAME_BITS(secondRunFirst, stream::NextValue());
}

// A tick with nothing to show returns at once and leaves the labels: before the first compute
// step of the first run (Computing is still 1) and before the first compute step of a later run
// (X2 holds no values of that run).
TEST_F(MainWindow, TickBeforeTheRunsFirstComputeStepLeavesTheLabels) {
    AnsiString inFirstRun = "?";
    PostClick(form->Button1);
    Later(0, [&] {
        form->Timer1Timer(form->Timer1);
        inFirstRun = form->Label1->Caption;
        PostClick(form->Button1);
    });
    Application->ProcessMessages();
    EXPECT_EQ(inFirstRun, kBlank);
    EXPECT_EQ(form->Displaying, 0);

    PostClick(form->Button1);
    AtDispatch(60, [&] {
        form->Timer1Timer(form->Timer1);  // a readout of pass 60
        PostClick(form->Button1);
    });
    Application->ProcessMessages();
    ASSERT_EQ(form->X.RowCount, 61);  // the click posted in pass 60 arrives in pass 61
    ASSERT_EQ(form->Computing, 0);
    const AnsiString last1 = form->Label1->Caption, last2 = form->Label2->Caption;
    ASSERT_NE(last1, kBlank);

    AnsiString inLaterRun1, inLaterRun2;
    PostClick(form->Button1);
    Later(0, [&] {
        form->Timer1Timer(form->Timer1);
        inLaterRun1 = form->Label1->Caption;
        inLaterRun2 = form->Label2->Caption;
        PostClick(form->Button1);
    });
    Application->ProcessMessages();
    EXPECT_EQ(inLaterRun1, last1);
    EXPECT_EQ(inLaterRun2, last2);
    EXPECT_EQ(form->Displaying, 0);
}

// A third click while the stopping run is still on the stack (all three dispatched in one
// pass) must not start a run nested in it over X and X2 still held.
TEST_F(MainWindow, ClickWhileAStopIsPendingIsIgnored) {
    int rowCountAfter = 0;
    PostClick(form->Button1);
    Later(0, [&] {
        PostClick(form->Button1);
        PostClick(form->Button1);
        Later(0, [&] { rowCountAfter = form->X.RowCount; });
    });
    Application->ProcessMessages();
    EXPECT_EQ(rowCountAfter, 2);
    EXPECT_EQ(form->X.RowCount, 2);
    ExpectStopped();
    // The next click after the run starts a new one.
    PostClick(form->Button1);
    PostClick(form->Button1);
    Application->ProcessMessages();
    EXPECT_EQ(form->X.RowCount, 1);
    ExpectStopped();
}

// The real message box inside a compute step: its own loop dispatches the ticks while
// Computing is 1, which leave the labels; after OK the run goes on until a click stops it.
TEST_F(MainWindow, MessageBoxInAComputeStepDoesNotHangTheReadout) {
    const vcl::MessagePresenter unexpected = vcl::SetMessagePresenter(vcl::ShowMessageDialog);
    Application->MainForm = form.get();
    int ticks = 0, ticksInBox = 0, ticksAtBox = -1;
    testsupport::MessageBoxShown box;
    std::int32_t computingInBox = -1;
    AnsiString beforeBox, inBox = "?";
    TNotifyEvent readout = form->Timer1->OnTimer;
    form->Timer1->OnTimer = [&](TObject* sender) {
        ++ticks;
        readout(sender);
    };
    PostClick(form->Button1);
    AtDispatch(60, [&] {
        form->Timer1Timer(form->Timer1);
        beforeBox = ShownText(form->Label1);
        // The next compute step meets a shape that does not fit and shows its message.
        form->X2.Cols = stream::N - 1;
        // Once the box is open and a tick has come while it is.
        testsupport::LaterWhen(
            [&] {
                if (!testsupport::OpenMessageBox().open) return false;
                if (ticksAtBox < 0) ticksAtBox = ticks;
                return ticks > ticksAtBox;
            },
            30000,
            [&] {
                box = testsupport::OpenMessageBox();
                ticksInBox = ticksAtBox < 0 ? 0 : ticks - ticksAtBox;
                computingInBox = form->Computing;
                inBox = ShownText(form->Label1);
                form->X2.Cols = stream::N;
                PostClick(form->Button1);
                testsupport::PressMessageBoxOk();
            });
    });
    Application->ProcessMessages();
    Application->MainForm = nullptr;
    vcl::SetMessagePresenter(unexpected);
    ASSERT_FALSE(form->Running());
    ASSERT_TRUE(box.open);
    EXPECT_EQ(box.text, dmatrix::messages::kAssignmentMismatch);
    EXPECT_EQ(computingInBox, 1);
    EXPECT_EQ(form->X.RowCount, 61);
    EXPECT_GE(ticksInBox, 1);
    EXPECT_EQ(inBox, beforeBox);
    EXPECT_EQ(form->Displaying, 0);
    ExpectStopped();
}

// An exception out of the running handler still ends the run: storage released, button and
// labels restored, so the next click starts a fresh run.
TEST_F(MainWindow, ExceptionInARunEndsTheRunAndIsShown) {
    testsupport::MessageRecorder messages;
    int boxes = 0;
    vcl::SetMessagePresenter([&](const AnsiString& text, const AnsiString&, int) -> int {
        if (boxes++ == 0) throw Exception("сбой в шаге");
        messages.shown.push_back({text, "", 0});
        return IDOK;
    });
    PostClick(form->Button1);
    AtDispatch(60, [&] { form->X2.Cols = stream::N - 1; });
    Application->ProcessMessages();
    ASSERT_FALSE(form->Running());
    EXPECT_EQ(form->X.RowCount, 61);  // the pass cut short
    // The failed assignment left its temporary in the pool: the run's end released it.
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "сбой в шаге");
    ExpectStopped();

    vcl::SetMessagePresenter([](const AnsiString& text, const AnsiString&, int) {
        ADD_FAILURE() << text;
        return IDOK;
    });
    PostClick(form->Button1);
    AtDispatch(60, [&] { PostClick(form->Button1); });
    Application->ProcessMessages();
    EXPECT_EQ(form->X.RowCount, 61);  // the click posted in pass 60 arrives in pass 61
    ExpectStopped();
}

// The close button during a run asks for the stop; the window stays until the run's end
// steps are done, then closes.
TEST_F(MainWindow, ClosingMidRunStopsTheRunThenCloses) {
    bool visibleAfterRequest = false;
    int rowsAtClose = 0;
    PostClick(form->Button1);
    AtDispatch(100, [&] {
        rowsAtClose = form->X.RowCount;
        testsupport::PressCloseButton(form.get());
        visibleAfterRequest = testsupport::ShownVisible(form.get());
    });
    Application->ProcessMessages();
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(form->X.RowCount, rowsAtClose);
    EXPECT_FALSE(testsupport::ShownVisible(form.get()));
    ExpectStopped();
}

// Keys come to the focused button as the window system delivers them: the key starts a run,
// the same key a few passes later stops it, and the focus stays. (Also run at
// QT_SCALE_FACTOR=2 with the keyboard and accessibility suite.)
TEST_F(MainWindow, SpaceReturnAndEnterStartAndStopARun) {
    using testsupport::Key;
    Application->ProcessMessages();
    struct Case {
        Key key;
        const char* name;
    };
    for (const Case& k :
         {Case{Key::Space, "Space"}, Case{Key::Return, "Return"}, Case{Key::Enter, "Enter"}}) {
        SCOPED_TRACE(k.name);
        bool ranOnKey = false;
        AtDispatch(60, [&] {
            ranOnKey = form->Running() && ShownText(form->Button1) == "СТОП";
            testsupport::PostKey(k.key);
        });
        testsupport::PostKey(k.key);
        Application->ProcessMessages();
        EXPECT_TRUE(ranOnKey);
        EXPECT_FALSE(form->Running());
        ExpectStopped();
        EXPECT_EQ(testsupport::FocusedControl(form.get()), form->Button1);
    }
}

namespace {
// The text of one component's entry in a form description, from the comma before it to its
// closing brace: cut out, the description lacks that component and is still valid JSON.
AnsiString ComponentEntry(const AnsiString& description, const AnsiString& name) {
    const auto named = description.find("\"name\": \"" + name + "\"");
    if (named == AnsiString::npos) return "(no component " + name + ")";
    const auto start = description.rfind(',', description.rfind('{', named));
    auto end = named;
    for (int depth = 1; depth > 0 && ++end < description.size();)
        depth += description[end] == '{' ? 1 : description[end] == '}' ? -1 : 0;
    return description.substr(start, end + 1 - start);
}
}  // namespace

// Faults in the form description stop the creation with a message that names the entry.
TEST(FormDescription, BadEntriesAreNamed) {
    struct Case {
        const char* from;
        const char* to;
        const char* named;
    };
    const AnsiString good = Unit1FormDescription();
    const AnsiString timer1 = ComponentEntry(good, "Timer1");
    const Case cases[] = {
        {"\"class\": \"TForm1\"", "\"class\": \"TForm2\"", "unknown class \"TForm2\""},
        {"\"class\": \"TButton\"", "\"class\": \"TBotton\"",
         "Form1.Button1: unknown class \"TBotton\""},
        {"\"Caption\": \"ПУСК\"", "\"Captoin\": \"ПУСК\"",
         "Form1.Button1: unknown property \"Captoin\""},
        {"\"Name\": \"MS Sans Serif\",\n      \"Style\"",
         "\"Nmae\": \"MS Sans Serif\",\n      \"Style\"", "Form1.Font: unknown property \"Nmae\""},
        {"\"name\": \"Label2\"", "\"name\": \"Label3\"", "Form1.Label3: unknown member"},
        {"\"OnClick\": \"Button1Click\"", "\"OnClick\": \"Button1Clik\"",
         "Form1.Button1.OnClick: unknown handler \"Button1Clik\""},
        {"\"OnTimer\": \"Timer1Timer\"", "\"OnTimer\": 7",
         "Form1.Timer1.OnTimer: a string is expected"},
        {"\"class\": \"TTimer\"", "\"class\": \"TLabel\"",
         "Form1.Timer1: class TLabel does not fit"},
        {"\"Interval\": 500", "\"Interval\": \"500\"",
         "Form1.Timer1.Interval: an integer is expected"},
        {"\"clBtnFace\"", "\"clBtnFase\"", "Form1.Color: unknown colour \"clBtnFase\""},
        {"\"components\": [", "\"components\": [[", "not valid JSON"},
        // A published member the description lacks.
        {timer1.c_str(), "", "Form1.Timer1: missing"},
    };
    for (const Case& c : cases) {
        AnsiString bad = good;
        const auto at = bad.find(c.from);
        ASSERT_NE(at, AnsiString::npos) << c.from;
        bad.replace(at, std::string(c.from).size(), c.to);
        try {
            TForm1 form(Application, bad);
            ADD_FAILURE() << "created, though it should fail with: " << c.named;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(c.named), AnsiString::npos) << e.Message;
            EXPECT_EQ(e.Message.rfind("form description of TForm1: ", 0), 0u) << e.Message;
        }
    }
    // A published member the description lacks.
    AnsiString noLabel2 = good;
    noLabel2.replace(noLabel2.find("\"name\": \"Label2\""), 16, "\"name\": \"Label1\"");
    try {
        TForm1 form(Application, noLabel2);
        ADD_FAILURE() << "created with Label1 twice";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("Form1.Label1: named twice"), AnsiString::npos) << e.Message;
    }
    EXPECT_EQ(Application->ComponentCount(), 0);
}
