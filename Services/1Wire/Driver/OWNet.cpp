#include "OWNet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "OwCrc.h"
#include "OwDecode.h"

namespace {

// Adapter command bytes.
constexpr uint8_t kDataMode = 0xE1;
constexpr uint8_t kCommandMode = 0xE3;
constexpr uint8_t kReset = 0xC1;
constexpr uint8_t kStopPulse = 0xF1;
constexpr uint8_t kPulse5V = 0xED;
constexpr uint8_t kPulse12V = 0xFD;
constexpr uint8_t kPullupInfinite = 0x3F;    // strong pull-up duration: until stopped
constexpr uint8_t kProgramDuration = 0x2F;   // program pulse duration parameter
constexpr uint8_t kBit = 0x81;               // single bit; OR 0x10 for a 1, 0x02 to arm the pull-up
constexpr uint8_t kAcceleratorOn = 0xB1;
constexpr uint8_t kAcceleratorOff = 0xA1;
constexpr uint8_t kFlexibleSpeed = 0x04;

// 1-Wire commands.
constexpr uint8_t kMatchRom = 0x55;
constexpr uint8_t kSearchRom = 0xF0;
constexpr uint8_t kAlarmSearch = 0xEC;
constexpr uint8_t kConvertT = 0x44;
constexpr uint8_t kReadScratchpad = 0xBE;
constexpr uint8_t kWriteScratchpad = 0x4E;
constexpr uint8_t kCopyScratchpad = 0x48;
constexpr uint8_t kRecallMemory = 0xB8;
constexpr uint8_t kReadPowerSupply = 0xB4;  // DS2438: Convert V
constexpr uint8_t kConvertV = 0xB4;
constexpr uint8_t kReadCounter = 0x02;
constexpr uint8_t kResetCounter = 0x01;

bool GetBit(const uint8_t* bytes, int index) { return (bytes[index / 8] >> (index % 8)) & 1; }
void SetBit(uint8_t* bytes, int index) { bytes[index / 8] |= static_cast<uint8_t>(1 << (index % 8)); }

// Writes a debug line at the start of a read and another on every way out.
class TDebugBracket {
 public:
  TDebugBracket(const char* start, const char* done) : done_(done) { DebugWrite(start); }
  ~TDebugBracket() { DebugWrite(done_); }

 private:
  const char* done_;
};

}  // namespace

TOWNet::TOWNet(TChannelClock* clock) : clock_(clock != nullptr ? clock : &TChannelClock::Shared()) {}

bool TOWNet::ReadCOM(uint8_t* buffer, int32_t size, int32_t count) {
  if (count > size || count < 0) throw EBugCheckError("Trying to read more than buffer fits");
  std::memset(buffer, 0, static_cast<size_t>(count));
  last_result_ = OnRead ? OnRead(buffer, count) : false;
  return last_result_;
}

bool TOWNet::WriteCOM(const uint8_t* buffer, int32_t count) {
  last_result_ = OnWrite ? OnWrite(buffer, count) : false;
  return last_result_;
}

void TOWNet::ToCommandMode(std::string& packet) {
  if (mode_ == kModeCommand) return;
  packet += static_cast<char>(kCommandMode);
  mode_ = kModeCommand;
}

void TOWNet::ToDataMode(std::string& packet) {
  if (mode_ == kModeData) return;
  packet += static_cast<char>(kDataMode);
  mode_ = kModeData;
}

void TOWNet::AppendData(std::string& packet, uint8_t byte) {
  packet += static_cast<char>(byte);
  if (byte == kCommandMode) packet += static_cast<char>(byte);
}

bool TOWNet::Transmit(const std::string& packet, uint8_t* reply, int32_t reply_count) {
  if (OnFlush) OnFlush();
  if (!WriteCOM(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int32_t>(packet.size()))) return false;
  return ReadCOM(reply, reply_count, reply_count);
}

