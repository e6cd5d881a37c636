/*
 * Answers the access questions from a file's Windows access list. The check walks the list entry
 * by entry and compares each allowed identity with the current user, SYSTEM and the
 * Administrators, while openToOthers replaces the list with one built from text. Descriptors and
 * SIDs the system calls need are held by an owner that releases them with LocalFree.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "support/owner_access.h"

namespace platform_test {
namespace {

struct LocalFree_ {
  void operator()(void* p) const { LocalFree(p); }
};

std::unique_ptr<void, LocalFree_> sidOf(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  void* sid = LocalAlloc(LMEM_FIXED, size);
  if (!CreateWellKnownSid(type, nullptr, sid, &size)) {
    LocalFree(sid);
    return nullptr;
  }
  return std::unique_ptr<void, LocalFree_>(sid);
}

bool isCurrentUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // Without a buffer this call fails, but it sets size to the bytes the second call needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<unsigned char[]>(size);
  bool same = GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
              EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, sid);
  CloseHandle(token);
  return same;
}

}  // namespace

bool onlyOwnerCanOpen(const std::filesystem::path& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // acl points into this block, so the block must live until the walk ends.
  std::unique_ptr<void, LocalFree_> owned(descriptor);
  if (acl == nullptr) return false;  // no list at all: everyone may open it
  auto system = sidOf(WinLocalSystemSid);
  auto administrators = sidOf(WinBuiltinAdministratorsSid);
  bool userHasEntry = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return false;
    auto* header = static_cast<ACE_HEADER*>(entry);
    // A deny entry only takes access away, so it cannot let anyone else in.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // The cast below is meant for plain allow entries, so any other kind gives false.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (isCurrentUser(sid)) {
      userHasEntry = true;
    } else if (!EqualSid(sid, system.get()) && !EqualSid(sid, administrators.get())) {
      return false;
    }
  }
  // A list without an allow entry for the user, even an empty one, gives false.
  return userHasEntry;
}

bool othersCannotOpen(const std::filesystem::path& path) { return onlyOwnerCanOpen(path); }

void openToOthers(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The text grants full access to the owner (OW) and read access to Everyone (WD).
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return;
  }
  std::unique_ptr<void, LocalFree_> owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
  SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, acl, nullptr);
}

bool makeFifo(const std::filesystem::path&) { return false; }

}  // namespace platform_test
