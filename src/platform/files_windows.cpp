#include "platform/files.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

namespace platform {
namespace {

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

struct CloseHandle_ {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, CloseHandle_>;

struct LocalFree_ {
  void operator()(void* p) const { LocalFree(p); }
};

// The current user's SID in SDDL's text form ("S-1-5-21-..."), or empty when the token cannot be read.
std::wstring currentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (size == 0 || !GetTokenInformation(raw, TokenUser, buffer.get(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return {};
  std::unique_ptr<wchar_t, LocalFree_> owned(text);
  return text;
}

using OwnedSid = std::unique_ptr<void, LocalFree_>;

// A well-known SID (SYSTEM, the Administrators), or null.
OwnedSid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  OwnedSid sid(LocalAlloc(LMEM_FIXED, size));
  if (!sid || !CreateWellKnownSid(type, nullptr, sid.get(), &size)) return nullptr;
  return sid;
}

// The owner-only access list: full control for the user, SYSTEM and the Administrators, and nothing
// inherited from the parent ("P"). A folder's entries carry it on to files and folders made inside it
// ("OICI").
class OwnerOnly {
public:
  explicit OwnerOnly(bool folder) {
    const std::wstring user = currentUserSid();
    if (user.empty()) return;
    const std::wstring inherit = folder ? L"OICI" : L"";
    const std::wstring sddl = L"D:P(A;" + inherit + L";FA;;;" + user + L")(A;" + inherit + L";FA;;;SY)(A;" + inherit +
                              L";FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      descriptor_.reset(descriptor);
      attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    }
  }
  // Null when the descriptor could not be made: then nothing is created, rather than something wider.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
  std::unique_ptr<void, LocalFree_> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

SECURITY_ATTRIBUTES* ownerOnly(bool folder) {
  static OwnerOnly folders(true), files(false);
  return folder ? folders.attributes() : files.attributes();
}

// Whether acl lets in anyone but the user, SYSTEM and the Administrators. No list at all lets in everyone.
bool admitsOthers(PACL acl) {
  if (acl == nullptr) return true;
  PSID userSid = nullptr;
  const std::wstring user = currentUserSid();
  if (user.empty() || !ConvertStringSidToSidW(user.c_str(), &userSid)) return true;
  OwnedSid ownedUser(userSid);
  OwnedSid system = wellKnownSid(WinLocalSystemSid), administrators = wellKnownSid(WinBuiltinAdministratorsSid);
  if (!system || !administrators) return true;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return true;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (!EqualSid(sid, userSid) && !EqualSid(sid, system.get()) && !EqualSid(sid, administrators.get())) return true;
  }
  return false;
}

const std::error_code noDescriptor{ERROR_INVALID_SECURITY_DESCR, std::system_category()};

}  // namespace

std::error_code createDirectory(const std::filesystem::path& folder, std::filesystem::perms permissions) {
  using std::filesystem::perms;
  SECURITY_ATTRIBUTES* security = nullptr;
  if ((permissions & perms::others_all) == perms::none) {
    security = ownerOnly(true);
    if (security == nullptr) return noDescriptor;
  }
  if (!CreateDirectoryW(folder.c_str(), security)) return lastError();
  return {};
}

std::error_code createPrivateFile(const std::filesystem::path& path, std::string_view content) {
  SECURITY_ATTRIBUTES* security = ownerOnly(false);
  if (security == nullptr) return noDescriptor;
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return lastError();
  Handle file(raw);
  while (!content.empty()) {
    const DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) return lastError();
    content.remove_prefix(written);
  }
  return {};
}

std::error_code narrowPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                                  bool& narrowed) {
  using std::filesystem::perms;
  narrowed = false;
  if ((permissions & perms::others_all) != perms::none) return {};
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  if (DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &current, nullptr, &held);
      rc != ERROR_SUCCESS) {
    return {static_cast<int>(rc), std::system_category()};
  }
  std::unique_ptr<void, LocalFree_> ownedHeld(held);
  if (!admitsOthers(current)) return {};
  SECURITY_ATTRIBUTES* security = ownerOnly((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  if (security == nullptr) return noDescriptor;
  // The owner-only list replaces the old one, protected from the parent's; what the folder holds keeps its
  // own (the private files have the owner-only list from their creation), what is made in it later inherits.
  if (!SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, security->lpSecurityDescriptor)) return lastError();
  narrowed = true;
  return {};
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return lastError();
  return {};
}

std::error_code syncFile(const std::filesystem::path& path) {
  // Flushing needs write access; the sharing lets whoever has the file open keep it.
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return lastError();
  Handle file(raw);
  if (!FlushFileBuffers(file.get())) return lastError();
  return {};
}

std::error_code syncDirectory(const std::filesystem::path&) { return {}; }

}  // namespace platform