bool TOWNet::DS2480Detect() {
  mode_ = kModeCommand;
  speed_ = kFlexibleSpeed;
  level_ = kLevelNormal;
  // An interrupted transfer can leave the adapter in data mode (with or
  // without half an escaped 0xE3), in a pulse or with the search accelerator
  // on. A break resets it where the line has one. Without a break, C1 E3 C1
  // ends in command mode from every one of those states: in data mode one of
  // the two C1 follows a lone E3 and is taken as a command; in command mode
  // both are resets (the first one ends a pulse) and E3 does nothing. A1
  // then switches the accelerator off. After a break the first C1 is the
  // timing byte the adapter expects.
  if (OnBreak) OnBreak();
  const std::string wake = {static_cast<char>(kReset), static_cast<char>(kCommandMode), static_cast<char>(kReset),
                            static_cast<char>(kAcceleratorOff)};
  if (OnFlush) OnFlush();
  bool wrote = WriteCOM(reinterpret_cast<const uint8_t*>(wake.data()), static_cast<int32_t>(wake.size()));
  Sleep(200);
  // Pull-down slew rate 1.37 V/us, write-1 low time 10 us, sample offset
  // 8 us, read the baud rate parameter, one 1-bit.
  const std::string setup = "\x17\x45\x5B\x0F\x91";
  uint8_t reply[5];
  bool detected = wrote && Transmit(setup, reply, 5) && reply[3] == 0x00 && (reply[4] & 0xF0) == 0x90 &&
                  (reply[4] & 0x0C) == 0;
  last_result_ = detected;
  return detected;
}

bool TOWNet::owTouchReset() {
  owLevel(kLevelNormal);
  std::string packet;
  ToCommandMode(packet);
  packet += static_cast<char>(speed_ | kReset);
  uint8_t reply = 0;
  if (!Transmit(packet, &reply, 1)) return false;
  uint8_t presence = reply & 0x03;
  if (presence != 1 && presence != 2) return false;
  program_available_ = (reply & 0x20) != 0;
  chip_bits_ = reply & 0x1C;
  return true;
}

uint8_t TOWNet::owTouchByte(uint8_t byte) {
  owLevel(kLevelNormal);
  std::string packet;
  ToDataMode(packet);
  AppendData(packet, byte);
  uint8_t reply = 0;
  if (!Transmit(packet, &reply, 1)) throw OWException("owTouchByte failed");
  return reply;
}

void TOWNet::owBlock(bool do_reset, uint8_t* buffer, int32_t count) {
  if (count > kMaxBlock) throw OWException("Block size too big");
  if (count < 0) throw EBugCheckError("Negative block size");
  if (do_reset && !owTouchReset()) throw OWException("No devices on net");
  owLevel(kLevelNormal);
  std::string packet;
  ToDataMode(packet);
  for (int32_t i = 0; i < count; ++i) AppendData(packet, buffer[i]);
  if (!Transmit(packet, buffer, count)) throw OWException("owBlock failed");
}

bool TOWNet::owAccess(const TRom& rom) {
  if (!owTouchReset()) return false;
  uint8_t block[9];
  block[0] = kMatchRom;
  std::copy(rom.begin(), rom.end(), block + 1);
  owBlock(false, block, 9);
  return block[0] == kMatchRom && std::equal(rom.begin(), rom.end(), block + 1);
}

uint8_t TOWNet::owLevel(uint8_t level) {
  if (level == level_) return level_;
  if (level != kLevelNormal && level != kLevelStrongPullup && level != kLevelProgram)
    throw OWException("invalid level!");
  if (level == kLevelProgram && !program_available_) return level_;
  std::string packet;
  ToCommandMode(packet);
  uint8_t reply[2];
  switch (level) {
    case kLevelNormal:
      // Stop the pulse, run a pulse without prime, stop it: two pulse replies.
      packet += static_cast<char>(kStopPulse);
      packet += static_cast<char>(kPulse5V);
      packet += static_cast<char>(kStopPulse);
      if (Transmit(packet, reply, 2) && reply[0] >= 0xE0 && reply[1] >= 0xE0) level_ = kLevelNormal;
      break;
    case kLevelStrongPullup:
      packet += static_cast<char>(kPullupInfinite);
      packet += static_cast<char>(kPulse5V);
      if (Transmit(packet, reply, 1) && (reply[0] & 0x81) == 0) level_ = kLevelStrongPullup;
      break;
    default:
      packet += static_cast<char>(kProgramDuration);
      packet += static_cast<char>(kPulse12V);
      if (Transmit(packet, reply, 1) && (reply[0] & 0x81) == 0) level_ = kLevelProgram;
      break;
  }
  return level_;
}

