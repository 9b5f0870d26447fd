// The panel's documents: loading whole documents and clipboard data,
// creating one control from its block, saving, copying a panel, and the
// clipboard under the engine's MIME type.

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <optional>

#include "ScopeGuard.h"
#include "VektErrors.h"
#include "VektHistory.h"
#include "VektLinkProps.h"
#include "VektLayers.h"
#include "VektPanel.h"
#include "VektScopes.h"
#include "VektPicture.h"
#include "VektPictureCodec.h"
#include "VektProps.h"
#include "VektRegistry.h"
#include "VektSchemes.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

// rfind starting at position 0 can only match at the very start, so this tests for a prefix
// without searching the rest of the string.
bool BeginsWith(const std::string& s, const char* keyword) { return s.rfind(keyword, 0) == 0; }

}  // namespace

// Only saving and copying may write binary; a load finds its format from the data itself. The
// process is kept in process_ so that ReportProgress can tell the filer's own steps from those of
// a larger operation.
std::unique_ptr<TVektFiler> TVektPanel::CreateFiler(QIODevice* stream, TVektFilerProcess process, bool binary) {
  auto filer = std::make_unique<TVektFiler>(stream);
  if ((process == ppSave || process == ppCopy) && binary) filer->SetBinary(true);
  filer->OnProgress = [this](TVektFiler* f, int progress, TVektFilerProcess p) { ReportProgress(f, progress, p); };
  process_ = process;
  return filer;
}

// During a copy (process_ is ppCopy) the save fills 0–50 and the load 50–100: save at 60 reports
// 30, load at 60 reports 80. Other mismatched steps are not reported.
void TVektPanel::ReportProgress(TVektFiler*, int progress, TVektFilerProcess process) {
  if (!OnProgress) return;
  if (process == process_) {
    OnProgress(this, progress, process);
  } else if (process_ == ppCopy) {
    if (process == ppSave) OnProgress(this, progress / 2, ppCopy);
    else if (process == ppLoad) OnProgress(this, progress / 2 + 50, ppCopy);
  }
}

bool TVektPanel::LoadFromStream(QIODevice* stream, int mode) {
  std::unique_ptr<TVektFiler> filer = CreateFiler(stream, ppLoad, false);
  return LoadFromFiler(*filer, mode);
}

// The brackets open in this order (selection update, history off for a whole document, loading)
// and finish closes all of them. It runs exactly once, either from the failure guard or after the
// guarded block.
bool TVektPanel::LoadFromFiler(TVektFiler& filer, int mode) {
  BeginSelectionUpdate();
  if (mode == 0) history_->DisableRecording();
  BeginLoading();
  loadMode_ = mode;
  auto finish = [&] {
    EndSelectionUpdate();
    EndLoading();
    if (mode == 0) history_->EnableRecording();
  };
  {
    // If reading fails, a whole-document load falls back to a new document before the brackets
    // close. A failure of that reset is reported and swallowed, so the original error still
    // propagates.
    plat::OnFailure undo("Ending a failed TVektPanel::LoadFromFiler", [&] {
      if (mode == 0) {
        try {
          NewDocument();
        } catch (...) {
          plat::ReportSwallowed("Resetting the document after a failed load");
        }
      }
      finish();
    });
    TVektControl* parent = nullptr;
    // A paste goes into the active scheme and clears the selection first, so that only the pasted
    // controls end up selected. A whole-document load starts from an empty document.
    if (mode == 1) {
      parent = activeScheme_;
      UnselectAll();
    } else {
      EmptyDocument();
    }
    std::string line;
    filer.ReadLine(line);
    // A binary stream starts with a "vektbinary" marker line, and the header follows it.
    if (line == "vektbinary") filer.ReadLine(line);
    // A loaded document remembers its format, so a later save writes the same kind.
    if (mode == 0) SaveAsBinary = filer.Binary();
    // "document" is accepted in both modes, "clipboard" only when pasting.
    if (!BeginsWith(line, "document") && !(mode == 1 && BeginsWith(line, "clipboard")))
      throw EReadError("Data format error");
    size_t blank = line.find(' ');
    // In either mode, the text after the first blank renames the schemes root: "document  Plan "
    // gives "Plan".
    if (blank != std::string::npos) schemes_->SetName(std::string(Trim(std::string_view(line).substr(blank + 1))));
    TVektFilerBlock document(filer);
    // Pasted blocks land inside a scheme: they count as deep as they will stand.
    std::optional<TVektFilerBlock> scheme;
    if (mode == 1) scheme.emplace(filer);
    // The loop stops at "end" or at the end of the data and skips library blocks. Object lines
    // load controls under parent (null for a whole document). Other lines are properties of the
    // schemes root; their references wait in refs_ until loading ends.
    while (filer.ReadLine(line)) {
      if (StrBeginsWith(line, "end")) break;
      if (filer.OpensLibrary(line)) filer.SkipBlock();
      else if (StrBeginsWith(line, "object")) LoadControl(filer, parent, false, line);
      else schemes_->Props().LoadPropRefs(filer, line, &refs_);
    }
  }
  {
    // Resolving references moves controls to their layers; each would invalidate its own
    // rectangle, yet the whole window is invalidated when this block ends.
    const bool outer = repaintAllFollows_;
    // Set before finish, so the reference resolution in EndLoading skips per-control invalidation.
    // The outer value is restored, which lets loads nest.
    repaintAllFollows_ = true;
    TFinally repaint{[this, outer] {
      repaintAllFollows_ = outer;
      InvalidateAll();
    }};
    finish();
    if (mode == 0) {
      // A document without schemes or layers still shows one of each.
      if (!activeScheme_ && schemes_->Count() > 0) SetActiveScheme(schemes_->GetScheme(0));
      if (!activeLayer_ && layers_->Count() > 0) SetActiveLayer(layers_->GetLayer(0));
      // Cleared after the activation calls above, so the document starts out unmodified.
      Modified = false;
    }
  }
  // Failures raise instead of returning false.
  return true;
}

