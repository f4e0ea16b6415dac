#pragma once

// Who owns a file or folder, and whom its DACL lets in: the one reading of
// Windows' descriptors that the logon-script folder's rule, the connect
// helper and the admin tool's check share.

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/trusted/text.h"

namespace morvane {

// A SID held by value.
using SidBytes = std::vector<BYTE>;

SidBytes CopySid(PSID sid);
// The well-known SID of `type` on this computer.
SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type);
// The account this process runs as (its token's user). Throws Exception,
// with the system's reason, when the token can't be read.
SidBytes ProcessUserSid();

// `sid` as SDDL writes it ("S-1-5-21-..."); empty, with GetLastError set,
// when the system can't convert it.
std::wstring SidText(PSID sid);

// "DOMAIN\name" as the system names `sid`, in the ANSI code page; the SID's
// string form ("S-1-5-21-...") when it has no name here.
Text AccountName(PSID sid);

// The owner and the DACL of an object, read once and judged from then on.
class ObjectSecurity {
 public:
  // Reads them from `handle` (opened with READ_CONTROL); false, with
  // GetLastError set, when the system gives none.
  bool Read(HANDLE handle);
  // Parses SDDL, for the tests of the rules and for descriptors to apply.
  // Throws Exception when the text is no descriptor.
  static ObjectSecurity FromSddl(const wchar_t* sddl);

  PSECURITY_DESCRIPTOR descriptor() const { return memory_.get(); }
  PSID owner() const { return owner_; }
  // Null: no DACL at all, which lets everyone do anything.
  const ACL* dacl() const { return dacl_; }
  ACL* dacl() { return dacl_; }

 private:
  struct Freer {
    void operator()(void* memory) const { LocalFree(memory); }
  };
  // The system's allocation, which owner_ and dacl_ point into.
  std::unique_ptr<void, Freer> memory_;
  PSID owner_ = nullptr;
  ACL* dacl_ = nullptr;
};

// An entry of a DACL that grants an account rights the rule at hand gives
// it no part of.
struct ForbiddenGrant {
  SidBytes account;
  // The forbidden rights as the entry grants them: generic rights as
  // written, the others as they are.
  ACCESS_MASK rights = 0;
  bool callback = false;  // a conditional (callback) entry: it may grant
};

// What a rule lets `account` be granted on the object.
using AllowedRights = std::function<ACCESS_MASK(PSID account)>;

// Every entry of `dacl` that applies to the object itself (inherit-only
// entries are for what is made inside it) and grants an account any right of
// `watched` beyond `allowed`: plain, callback, object and compound allow
// entries alike, a generic right weighed as the file rights it stands for.
// Deny entries are not weighed: what one entry grants counts, whatever
// another takes away. A null DACL is one grant of everything to Everyone.
std::vector<ForbiddenGrant> ForbiddenGrants(const ACL* dacl, const AllowedRights& allowed, ACCESS_MASK watched);

// `rights` in words for a message: "read", "write", "delete", "WRITE_DAC",
// "WRITE_OWNER", "GENERIC_ALL", ... joined with ", ".
Text RightsShown(ACCESS_MASK rights);

}  // namespace morvane