bool TOWNet::owWriteBytePower(uint8_t byte) {
  std::string packet;
  ToCommandMode(packet);
  packet += static_cast<char>(kPullupInfinite);
  for (int i = 0; i < 8; ++i) {
    uint8_t command = kBit | speed_;
    if ((byte >> i) & 1) command |= 0x10;
    if (i == 7) command |= 0x02;
    packet += static_cast<char>(command);
  }
  uint8_t reply[9];
  if (!Transmit(packet, reply, 9)) return false;
  if ((reply[0] & 0x81) != 0) return false;
  level_ = kLevelStrongPullup;
  uint8_t back = 0;
  for (int i = 0; i < 8; ++i)
    if (reply[1 + i] & 0x01) back |= static_cast<uint8_t>(1 << i);
  return back == byte;
}

bool TOWNet::owFirst(bool do_reset, bool alarm_only) {
  last_discrepancy_ = 0;
  last_device_ = false;
  last_family_discrepancy_ = 0;
  DebugWrite("owFirst");
  return owNext(do_reset, alarm_only);
}

bool TOWNet::owNext(bool do_reset, bool alarm_only) {
  DebugWrite("owNext");
  auto clear = [this] {
    last_discrepancy_ = 0;
    last_device_ = false;
    last_family_discrepancy_ = 0;
  };
  if (last_device_) {
    clear();
    return false;
  }
  if (do_reset && !owTouchReset()) {
    last_discrepancy_ = 0;
    last_family_discrepancy_ = 0;
    throw OWException("No devices on net");
  }
  // The accelerator takes two bits per ROM bit; the odd one is the branch to
  // take at a discrepancy: the previous ROM up to the last discrepancy, 1 there.
  uint8_t search[16] = {};
  if (last_discrepancy_ != 0xFF) {
    for (int i = 0; i < 64; ++i) {
      bool bit = i < last_discrepancy_ - 1 ? GetBit(rom_.data(), i) : i == last_discrepancy_ - 1;
      if (bit) SetBit(search, 2 * i + 1);
    }
  }
  std::string packet;
  ToDataMode(packet);
  AppendData(packet, alarm_only ? kAlarmSearch : kSearchRom);
  ToCommandMode(packet);
  packet += static_cast<char>(speed_ | kAcceleratorOn);
  ToDataMode(packet);
  for (uint8_t b : search) AppendData(packet, b);
  ToCommandMode(packet);
  packet += static_cast<char>(speed_ | kAcceleratorOff);
  uint8_t reply[17];
  if (!Transmit(packet, reply, 17)) return false;

  TRom rom{};
  uint8_t new_discrepancy = 0xFF;
  const uint8_t* bits = reply + 1;
  for (int i = 0; i < 64; ++i) {
    bool chosen = GetBit(bits, 2 * i + 1);
    if (chosen) SetBit(rom.data(), i);
    if (GetBit(bits, 2 * i) && !chosen) {
      new_discrepancy = static_cast<uint8_t>(i + 1);
      if (i < 8) last_family_discrepancy_ = static_cast<uint8_t>(i + 1);
    }
  }
  CheckCRC(rom.data(), 0, 8, true, 0);
  if (last_discrepancy_ == 63 || rom[0] == 0) {
    clear();
    throw OWException("Search error");
  }
  last_device_ = new_discrepancy == last_discrepancy_ || new_discrepancy == 0xFF;
  rom_ = rom;
  last_discrepancy_ = new_discrepancy;
  return true;
}

