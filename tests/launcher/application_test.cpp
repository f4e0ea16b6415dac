#include "launcher/application.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/deferred_window.h"
#include "core/exceptions.h"
#include "core/messages.h"
#include "core/scramble.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::FakeSystem;

constexpr char kExe[] = "C:\\VPN\\NetStart.Main.exe";
constexpr char kIni[] = "C:\\VPN\\NetStart.Main.ini";
constexpr char kTemplate[] = "C:\\VPN\\logon.tpl";
constexpr char kScript[] = "C:\\Temp\\logon.cmd";

// A fake system whose reads can be made to throw anything.
class TestSystem : public FakeSystem {
 public:
  TestSystem() {
    exe_path = kExe;
    files[kIni] = "[Options]\nFWsite=fw.example.com\nskript=logon.tpl\n[user]\njdoe=" + UnscrambleText("pw") + "\n";
  }
  void AddTemplate() { files[kTemplate] = "@echo off\nvpn %s %s %s\nrem\nset P=%0:s\n"; }
  // One many times the copy's buffers.
  void AddLongTemplate() {
    AddTemplate();
    files[kTemplate] += std::string(9 << 20, 'x');
  }

  std::function<void(const Text& key)> on_profile_read;
  std::function<void()> on_open_read;

  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override {
    if (on_profile_read) on_profile_read(key);
    return FakeSystem::ReadProfileString(file, section, key);
  }
  std::unique_ptr<InputFile> OpenRead(const Text& path) override {
    if (on_open_read) on_open_read();
    return FakeSystem::OpenRead(path);
  }
};

// Records what the program asks of its window. While the run loop runs, it
// plays the user's steps in order until the window is closed.
class FakeWindow : public Window {
 public:
  struct Box {
    Text text;
    Text title;
  };
  std::vector<std::string> log;
  std::vector<Box> boxes;
  std::vector<std::function<void()>> user;

  void Click() { events_->StartClicked(); }

  void Create(WindowEvents& events) override {
    events_ = &events;
    log.push_back("create");
  }
  void Show() override { log.push_back("show"); }
  void RunLoop() override {
    log.push_back("loop");
    for (auto& step : user) {
      if (closed_) break;
      step();
    }
    EXPECT_TRUE(closed_) << "the user's steps ended with the window open";
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    log.push_back("close");
    events_->Closed();
  }
  void ErrorBox(const Text& text, const Text& title) override {
    log.push_back("box");
    boxes.push_back({text, title});
  }

 private:
  WindowEvents* events_ = nullptr;
  bool closed_ = false;
};

using Log = std::vector<std::string>;

TEST(ApplicationTest, SuccessWritesTheScriptAndCloses) {
  TestSystem system;
  system.AddTemplate();
  FakeWindow window;
  Application app(system, window);
  EXPECT_EQ(app.Run(), 0);
  // Closed during the first show, the window still comes up once.
  EXPECT_EQ(window.log, (Log{"create", "close", "show", "loop"}));
  EXPECT_EQ(system.files[kScript], "@echo off\r\nvpn fw.example.com jdoe pw\r\nrem\r\nset P=pw\r\n");
  ASSERT_EQ(system.documents.size(), 1u);
  EXPECT_EQ(system.documents[0], kScript);
}

TEST(ApplicationTest, FailedShowShowsOneBoxThenWaits) {
  TestSystem system;  // no template
  FakeWindow window;
  Application app(system, window);
  window.user = {[&] { window.Close(); }};  // the window's Close button
  EXPECT_EQ(app.Run(), 0);
  // The box comes up before the window is on screen.
  EXPECT_EQ(window.log, (Log{"create", "box", "show", "loop", "close"}));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "Datei nicht gefunden.");
  EXPECT_EQ(window.boxes[0].title, "Netstart");
  EXPECT_TRUE(system.documents.empty());
}

