/*
 * Implements a picture control whose AutoSize, Picture and FrameIndex properties drive its size
 * and painting. Changes to AutoSize or Picture go through PropChanged into ApplyAutoSize. That
 * sets Width and Height to the picture's pixel size times 1000 and then marks both read-only.
 * Loading skips this, and DoNotify locks the sizes once the load has finished. Paint draws the
 * chosen frame stretched into the paint rectangle, or, in edit mode without a graphic, the panel's
 * placeholder.
 */
#include "VektPictureControl.h"

#include <climits>

#include "VektCanvas.h"
#include "VektPicture.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektPicture::Class{"TVektPicture", &TVektControl::Class, &CreateVektControl<TVektPicture>, 0,
                                            vcCreatePicture};

void TVektPicture::CreateProperties() {
  TVektControl::CreateProperties();
  autoSize_ = new TBoolProp(&Props(), "AutoSize");
  picture_ = new TPictureProp(&Props(), "Picture");
  // A picture that fails to load is reported to the owning panel; without an owner the error goes
  // nowhere.
  picture_->OnLoadError = [this](TPictureProp* sender, const std::exception& error) {
    if (owner_) owner_->PropLoadError(sender, error);
  };
  frameIndex_ = new TIntProp(&Props(), "FrameIndex");
}

void TVektPicture::ControlCreate() {
  SetWidth(1);
  SetHeight(1);
  TVektControl::ControlCreate();
  SetVisible(true);
}

bool TVektPicture::GetAutoSize() const { return autoSize_->GetValue(); }
void TVektPicture::SetAutoSize(bool v) { autoSize_->SetValue(v); }
int32_t TVektPicture::GetFrameIndex() const { return frameIndex_->GetValue(); }
void TVektPicture::SetFrameIndex(int32_t v) { frameIndex_->SetValue(v); }

void TVektPicture::SetSizeReadOnly(bool readOnly) {
  // Only the pfReadOnly bit is set or cleared on both size properties; their other flag bits are
  // kept.
  for (TIntProp* p : {width_, height_})
    p->SetFlags(readOnly ? p->Flags() | pfReadOnly : p->Flags() & ~pfReadOnly);
}

void TVektPicture::ApplyAutoSize() {
  // With AutoSize off, or while the panel or the property list loads, nothing changes, so a
  // document's stored Width and Height stand.
  if (!GetAutoSize() || (owner_ && owner_->IsLoading()) || Props().IsLoading()) return;
  const int64_t w = picture_->Width(), h = picture_->Height();
  // The size in document units must fit 32 bits; a larger picture keeps
  // the control's size.
  if (w > 0 && h > 0 && w * 1000 <= INT32_MAX && h * 1000 <= INT32_MAX) {
    // The flags are cleared first so the size setters below are not refused; a 640 x 480 picture
    // gives 640000 x 480000.
    SetSizeReadOnly(false);
    BeginUpdate();
    SetWidth(static_cast<int32_t>(w * 1000));
    SetHeight(static_cast<int32_t>(h * 1000));
    EndUpdate();
  }
  // Also reached when the picture is empty or too large, so with AutoSize on the sizes end
  // read-only even if they were not changed.
  SetSizeReadOnly(true);
}

void TVektPicture::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektControl::PropChanged(sender, prop);
  // Turning AutoSize off unlocks the sizes; turning it on resizes and locks them. A new picture
  // always calls ApplyAutoSize, which returns at once when AutoSize is off.
  if (prop == autoSize_) {
    if (GetAutoSize()) ApplyAutoSize();
    else SetSizeReadOnly(false);
  } else if (prop == picture_) {
    ApplyAutoSize();
  }
}

void TVektPicture::DoNotify(uint8_t notify) {
  // Read-only sizes would refuse the document's Width and Height lines, so
  // a loaded control locks them only now.
  if (notify == fnLoaded && GetAutoSize()) SetSizeReadOnly(true);
  TVektControl::DoNotify(notify);
}

void TVektPicture::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // AutoSize is written only when true and FrameIndex only when non-zero; every other property
  // follows the base class.
  if (prop == autoSize_) stored = GetAutoSize();
  else if (prop == frameIndex_) stored = GetFrameIndex() != 0;
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

void TVektPicture::PaintAll(TVektCanvas& canvas, int32_t paintX, int32_t paintY) {
  // Buffering is 1 only when the picture reports a fast buffer, and is set before the base
  // PaintAll runs.
  Buffering = picture_->FastBuffer() ? 1 : 0;
  TVektControl::PaintAll(canvas, paintX, paintY);
}

void TVektPicture::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  if (picture_->HasGraphic()) {
    // The mask is used when exporting with the panel's mask option on, or whenever the control has
    // any transparency.
    const bool useMask = (owner_ && owner_->IsExporting() && owner_->PaintUseMask()) || GetTransparency() > 0;
    picture_->Draw(canvas, paintRect, paintBuffer_, useMask, GetFrameIndex());
  } else if (owner_ && owner_->EditMode() && !owner_->IsExporting()) {
    owner_->PaintPlaceholder(canvas, paintRect);
  }
}

bool TVektPicture::IsPointInside(int32_t x, int32_t y) {
  // Without a graphic the control can be hit only in edit mode, where its placeholder is painted.
  if (!picture_->HasGraphic() && !(owner_ && owner_->EditMode())) return false;
  return TVektControl::IsPointInside(x, y);
}

TPoint TVektPicture::GetDefaultLinkPoint(int index) {
  // On the rectangle one pixel smaller: the picture's last pixel row and
  // column lie inside the control.
  const int32_t w = GetWidth() - 1000, h = GetHeight() - 1000;
  // Per index, 0 means start, 1 middle, 2 end: indices 0-2 run along the top left to right, 3 and
  // 4 down the right side, 5 and 6 back along the bottom, 7 is the left middle and 8 the centre. A
  // width of 11000 gives w 10000, so index 1 has x 5000.
  static const int kx[9] = {0, 1, 2, 2, 2, 1, 0, 0, 1}, ky[9] = {0, 0, 0, 1, 2, 2, 2, 1, 1};
  // An index outside 0..8 yields a default TPoint.
  if (index < 0 || index > 8) return {};
  auto at = [](int k, int32_t size) { return k == 0 ? 0 : k == 1 ? size / 2 : size; };
  return Point(at(kx[index], w), at(ky[index], h));
}