bool TOWNet::ReadPowerSupply(const TRom& rom) {
  if (!ow::HasPowerSupplyQuery(rom[0])) {
    char text[64];
    std::snprintf(text, sizeof text, "Unknown family %d for ReadPowerSupply", rom[0]);
    throw OWException(text);
  }
  if (!owAccess(rom)) return false;
  owWriteByte(kReadPowerSupply);
  // A parasite-powered device pulls the first read slot low.
  return (owReadByte() & 0x01) == 0;
}

bool TOWNet::WaitNotBusy(const char* what) {
  uint32_t start = clock_->TickCount();
  while (owReadByte() == 0) {
    if (clock_->TickCount() - start >= kBusyWaitMs) {
      DebugWriteFmt("%s not finished after %u ms: node not answering", what, kBusyWaitMs);
      return false;
    }
  }
  return true;
}

bool TOWNet::owReadTemperature(const TRom& rom, bool do_convert, bool parasite, double& value) {
  DebugWrite("owReadTemperature");
  const uint8_t family = rom[0];
  bool glitch_seen = false;
  bool power_on_seen = false;
  bool valid = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(500);
    if (do_convert) {
      if (!owAccess(rom)) continue;
      if (parasite) {
        if (!owWriteBytePower(kConvertT)) continue;
        Sleep(1000);
      } else {
        owWriteByte(kConvertT);
        if (!WaitNotBusy("Temperature conversion")) return false;
      }
      if (owLevel(kLevelNormal) != kLevelNormal) continue;
    }
    if (family == ow::kFamilyDs2438) {
      // The conversion lands in page 0; the scratchpad has it after a recall.
      if (!owAccess(rom)) continue;
      uint8_t recall[2] = {kRecallMemory, 0x00};
      owBlock(false, recall, 2);
    }
    if (!owAccess(rom)) continue;
    uint8_t block[11];
    int32_t head = 0;
    block[head++] = kReadScratchpad;
    if (family == ow::kFamilyDs2438) block[head++] = 0x00;
    std::memset(block + head, 0xFF, 9);
    owBlock(false, block, head + 9);
    const uint8_t* s = block + head;
    if (!CheckCRC(s, 0, 9, false, 0)) continue;
    if (ow::IsNoReply(s, 9)) {
      DebugWrite("No reply: " + HexBytes(s, 9));
      continue;
    }
    if (family == ow::kFamilyDs2438) {
      value = ow::DecodeDs2438Temperature(s);
      return true;
    }
    if (ow::IsDs18b20Kind(family)) {
      ow::TOwReading r = ow::DecodeDs18b20(s);
      value = r.value;
      return r.valid;
    }
    if (family == ow::kFamilyDs18s20) {
      if (!glitch_seen && ow::Ds18s20CountGlitch(s)) {
        glitch_seen = true;
        continue;
      }
      if (!power_on_seen && ow::Ds18s20PowerOn(s)) {
        power_on_seen = true;
        continue;
      }
      ow::TOwReading r = ow::DecodeDs18s20(s);
      if (s[7] == 0) continue;  // no COUNT_PER_C: not a reading
      value = r.value;
      return r.valid;
    }
  }
  return valid;
}

void TOWNet::AccessOrRaise() {
  if (!owAccess(rom_)) throw OWException("Failed to access node");
}

// Recall page 0 and read it; false when its CRC is wrong or nobody answered.
bool TOWNet::ReadDs2438Page0(uint8_t* page) {
  AccessOrRaise();
  uint8_t recall[2] = {kRecallMemory, 0x00};
  owBlock(false, recall, 2);
  AccessOrRaise();
  uint8_t block[11] = {kReadScratchpad, 0x00};
  std::memset(block + 2, 0xFF, 9);
  owBlock(false, block, 11);
  std::memcpy(page, block + 2, 9);
  if (!CheckCRC(page, 0, 9, false, 0)) return false;
  return !ow::IsNoReply(page, 9);
}

