#pragma once
// The socket calls plat::Socket has no counterpart for (the channels' socket layer uses them): name resolution to
// numeric text and a connect that is started now and completed by later
// polls. Errors come back as errno values; the caller words them.

#include <cstdint>
#include <string>

namespace plat::socket_connect {

// An IPv4 address and port, both in network byte order.
struct IPv4Address {
  uint32_t address = 0;
  uint16_t port = 0;
};

// Numeric text of every address of host that is not IPv6, in resolver order;
// empty when there is none.
std::string FirstIPv4Text(const std::string& host);

// The IPv4 socket address of a numeric address text and port; false when the
// text is no IPv4 address. "0.0.0.0"/"::0" give the wildcard, "127.0.0.1"/"::1"
// the loopback address.
bool MakeIPv4Address(const std::string& numeric, uint16_t port, IPv4Address& out);

// A non-blocking, close-on-exec TCP socket; -1 with errno set on failure.
int OpenStreamSocket();

// Starts connecting fd: 0 when connected already, else errno (EINPROGRESS
// while under way).
int StartConnect(int fd, const IPv4Address& address);

// Waits up to ms (plat::Clock time line) for fd to become writable, i.e. for
// its connect to finish either way: 1 done, 0 still under way, -errno when
// the wait itself failed.
int WaitConnectDone(int fd, uint32_t ms);

// The outcome of a finished connect: 0 or its errno.
int ConnectError(int fd);

// Ends the sending side: the peer reads end of stream.
void ShutdownSend(int fd);

}  // namespace plat::socket_connect