TEST(ApplicationTest, ButtonRunsTheStartActionAndNeverCloses) {
  TestSystem system;
  FakeWindow window;
  Application app(system, window);
  window.user = {
      [&] { window.Click(); },  // still no template: a box, and the window stays
      [&] {
        EXPECT_EQ(window.boxes.size(), 2u);
        system.AddTemplate();
      },
      [&] { window.Click(); },  // succeeds: the script is opened, the window stays
      [&] { EXPECT_EQ(system.documents.size(), 1u); },
      [&] { window.Click(); },
      [&] { window.Close(); },
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(system.documents.size(), 2u);
  EXPECT_EQ(window.log, (Log{"create", "box", "show", "loop", "box", "close"}));
}

TEST(ApplicationTest, FailedCreateStillShowsTheWindowWithWhatWasLoaded) {
  TestSystem system;
  system.AddTemplate();
  system.on_profile_read = [](const Text& key) {
    if (key == "FWsite") throw EInOutError(5, "Dateizugriff verweigert");
  };
  FakeWindow window;
  Application app(system, window);
  window.user = {[&] { window.Close(); }};
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.form().record().username, "jdoe");
  EXPECT_EQ(app.form().record().password, "pw");
  EXPECT_EQ(app.form().record().scriptfile, "");
  // The start action still runs, with the template path that was never loaded.
  EXPECT_EQ(window.log, (Log{"create", "box", "box", "show", "loop", "close"}));
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[0].text, "Dateizugriff verweigert.");
  EXPECT_EQ(window.boxes[1].text, "Datei nicht gefunden.");
}

// Settings that can't be had at all (a protected deployment's service that
// gives no answer): one box, no start with an empty record, and the button
// asks for the settings again before it starts.
TEST(ApplicationTest, SettingsThatCantBeHadShowOneBoxAndTheButtonAsksAgain) {
  TestSystem system;
  system.AddTemplate();
  bool silent = true;
  system.on_profile_read = [&silent](const Text&) {
    if (silent) throw ESettingsUnavailable(Text(messages::kSettingsServiceSilent));
  };
  FakeWindow window;
  Application app(system, window);
  window.user = {
      [&] { window.Click(); },  // still silent: the same box, nothing started
      [&] {
        EXPECT_TRUE(system.documents.empty());
        silent = false;
        window.Click();  // answered: the script is written and opened
      },
      [&] { window.Close(); },
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(window.log, (Log{"create", "box", "show", "loop", "box", "close"}));
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[0].text, "Der Einstellungsdienst morvane-settings antwortet nicht.");
  EXPECT_EQ(window.boxes[1].text, window.boxes[0].text);
  ASSERT_EQ(system.documents.size(), 1u);
  EXPECT_EQ(system.files[kScript], "@echo off\r\nvpn fw.example.com jdoe pw\r\nrem\r\nset P=pw\r\n");
}

// A program started minimised: the first show waits until the user restores
// the window, or ends without it when the user closes the program instead.
TEST(ApplicationTest, FirstShowWaitsForARestore) {
  class MinimisedWindow : public FakeWindow {
   public:
    bool restore = true;
    bool AwaitFirstShow() override {
      if (restore) {
        log.push_back("restored");
        return true;
      }
      Close();
      return false;
    }
  };
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restored" : "closed while minimised");
    TestSystem system;
    system.AddTemplate();
    MinimisedWindow window;
    window.restore = restore;
    Application app(system, window);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(window.log, (restore ? Log{"create", "restored", "close", "show", "loop"} : Log{"create", "close"}));
    EXPECT_EQ(system.documents.size(), restore ? 1u : 0u);
  }
}

