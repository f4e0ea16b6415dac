#include "core/security_descriptor_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstddef>

#include "core/trusted/exception.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane {

namespace {

// Where an allow entry keeps its SID, by its type; null for a type that
// grants nothing.
PSID GrantedSid(ACE_HEADER* header) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      // The callback entry's layout is the plain one's, its condition after
      // the SID.
      return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      auto* object = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(header);
      // The two GUIDs are there only when their flags say so.
      BYTE* at = reinterpret_cast<BYTE*>(&object->ObjectType);
      if (object->Flags & ACE_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      if (object->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      return at;
    }
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      // A server's SID, then the client's whose rights it grants: the
      // client's is the one let in. The layout: the header, the mask, a
      // compound type and a reserved word, then the two SIDs.
      {
        BYTE* server = reinterpret_cast<BYTE*>(header) + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + 2 * sizeof(USHORT);
        if (!IsValidSid(server)) return nullptr;
        return server + GetLengthSid(server);
      }
    default:
      return nullptr;
  }
}

bool IsCallback(BYTE type) {
  return type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

// The file rights a mask grants, generic rights replaced by what they stand
// for on a file (a folder's rights are the same bits).
ACCESS_MASK FileRights(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

}  // namespace

SidBytes CopySid(PSID sid) {
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return SidBytes(bytes, bytes + GetLengthSid(sid));
}

SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  SidBytes sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return SidBytes();
  sid.resize(size);
  return sid;
}

SidBytes ProcessUserSid() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    throw Exception("can't read this program's account: " + SystemErrorText(GetLastError()));
  }
  const Handle token(opened);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    throw Exception("can't read this program's account: " + SystemErrorText(GetLastError()));
  }
  return CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::wstring();
  const std::wstring converted = text;
  LocalFree(text);
  return converted;
}

Text AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return AnsiFromWide(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  const std::wstring text = SidText(sid);
  return text.empty() ? Text("an unknown account") : AnsiFromWide(text);
}

bool ObjectSecurity::Read(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner_, nullptr, &dacl_, nullptr, &descriptor);
  memory_.reset(descriptor);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS && owner_ != nullptr;
}

ObjectSecurity ObjectSecurity::FromSddl(const wchar_t* sddl) {
  ObjectSecurity security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  const BOOL converted =
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr);
  security.memory_.reset(descriptor);
  if (!converted || !GetSecurityDescriptorDacl(descriptor, &present, &security.dacl_, &defaulted)) {
    throw Exception("no security descriptor: " + SystemErrorText(GetLastError()));
  }
  if (!present) security.dacl_ = nullptr;
  GetSecurityDescriptorOwner(security.memory_.get(), &security.owner_, &defaulted);
  return security;
}

std::vector<ForbiddenGrant> ForbiddenGrants(const ACL* dacl, const AllowedRights& allowed, ACCESS_MASK watched) {
  std::vector<ForbiddenGrant> grants;
  if (dacl == nullptr) {
    const SidBytes everyone = WellKnownSid(WinWorldSid);
    const ACCESS_MASK forbidden = watched & ~allowed(const_cast<BYTE*>(everyone.data()));
    if (forbidden != 0) grants.push_back({everyone, forbidden, false});
    return grants;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) break;
    auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    const PSID sid = GrantedSid(header);
    if (sid == nullptr || !IsValidSid(sid)) continue;
    // Every allow entry's mask follows its header.
    const ACCESS_MASK mask = *reinterpret_cast<ACCESS_MASK*>(header + 1);
    const ACCESS_MASK may = allowed(sid);
    ACCESS_MASK forbidden = FileRights(mask) & watched & ~may;
    // A watched generic right counts as written unless the rule gives the
    // account all it stands for.
    for (ACCESS_MASK generic : {ACCESS_MASK{GENERIC_ALL}, ACCESS_MASK{GENERIC_READ}, ACCESS_MASK{GENERIC_WRITE},
                                ACCESS_MASK{GENERIC_EXECUTE}}) {
      if ((mask & watched & generic) != 0 && (FileRights(generic) & ~may) != 0) forbidden |= generic;
    }
    if (forbidden != 0) grants.push_back({CopySid(sid), forbidden, IsCallback(header->AceType)});
  }
  return grants;
}

Text RightsShown(ACCESS_MASK rights) {
  struct Word {
    ACCESS_MASK bits;
    const char* word;
  };
  static const Word kWords[] = {
      {FILE_READ_DATA, "read"},
      {FILE_WRITE_DATA | FILE_APPEND_DATA, "write"},
      {DELETE | FILE_DELETE_CHILD, "delete"},
      {WRITE_DAC, "WRITE_DAC"},
      {WRITE_OWNER, "WRITE_OWNER"},
      {GENERIC_ALL, "GENERIC_ALL"},
      {GENERIC_READ, "GENERIC_READ"},
      {GENERIC_WRITE, "GENERIC_WRITE"},
      {GENERIC_EXECUTE, "GENERIC_EXECUTE"},
  };
  Text shown;
  for (const Word& word : kWords) {
    if ((rights & word.bits) == 0) continue;
    if (!shown.empty()) shown += ", ";
    shown += word.word;
  }
  return shown;
}

}  // namespace morvane