bool TOWNet::Volt_AD(bool vdd) {
  TDebugBracket bracket("---- Volt_AD ----", "---- Volt_AD done ----");
  uint8_t page[9];
  if (!ReadDs2438Page0(page)) return false;
  if (((page[0] & ow::kDs2438ConfigAD) != 0) == vdd) return true;
  AccessOrRaise();
  uint8_t config = vdd ? (page[0] | ow::kDs2438ConfigAD) : (page[0] & ~ow::kDs2438ConfigAD);
  config = static_cast<uint8_t>((config | 0x01) & ~0x06);
  uint8_t write[10] = {kWriteScratchpad, 0x00, config};
  std::memcpy(write + 3, page + 1, 7);
  owBlock(false, write, 10);
  AccessOrRaise();
  uint8_t copy[2] = {kCopyScratchpad, 0x00};
  owBlock(false, copy, 2);
  return WaitNotBusy("Scratchpad copy");
}

bool TOWNet::Volt_Reading(bool vdd, double& volts) {
  TDebugBracket bracket("---- Volt_Reading ----", "---- Volt_Reading done ----");
  if (!Volt_AD(vdd)) return false;
  AccessOrRaise();
  if (!owWriteByte(kConvertV)) return false;
  if (!WaitNotBusy("Voltage conversion")) return false;
  uint8_t page[9];
  if (!ReadDs2438Page0(page)) return false;
  if (!vdd && (page[0] & ow::kDs2438ConfigAD) != 0) return false;
  volts = ow::DecodeDs2438Voltage(page);
  return true;
}

bool TOWNet::Get_Temperature(double& celsius) {
  TDebugBracket bracket("---- Get_Temperature ----", "---- Get_Temperature done ----");
  AccessOrRaise();
  uint8_t recall[2] = {kRecallMemory, 0x00};
  owBlock(false, recall, 2);
  return owReadTemperature(rom_, true, false, celsius);
}

bool TOWNet::owReadHumidity(const TRom& rom, double& humidity) {
  TDebugBracket bracket("------------- owReadHumidity start -------------",
                        "------------- owReadHumidity finish -------------");
  rom_ = rom;
  for (int attempt = 0; attempt < 3; ++attempt) {
    double vdd = 0;
    double vad = 0;
    double celsius = 0;
    // A supply of 0 V would turn any sensor voltage into 100 %.
    if (Volt_Reading(true, vdd) && vdd > 0 && Volt_Reading(false, vad) && Get_Temperature(celsius)) {
      humidity = ow::HumidityFromVoltages(vad, vdd, celsius);
      return true;
    }
    DebugWrite("owReadHumidity");
    Sleep(1000);
  }
  return false;
}

bool TOWNet::owReadCounter(const TRom& rom, bool reset, int64_t& first, int64_t& second) {
  first = -1;
  second = -1;
  if (!owAccess(rom)) return false;
  uint8_t buffer[30] = {kReadCounter};
  std::memset(buffer + 1, 0xFF, 11);
  owBlock(false, buffer, 12);
  if (!ow::DecodeCounterReply(buffer, first, second)) {
    DebugWrite("Bad or no reply: " + HexBytes(buffer, 30));
    return false;
  }
  DebugWrite("Good reply: " + HexBytes(buffer, 30));
  return reset ? owResetCounter(rom) : true;
}

bool TOWNet::owResetCounter(const TRom& rom) {
  DebugWrite("owResetCounter");
  if (!owAccess(rom)) return false;
  return owTouchByte(kResetCounter) == kResetCounter;
}

bool TOWNet::CheckCRC(const uint8_t* buffer, int32_t start, int32_t count, bool raise_on_error, uint8_t expected) {
  uint8_t crc = 255;
  if (count > 0) crc = OwCrc8(buffer + start, static_cast<size_t>(count));
  if (crc == expected) return true;
  DebugWrite("CRC fail on data: " + HexBytes(buffer + start, count));
  if (raise_on_error) throw OWException("CRC error!");
  return false;
}

std::string TOWNet::HexBytes(const uint8_t* buffer, int32_t count) {
  std::string text;
  char pair[4];
  for (int32_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", buffer[i]);
    if (i > 0) text += ' ';
    text += pair;
  }
  return text;
}