TEST(ApplicationTest, EveryExceptionIsShown) {
  struct Row {
    const char* comment;
    std::function<void()> raise;
    const char* text;
  } rows[] = {
      {"launcher error", [] { throw MakeIoError(IoErrorKind::kOther, 1117); }, "E/A-Fehler 1117."},
      {"format error", [] { throw EConvertError("Kein Argument f\xC3\xBCr Format '%2:s'"); },
       "Kein Argument f\xC3\xBCr Format '%2:s'"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Zu wenig Arbeitsspeicher."},
      {"launcher's out of memory", [] { throw EOutOfMemory(); }, "Zu wenig Arbeitsspeicher."},
      {"other standard exception", [] { throw std::runtime_error("kaputt"); }, "kaputt."},
      {"standard exception without text", [] { throw std::runtime_error(""); }, "Unbekannter Fehler."},
      {"not an exception class", [] { throw 42; }, "Unbekannter Fehler."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TestSystem system;
    system.AddTemplate();
    system.on_open_read = row.raise;
    FakeWindow window;
    Application app(system, window);
    window.user = {[&] { window.Close(); }};
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, row.text);
    EXPECT_EQ(window.boxes[0].title, "Netstart");
    EXPECT_TRUE(system.documents.empty());
  }
}

// A toolkit started only when something is to be seen: the program runs
// as it does in a window made at once, and a run that succeeds has opened
// its script before the toolkit starts.
class LateToolkit : public Toolkit {
 public:
  explicit LateToolkit(const TestSystem& system) : system_(system) {}

  std::unique_ptr<Window> Start() override {
    ++starts;
    documents_at_start = system_.documents.size();
    unavailable_at_start = unavailable;
    if (fails) return nullptr;
    auto window = std::make_unique<FakeWindow>();
    made = window.get();
    made->user = user;
    return window;
  }

  void Unavailable() override { ++unavailable; }

  bool fails = false;
  int starts = 0;
  int unavailable = 0;
  int unavailable_at_start = 0;
  std::size_t documents_at_start = 0;
  FakeWindow* made = nullptr;
  std::vector<std::function<void()>> user;  // the user's steps in the made window

 private:
  const TestSystem& system_;
};

// A run that succeeds opens its script before the toolkit starts, however
// long the template. The toolkit's window is then made, closed as the
// program's was, and still comes up once; the close reached the program once.
TEST(DeferredWindowTest, SuccessOpensTheScriptBeforeTheToolkitStarts) {
  for (bool long_copy : {false, true}) {
    SCOPED_TRACE(long_copy ? "9 MiB" : "four lines");
    TestSystem system;
    if (long_copy) {
      system.AddLongTemplate();
    } else {
      system.AddTemplate();
    }
    auto owned = std::make_unique<LateToolkit>(system);
    LateToolkit& toolkit = *owned;
    DeferredWindow window(std::move(owned));
    Application app(system, window);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(toolkit.starts, 1);
    EXPECT_EQ(toolkit.documents_at_start, 1u);
    ASSERT_NE(toolkit.made, nullptr);
    EXPECT_EQ(toolkit.made->log, (Log{"create", "close", "show", "loop"}));
    EXPECT_EQ(system.documents.size(), 1u);
  }
}

TEST(DeferredWindowTest, TheFirstBoxStartsTheToolkitAndEventsPassThrough) {
  TestSystem system;  // no template
  auto owned = std::make_unique<LateToolkit>(system);
  LateToolkit& toolkit = *owned;
  DeferredWindow window(std::move(owned));
  Application app(system, window);
  toolkit.user = {
      [&] { toolkit.made->Click(); },  // fails again: a second box
      [&] { system.AddTemplate(); },
      [&] { toolkit.made->Click(); },  // succeeds; the window stays
      [&] { toolkit.made->Close(); },
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(toolkit.starts, 1);
  EXPECT_EQ(toolkit.documents_at_start, 0u);
  ASSERT_NE(toolkit.made, nullptr);
  EXPECT_EQ(toolkit.made->log, (Log{"create", "box", "show", "loop", "box", "close"}));
  ASSERT_EQ(toolkit.made->boxes.size(), 2u);
  EXPECT_EQ(toolkit.made->boxes[0].text, "Datei nicht gefunden.");
  EXPECT_EQ(system.documents.size(), 1u);
}

// A toolkit that can't start is asked once, when the window is first
// needed, and told so then: after the script was opened when there is one.
TEST(DeferredWindowTest, AToolkitThatCantStartIsAskedOnceAndToldWhenNeeded) {
  for (bool has_template : {false, true}) {
    SCOPED_TRACE(has_template ? "a template: the window can't come up after the script is opened"
                              : "no template: a box is wanted, and can't be shown");
    TestSystem system;
    if (has_template) system.AddTemplate();
    auto owned = std::make_unique<LateToolkit>(system);
    LateToolkit& toolkit = *owned;
    toolkit.fails = true;
    DeferredWindow window(std::move(owned));
    EXPECT_EQ(Application(system, window).Run(), 0);
    EXPECT_EQ(toolkit.starts, 1);
    EXPECT_EQ(toolkit.unavailable_at_start, 0);
    EXPECT_EQ(toolkit.unavailable, 1);
    EXPECT_EQ(system.documents.size(), has_template ? 1u : 0u);
    EXPECT_FALSE(window.started());
  }
}

}  // namespace
}  // namespace morvane