// Each control gets its own loading bracket, nested in any bracket the caller holds. The guard
// closes it if LoadVektControl throws.
TVektControl* TVektPanel::LoadControl(TVektFiler& filer, TVektControl* parent, bool flag, const std::string& line) {
  BeginLoading();
  TVektControl* control = nullptr;
  {
    plat::OnFailure undo("Ending the load after a failed TVektPanel::LoadControl", [&] { EndLoading(); });
    control = LoadVektControl(this, filer, parent, flag, line);
  }
  if (control && loadMode_ == 1) {
    // Part of the creation step recorded for the control: not a step of its own.
    history_->DisableRecording();
    // Re-enables recording when the scope ends, even if SetLayer or Select throws.
    struct TEnable {
      THistory* H;
      ~TEnable() { H->EnableRecording(); }
    } enable{history_.get()};
    // A pasted control without a layer takes the active one, unless its Layer property carries
    // flag 0x10.
    if (!control->Layer() && !(control->LayerProp()->Flags() & 0x10) && activeLayer_) control->SetLayer(activeLayer_);
    // Only direct children of a scheme are selected; controls nested in pasted groups are not.
    if (control->Parent() && control->Parent()->Is(&TVektCustomScheme::Class)) Select(control);
  }
  EndLoading();
  return control;
}

// The filer writes in the panel's chosen format and is set back to text at the end.
bool TVektPanel::SaveToFiler(TVektFiler& filer, int mode, bool childrenOnly, TVektControl* control) {
  filer.SetBinary(SaveAsBinary);
  bool written = false;
  if (mode == 0) {
    filer.WriteLine("document " + schemes_->GetName());
    // With no control given, the children of the schemes root are written, that is, all schemes.
    if (!control) {
      control = schemes_;
      childrenOnly = true;
    }
    // The roots themselves are not written. One is subtracted for the layers root, and one more
    // for Control when only its children go.
    filer.SetTotal(CountControls(layers_) + CountControls(control) - (childrenOnly ? 1 : 0) - 1);
    filer.SetSaveProgress(0);
    schemes_->Props().SaveToFiler(filer, "  ", false);
    for (int i = 0; i < layers_->Count(); ++i) layers_->Children(i)->SaveToFiler(filer, "  ");
    if (childrenOnly) {
      for (int i = 0; i < control->Count(); ++i) control->Children(i)->SaveToFiler(filer, "  ");
    } else {
      control->SaveToFiler(filer, "  ");
    }
    // Only a save of the whole document counts as unmodified.
    if (control == schemes_) Modified = false;
    written = true;
  } else if (!selection_.empty()) {
    filer.WriteLine("clipboard");
    filer.SetTotal(0);
    // Only the first selected control's scheme is walked. Its paint order goes layer by layer, so
    // the saved controls keep their stacking.
    TVektCustomScheme* scheme = selection_.front()->GetParentScheme();
    if (scheme) {
      TPaintOrder order;
      scheme->GetPaintOrder(order);
      for (const TPaintOrder::TLayerRef& l : order.Layers)
        for (int i = l.First; i >= 0; i = order.Controls[static_cast<size_t>(i)].Next) {
          TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
          if (IsSelected(c)) c->SaveToFiler(filer, "  ");
        }
    }
    written = true;
  }
  if (written) filer.WriteLine("end");
  if (filer.Binary()) filer.SetBinary(false);
  return written;
}

