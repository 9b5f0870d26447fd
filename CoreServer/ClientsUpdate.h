#pragma once
// Reads the data of a "ClientsUpdate" broadcast of the panic alarm service,
// as every broadcast event is framed: a Variant value (Null for this event),
// then the update as a block with its Integer size. The update's first byte
// is its kind:
//   1  a monitor logged in: the connection record
//        Int32 serial, Int64 user, String full name, Variant department,
//        String user name, String address, String ID, Byte state (2 idle,
//        3 alarm, 4 own alarm), String alarm text
//   3  a connection ended: Int32 serial
//   10 a connection's alarm was accepted: Int32 serial
//   11 the global alarm was accepted: nothing more
//   12 an alarm was raised from or for a connection: Int32 serial, String caption
//   13 a global alarm was raised: String caption
// Values are little-endian; a String is an Integer length and the bytes (a
// length of 0 or less is the empty text); a Variant is a Word type tag and
// its payload. The block must hold exactly the update, and the event exactly
// the value and the block: anything else is a framing fault.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A "ClientsUpdate" that does not read as framed above.
class EClientsUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The update as one line of text, e.g.
//   login serial=3 user=41 name="Anna" department=900 user_name="anna"
//     address="127.0.0.1" id="E7" state=2 alarm=""
//   logout serial=3 / accepted serial=3 / global-accepted /
//   alarm serial=3 caption="Fire" / global-alarm caption="Fire"
// Raises EClientsUpdateError, naming the offset, on a framing fault.
std::string DecodeClientsUpdate(const uint8_t* data, size_t size);
