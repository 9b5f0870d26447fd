#pragma once
// The fixture site of the plan tests: client objects as the service's
// "GetClients" stream carries them (panel 10 with partition 11 and zone 12,
// station 100, service 4), status records for them, and a plan in the text
// form with a zone, a partition of two boxes, a station, an alarm button, a
// decorative box and a control that refers to a second scheme.

#include <QImage>
#include <memory>
#include <string>

#include "BufferProtocol.h"
#include "ClientList.h"
#include "PlanFixture.h"
#include "VektCanvas.h"
#include "VektColors.h"
#include "ZelkorVektPanel.h"

namespace plantest {

inline std::string Bytes(const TBufferProtocol& b) {
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

class ClientStream {
 public:
  explicit ClientStream(int32_t own) { b_.WriteInteger(own); }
  void Add(TCustomSysObject& o) {
    TBufferProtocol r(32);
    o.SaveToBuffer(r);
    const std::string record = Bytes(r);
    b_.WriteInteger(o.ID());
    b_.WriteString(o.ClassTypeName());
    b_.WriteInteger(static_cast<int32_t>(record.size()));
    b_.WriteBuf(record.data(), static_cast<int32_t>(record.size()));
  }
  std::string Done() const { return Bytes(b_); }

 private:
  TBufferProtocol b_{32};
};

template <class T>
inline std::string StatusOf(T& o) {
  TBufferProtocol b(32);
  o.WriteStatus(b);
  return Bytes(b);
}

inline std::string ZoneStatus(uint16_t w) {
  auto z = TCustomSysObject::Create<TParadoxZone>();
  z->SetZoneStatus(w);
  return StatusOf(*z);
}
inline std::string PartitionStatus(uint8_t a, uint8_t b) {
  auto p = TCustomSysObject::Create<TParadoxPartition>();
  p->SetStatus(a, b);
  return StatusOf(*p);
}
inline std::string PanelStatus(int32_t connection_state) {
  auto p = TCustomSysObject::Create<TParadoxPanel>();
  p->SetConnectionState(connection_state, "x");
  return StatusOf(*p);
}
inline std::string StationStatus(uint8_t state, const std::string& user = "") {
  auto s = TCustomSysObject::Create<TLightClient>();
  s->SetState(state);
  s->SetUserName(user);
  return StatusOf(*s);
}

// Panel 10 (Flag2 as given, connected), partition 11, zone 12, station 100
// named "Desk 1", service 4.
inline std::string SiteStream(bool flag2 = true) {
  ClientStream s(100);
  auto service = TCustomSysObject::CreateOwned<TSysService>();
  service->SetID(4);
  s.Add(*service);
  auto station = TCustomSysObject::Create<TLightClient>();
  station->SetID(100);
  station->SetName("Desk 1");
  s.Add(*station);
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  panel->SetID(10);
  panel->SetFlag2(flag2);
  auto partition = TCustomSysObject::Create<TParadoxPartition>();
  partition->SetID(11);
  partition->SetName("Hall");
  partition->SetPanelId(10);
  partition->SetPartitionIndex(1);
  auto zone = TCustomSysObject::Create<TParadoxZone>();
  zone->SetID(12);
  zone->SetName("Door");
  zone->SetPanelId(10);
  zone->SetPartitionId(11);
  zone->SetZoneIndex(1);
  s.Add(*panel);
  s.Add(*partition);
  s.Add(*zone);
  zone.release();
  partition.release();
  return s.Done();
}

// Pixel positions of the fixture at 100 % with the document's origin at
// pixel (0, 0) (before the plan is normalised).
struct TAt {
  int x, y;
};
inline constexpr TAt kZone{108, 108};
inline constexpr TAt kBoxA{220, 120};
inline constexpr TAt kBoxB{320, 120};
inline constexpr TAt kStation{408, 108};
inline constexpr TAt kStationEdge{400, 108};
inline constexpr TAt kDecor{120, 320};

inline std::string SitePlan() {
  TLines body = Concat({
      {"object Zone1: TVektZone", "  Height = 16000", "  ID = 10", "  Layer = Layer1", "  Left = 100000",
       "  Link = 12", "  Top = 100000", "  Width = 16000", "end"},
      // The designer's own colour for "Armed, alarm in memory": yellow.
      {"object Part1: TVektPartition", "  property BrushArmedInMemory", "    Color = 65535", "  end",
       "  Height = 50000", "  ID = 11", "  Layer = Layer1", "  Left = 200000", "  Link = 11", "  Top = 100000",
       "  Width = 150000"},
      // Children of the group, relative to it.
      {"  object BoxA: TVektBox", "    Height = 50000", "    ID = 12", "    Layer = Layer1", "    Left = 0",
       "    Top = 0", "    Width = 50000", "  end", "  object BoxB: TVektBox", "    Height = 50000", "    ID = 13",
       "    Layer = Layer1", "    Left = 100000", "    Top = 0", "    Width = 50000", "  end", "end"},
      {"object Station1: TVektLightClient", "  Height = 16000", "  ID = 14", "  Layer = Layer1", "  Left = 400000",
       "  Link = 100", "  Top = 100000", "  Width = 16000", "end"},
      {"object Button1: TVektAlarmBtn", "  Alarm text = 'Fire'", "  Height = 40000", "  ID = 15",
       "  Layer = Layer1", "  Left = 300000", "  Text = (", "    'Fire!' )", "  Top = 250000",
       "  URL = 'http://example.test/fire?a=1'", "  Width = 100000", "end"},
      Box("Decor", 16, 100000, 300000, 50000, 50000, 0xFF0000),
      {"object RefArea: TVektBox", "  property Brush", "    Color = 65535", "  end", "  Height = 40000", "  ID = 17",
       "  Layer = Layer1", "  Left = 450000", "  Reference = 20", "  Top = 250000", "  Width = 40000", "end"},
  });
  TLines lines{"document Document", "  Height = 0", "  ID = 1", "  Version = 170", "  Width = 0",
               "  object Layer1: TVektLayer", "    ID = 3", "  end", "  object Scheme1: TAreaScheme",
               "    Default = True", "    ID = 2", "    Link = 0"};
  for (const std::string& l : body) lines.push_back("    " + l);
  lines.insert(lines.end(), {"  end", "  object Scheme2: TAreaScheme", "    ID = 20", "    Link = 0",
                             "    object Other: TVektBox", "      Height = 10000", "      ID = 21",
                             "      Layer = Layer1", "      Left = 0", "      Top = 0", "      Width = 10000",
                             "    end", "  end", "end"});
  return Join(lines);
}

// The active scheme painted at 100 % into W x H, document origin at (0, 0).
inline QImage PaintPlan(TZelkorVektPanel& view, int w = 600, int h = 400) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  TVektCanvas canvas(image);
  view.PaintTo(canvas, Rect(0, 0, w, h), Point(0, 0), 100, nullptr, false, false, false, false, false, false);
  return image;
}

inline TColor At(const QImage& image, TAt at) { return FromQRgb(image.pixel(at.x, at.y)); }

}  // namespace plantest
