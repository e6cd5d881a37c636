#pragma once
// The administrator: set-up, login, logout, password change, sessions and the guard of every
// administrative route.
#include <chrono>
#include <string>
#include <string_view>

#include "http/message.h"
#include "httpapi/routes.h"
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
// The guard: lets the request through when protection is off, the admission check already did, or the
// caller is the administrator; otherwise answers 401 and gives false. Failed Basic checks count against
// the client's address; past a few, its Basic credentials are not checked for a while and it gets 429.
bool adminGuard(Server& server, const http::Request& request, http::Response& response);

// How long the request's client address must still wait before its credentials are checked again (see
// failureThrottle); zero when they may be checked now.
std::chrono::seconds throttledFor(Server& server, const http::Request& request);
inline constexpr std::string_view tooManyAttemptsMessage = "muitas tentativas incorretas; tente novamente em instantes";
// 429 with "Retry-After" and the error object, for a login refused by the throttle.
void tooManyAttempts(http::Response& response, std::chrono::seconds wait);

void setupState(Server& server, const http::Request& request, http::Response& response);
void setup(Server& server, const http::Request& request, http::Response& response);
void login(Server& server, const http::Request& request, http::Response& response);
void logout(Server& server, const http::Request& request, http::Response& response);
void passwordState(Server& server, const http::Request& request, http::Response& response);
void changePassword(Server& server, const http::Request& request, http::Response& response);

void bindAuthRoutes(Server& server, RouteTable& routes);

// True for 127.0.0.0/8 and ::1 (also as an IPv4-mapped address); false when unparsable.
bool isLoopbackRemote(std::string_view remoteAddr);

}  // namespace httpapi
