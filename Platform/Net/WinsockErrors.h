#pragma once
// errno values mapped to the Winsock error numbers and texts that the
// system's messages show, so that "Socket error #10061 - Connection refused"
// reads the same on every platform.

#include <string>

namespace plat {

// The Winsock numbers the code raises or tests by name.
constexpr int kWsaEWouldBlock = 10035;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaEAddrNotAvail = 10049;
constexpr int kWsaENetUnreach = 10051;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaEIsConn = 10056;
constexpr int kWsaETimedOut = 10060;
constexpr int kWsaEConnRefused = 10061;

// Winsock number for an errno value of a socket call (ECONNREFUSED -> 10061).
// An errno without a Winsock counterpart maps to 10000 + errno.
int WinsockCode(int err);

// Winsock number for a getaddrinfo() failure (EAI_NONAME -> 11001, ...).
int WinsockCodeForResolver(int gai_err);

// The plain text of a Winsock number, ending in a full stop
// ("Connection refused."); unknown numbers give "Unknown error.".
std::string WinsockText(int code);

// The text in its long form: "Socket Error # 10061" CR LF "Connection refused.".
std::string SocketErrorLongText(int code);

// One-line form of a socket error text: a trailing full stop goes, line breaks
// become " - ", "# " becomes "#", and an "E" as 8th character becomes "e".
std::string CompactSocketErrorText(const std::string& text);

// CompactSocketErrorText(SocketErrorLongText(code)).
std::string SocketErrorText(int code);

}  // namespace plat
