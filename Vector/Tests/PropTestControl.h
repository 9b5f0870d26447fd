#pragma once
// A minimal control for the property tests: one property of every kind in
// one list, its hooks wired the way controls wire them, and every
// announcement written to Events ("before X", "after X").

#include <QBuffer>
#include <string>
#include <vector>

#include "VektDocTest.h"
#include "VektFiler.h"
#include "VektPicture.h"
#include "VektPropList.h"
#include "VektStyleProps.h"
#include "VektValueProps.h"

struct TPropTestControl : TVektObject {
  TPropList Props{this};
  TLongWordProp* ID = new TLongWordProp(&Props, "ID");
  TIntProp* Tag = new TIntProp(&Props, "Tag");
  TIntProp* Left = new TIntProp(&Props, "Left");
  TStrProp* Caption = new TStrProp(&Props, "Caption");
  TEnumProp* Kind = new TEnumProp(&Props, "Kind");
  TBoolProp* Visible = new TBoolProp(&Props, "Visible");
  TStrListProp* Hint = new TStrListProp(&Props, "Hint");
  TUserDataProp* UserData = new TUserDataProp(&Props, "UserData");
  TDataProp* Points = new TDataProp(&Props, "Points");
  TIntProp* Target = new TIntProp(&Props, "Target");
  TBrushProp* Brush = new TBrushProp(&Props, "Brush");
  TPenProp* Pen = new TPenProp(&Props, "Pen");
  TLineCapProp* BeginCap = new TLineCapProp(&Props, "BeginCap");
  TFontProp* Font = new TFontProp(&Props, "Font");
  TPictureProp* Picture = new TPictureProp(&Props, "Picture");
  TBackgroundOptionsProp* Background = new TBackgroundOptionsProp(&Props, "Background");

  // The control's own data behind Points.
  std::string PointBytes;
  std::vector<std::string> Events;
  std::vector<std::string> LoadErrors;

  TPropTestControl() {
    Left->SetFlags(0x42);
    Target->SetFlags(0x82);
    Kind->AddItem("kOne");
    Kind->AddItem("kTwo");
    Kind->AddItem("kThree");
    Points->OnGetData = [this](TDataProp*, TVektValue& v) {
      if (!PointBytes.empty()) v = TVektValue::Raw(PointBytes);
    };
    Points->OnSetData = [this](TDataProp*, const TVektValue& v) { PointBytes = v.Bytes; };
    Props.OnPropBeforeChanged = [this](TPropList*, TCustomProp* p) { Events.push_back("before " + p->PropName()); };
    Props.OnPropChanged = [this](TPropList*, TCustomProp* p) { Events.push_back("after " + p->PropName()); };
    // As controls do: a complex property is asked about each sub-property.
    Props.OnPropStored = [](TPropList*, TCustomProp* p, const std::string& sub, bool& stored) {
      if (p->PropType() == ptComplex && !sub.empty()) stored = p->IsSubPropStored(sub);
    };
    Picture->OnLoadError = [this](TPictureProp*, const std::exception& e) { LoadErrors.push_back(e.what()); };
  }

  std::string Save(bool binary, bool forced) {
    QByteArray data;
    QBuffer stream(&data);
    stream.open(QIODevice::WriteOnly);
    TVektFiler filer(&stream);
    filer.SetBinary(binary);
    Props.SaveToFiler(filer, "", forced);
    filer.SetBinary(false);
    return Str(data);
  }

  // Loads every line of Data (either form); RefList receives deferred values when given.
  void Load(const std::string& data, TPropRefList* refList = nullptr) {
    QByteArray bytes = Bytes(data);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TVektFiler filer(&stream);
    std::string line;
    while (filer.ReadLine(line))
      if (!line.empty()) Props.LoadPropRefs(filer, line, refList);
  }
};
