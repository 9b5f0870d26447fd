#include "VektFontMap.h"

#include <iconv.h>

#include <QString>
#include <cerrno>
#include <map>
#include <memory>

#include "Exceptions.h"
#include "VektCanvas.h"

namespace {

// Installed turns true only after a successful Install.
struct TCodePage {
  std::string Name = "WINDOWS-1250";
  bool Installed = false;
};

TCodePage& CodePage() {
  static TCodePage cp;
  return cp;
}

// Bytes of CodePage as UTF-8; an invalid byte becomes U+FFFD.
QString Decode(iconv_t cd, const std::string& text) {
  // Leaves room for four UTF-8 bytes per input byte, plus some spare.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  // The converter handle is shared by every call of the decoder, so its shift state is reset
  // before each text.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    if (outLeft < 3) break;
    // U+FFFD in UTF-8.
    *dst++ = '\xEF';
    *dst++ = '\xBF';
    *dst++ = '\xBD';
    outLeft -= 3;
    ++in;
    --inLeft;
  }
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(dst - out.data()));
}

void Install(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("Unknown code page \"" + name + "\"");
  // The converter is closed when the last copy of the decoder closure is released, for example
  // when a later Install replaces the decoder.
  auto handle = std::shared_ptr<void>(cd, [](void* p) { iconv_close(static_cast<iconv_t>(p)); });
  SetVektTextDecoder([handle](const std::string& text) { return Decode(static_cast<iconv_t>(handle.get()), text); });
  // A failed iconv_open has already thrown by this point, so an unknown name leaves the previous
  // setting and decoder in place.
  CodePage().Name = name;
  CodePage().Installed = true;
}

}  // namespace

std::string MapFontFace(const std::string& face) {
  // The comparator lowercases copies of both keys, so "ARIAL" and "arial" both find "Arial".
  static const std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)> faces(
      {
          {"Arial", "Liberation Sans"},
          {"Helvetica", "Liberation Sans"},
          {"Arial Narrow", "Liberation Sans Narrow"},
          {"Times New Roman", "Liberation Serif"},
          {"Times", "Liberation Serif"},
          {"Courier New", "Liberation Mono"},
          {"Courier", "Liberation Mono"},
          {"MS Sans Serif", "DejaVu Sans"},
          {"Microsoft Sans Serif", "DejaVu Sans"},
          {"Tahoma", "DejaVu Sans"},
          {"Verdana", "DejaVu Sans"},
          {"Segoe UI", "DejaVu Sans"},
          {"MS Serif", "DejaVu Serif"},
          {"Lucida Console", "DejaVu Sans Mono"},
          {"Consolas", "DejaVu Sans Mono"},
      },
      [](const std::string& a, const std::string& b) {
        std::string x = a, y = b;
        for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return x < y;
      });
  auto it = faces.find(face);
  // A name that is not in the table comes back unchanged.
  return it == faces.end() ? face : it->second;
}

void SetVektCodePage(const std::string& codePage) { Install(codePage); }

std::string VektCodePage() { return CodePage().Name; }

// Does nothing after a successful SetVektCodePage or an earlier successful call.
void EnsureVektCodePage() {
  if (!CodePage().Installed) Install(CodePage().Name);
}
