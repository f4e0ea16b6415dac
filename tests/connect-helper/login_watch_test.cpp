/*
 * Feeds pieces of client output to a LoginWatch and checks what it lets through, whether it
 * reports a refusal, and how it words the message. The watch carries state from one Pass to the
 * next, so the pieces must go in order and each case needs its own watch.
 */
#include "connect-helper/login_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::connect {
namespace {

// The output as the user sees it when the client's output comes in the
// given pieces, and whether the watch saw a refusal.
std::string Shown(LoginWatch& watch, const std::vector<std::string>& pieces) {
  std::string shown;
  // Joining the results checks the total text, not which call released it: "Login fa" and then
  // "iled.\n" must add up to the whole refusal line.
  for (const std::string& piece : pieces) shown += watch.Pass(piece);
  return shown;
}

TEST(LoginWatch, HoldsBackEverythingAfterTheServersRefusal) {
  const std::string before = "POST https://vpn.example.com/auth\nPlease enter your password.\n";
  const std::string refusal = "Login failed.\n";
  const std::string after = "Please enter your password.\nPassword:";
  // The refusal line itself is still shown and what follows is dropped. It counts once its line
  // end has come: "Login failed." alone is shown but is no refusal yet.
  struct Row {
    const char* what;
    std::vector<std::string> pieces;
    std::string shown;
    bool refused;
  } rows[] = {
      {"one piece", {before + refusal + after}, before + refusal, true},
      {"split inside the refusal", {before + "Login fa", "iled.\n" + after}, before + refusal, true},
      {"split after it", {before + refusal, after, "\n***\n"}, before + refusal, true},
      {"Windows line ends", {"Login failed.\r\nPassword:"}, "Login failed.\r\n", true},
      // A question of the server's, and lines that only mention a failure.
      {"a second factor's question",
       {"Please enter your OTP password.\nPassword:"},
       "Please enter your OTP password.\nPassword:",
       false},
      {"not at a line's start", {"Reason: Login failed\nPassword:"}, "Reason: Login failed\nPassword:", false},
      {"a line end still to come", {"Login failed."}, "Login failed.", false},
  };
  for (const Row& row : rows) {
    LoginWatch watch;
    // Shown has to run first, since Refused reports on the output passed so far.
    EXPECT_EQ(Shown(watch, row.pieces), row.shown) << row.what;
    EXPECT_EQ(watch.Refused(), row.refused) << row.what;
  }
}

TEST(LoginWatch, TheMessageSaysWhoseLoginAndWhatToDo) {
  LoginWatch watch;
  watch.Pass("Login failed.\n");
  EXPECT_EQ(watch.RefusalMessage("jdoe"),
            "the VPN server refused the stored password for jdoe. Ask your administrator to store your current VPN "
            "password in Morvane's settings (morvane-admin set-password).");
  // The same watch, its refusal already seen, now words the message differently, so the text
  // depends on the state when RefusalMessage is called.
  watch.NoteAnswer();
  EXPECT_EQ(watch.RefusalMessage("jdoe"),
            "the VPN server refused the login for jdoe after your answer. Start the VPN again and give the current "
            "answer (such as a new one-time code); if it is refused again, ask your administrator.");
}

}  // namespace
}  // namespace morvane::connect
