#pragma once
// The administrator: set-up, login, logout, password change, sessions and the guard of every
// administrative route.
#include <chrono>
#include <string>
#include <string_view>

#include "http/message.h"
#include "httpapi/server.h"

namespace httpapi {

inline constexpr std::chrono::hours sessionTTL{12};
inline constexpr std::string_view sessionCookie = "vantelora_session";

// The credential in force (hashed), read under passwordMu.
std::string adminPassword(Server& server);

// Opens a session and answers 200 {"authenticated": true} with its cookie.
void startSession(Server& server, http::Response& response);
bool validSession(Server& server, std::string_view token);
// A valid session cookie, else Basic credentials of the administrator.
bool authorizedAdmin(Server& server, const http::Request& request);
// The guard: lets the request through when protection is off or the caller is the administrator.
http::Handler admin(Server& server, http::Handler handler);

void setup(Server& server, const http::Request& request, http::Response& response);
void login(Server& server, const http::Request& request, http::Response& response);
void logout(Server& server, const http::Request& request, http::Response& response);
void changePassword(Server& server, const http::Request& request, http::Response& response);

// True for 127.0.0.0/8 and ::1 (also as an IPv4-mapped address); false when unparsable.
bool isLoopbackRemote(std::string_view remoteAddr);

}  // namespace httpapi