void TVektPanel::Assign(TVektPanel& source) {
  // Saving reports the first half of the copy, loading the second.
  auto progress = [this](TVektFiler* f, int value, TVektFilerProcess p) { ReportProgress(f, value, p); };
  // Source is saved into memory, then read back here as a whole document. process_ = ppCopy makes
  // ReportProgress split the progress into halves.
  QByteArray data;
  process_ = ppCopy;
  {
    plat::OnFailure undo("Ending the copy after a failed TVektPanel::Assign", [&] { process_ = ppUnknown; });
    {
      QBuffer stream(&data);
      stream.open(QIODevice::WriteOnly);
      TVektFiler filer(&stream);
      filer.OnProgress = progress;
      source.SaveToFiler(filer, 0);
    }
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    TVektFiler filer(&stream);
    filer.OnProgress = progress;
    // The load's progress total is the byte count of the saved data.
    filer.SetTotal(data.size());
    LoadFromFiler(filer, 0);
  }
  process_ = ppUnknown;
}

// --- clipboard ---

std::unique_ptr<QMimeData> TVektPanel::CopySelection() {
  QByteArray data;
  {
    QBuffer stream(&data);
    stream.open(QIODevice::WriteOnly);
    std::unique_ptr<TVektFiler> filer = CreateFiler(&stream, ppSave, SaveAsBinary);
    // The scope ends the filer and stream before data is used. Nothing selected returns null.
    if (!SaveToFiler(*filer, 1)) return nullptr;
  }
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kMimeType, data);
  return mime;
}

bool TVektPanel::CopyToClipboard() {
  std::unique_ptr<QMimeData> mime = CopySelection();
  if (!mime) return false;
  // The clipboard takes ownership of the data.
  QGuiApplication::clipboard()->setMimeData(mime.release());
  return true;
}

bool TVektPanel::CanPaste(bool ownFormatOnly) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  if (data->hasFormat(kMimeType)) return true;
  // Unless only the engine's format is wanted, an image or text on the clipboard can also be
  // pasted.
  return !ownFormatOnly && (data->hasImage() || data->hasText());
}

void TVektPanel::PasteFromClipboard(bool ownFormatOnly) {
  PasteFromMimeData(QGuiApplication::clipboard()->mimeData(), ownFormatOnly);
}

void TVektPanel::PasteFromMimeData(const QMimeData* data, bool ownFormatOnly) {
  if (!data) return;
  if (data->hasFormat(kMimeType)) {
    QByteArray bytes = data->data(kMimeType);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    std::unique_ptr<TVektFiler> filer = CreateFiler(&stream, ppLoad, false);
    LoadFromFiler(*filer, 1);
    return;
  }
  // Foreign data needs an active scheme to land in.
  if (ownFormatOnly || !activeScheme_) return;
  TVektControl* control = nullptr;
  if (data->hasImage()) {
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    QByteArray bmp;
    QBuffer out(&bmp);
    out.open(QIODevice::WriteOnly);
    // The image is stored as BMP bytes, which become the data of a new picture control.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "BMP")) return;
    control = CreateShapeForPaste("TVektPicture");
    if (!control) return;
    if (auto* picture = control->FindPropAs<TPictureProp>("Picture"))
      picture->SetData(PictureDataOfFile(std::string(bmp.constData(), static_cast<size_t>(bmp.size()))));
  } else if (data->hasText()) {
    control = CreateShapeForPaste("TVektText");
    if (!control) return;
    if (auto* text = control->FindPropAs<TStrListProp>("Text")) text->SetText(EncodeVektText(data->text()));
  } else {
    return;
  }
  // Switched on and then off again: any sizing that switching it on triggers happens once, and the
  // control keeps that size afterwards.
  if (auto* autoSize = control->FindPropAs<TBoolProp>("AutoSize")) {
    autoSize->SetValue(true);
    autoSize->SetValue(false);
  }
  // Centring comes after the sizing, so it uses the final size.
  CentreInView(control);
  UnselectAll();
  Select(control);
}

TVektControl* TVektPanel::CreateShapeForPaste(const char* className) {
  const TVektControlClass* cls = FindVektControlClass(className);
  // Null when no class of that name is registered; the caller then pastes nothing.
  if (!cls) return nullptr;
  return cls->Create(this, activeScheme_, activeLayer_);
}

// The viewport's corners are converted to document units, and the control is centred between them.
// With corners at 0 and 100000 and a width of 20000, Left becomes 40000. The update bracket makes
// the move a single change.
void TVektPanel::CentreInView(TVektControl* control) {
  TPoint a{0, 0}, b{viewport()->width(), viewport()->height()};
  TVektPanelLink::ClientToDoc(a);
  TVektPanelLink::ClientToDoc(b);
  control->BeginUpdate();
  control->SetLeft((a.X + b.X - control->GetWidth()) / 2);
  control->SetTop((a.Y + b.Y - control->GetHeight()) / 2);
  control->EndUpdate();
}
