#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "PictureFixtures.h"
#include "PropTestControl.h"
#include "TestGuiApp.h"
#include "TestImages.h"
#include "VektLinkedFile.h"

namespace {

struct PictureTest : ::testing::Test {
  TPropTestControl c;
  void SetUp() override { EnsureGuiApp(); }
};

bool Near(TColor a, TColor b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

QImage DrawPicture(TPictureProp* p, bool useMask = false) {
  QImage img = White(40, 20);
  TVektCanvas canvas(img);
  p->Draw(canvas, Rect(0, 0, 40, 20), nullptr, useMask, -1);
  return img;
}

TEST_F(PictureTest, EveryKindPaintsAndSavesBackByteForByte) {
  struct Case {
    const char* cls;
    std::string file;
    TPoint probe;
    TColor color;
    int width;
  } cases[] = {
      {"TBitmap", MakeBmp(), {5, 5}, clRed, 4},
      {"TBitmap", MakeBmp(), {35, 5}, clBlue, 4},
      {"TJPEGImage", MakeJpeg(clBlue), {20, 10}, clBlue, 16},
      {"TIcon", MakeIco(), {20, 10}, clLime, 4},
      {"TMetafile", MakeEmf(clRed), {20, 10}, clRed, 100},
      {"TMetafile", MakeWmf(clLime), {20, 15}, clLime, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cls);
    TPropTestControl d;
    std::string data = PictureData(k.cls, k.file);
    d.Picture->SetPropValue("Graphic", TVektValue::Raw(data));
    ASSERT_TRUE(d.LoadErrors.empty()) << d.LoadErrors.front();
    EXPECT_EQ(d.Picture->GraphicClass(), k.cls);
    EXPECT_EQ(d.Picture->Width(), k.width);
    EXPECT_TRUE(Near(At(DrawPicture(d.Picture), k.probe.X, k.probe.Y), k.color, 12));
    EXPECT_EQ(d.Picture->GetPropValue("Graphic").Bytes, data);
    // Through a whole document and back, in both forms.
    for (bool binary : {false, true}) {
      TPropTestControl e;
      e.Load(d.Save(binary, false));
      EXPECT_EQ(e.Picture->Data(), data);
    }
  }
  // The Windows metafile's line lies across the middle of its own image; the
  // enhanced one fills its frame to the last pixel.
  c.Picture->SetData(PictureData("TMetafile", MakeWmf(clLime)));
  EXPECT_EQ(At(c.Picture->Image(), 50, 25), clBlack);
  EXPECT_EQ(At(c.Picture->Image(), 50, 40), clLime);
  EXPECT_EQ(At(c.Picture->Image(), 5, 5), clRed);
  EXPECT_EQ(At(c.Picture->Image(), 15, 5), clBlue);
  EXPECT_EQ(At(c.Picture->Image(), 25, 5), clLime);
  c.Picture->SetData(PictureData("TMetafile", MakeEmf(clRed)));
  EXPECT_EQ(qAlpha(c.Picture->Image().pixel(99, 49)), 255);
}

TEST_F(PictureTest, BrokenPicturesGoToTheErrorEventAndDrawNothing) {
  std::string bmp = MakeBmp();
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"length beyond the data", PictureData("TBitmap", bmp).substr(0, 20)},
      {"class name cut", std::string("\x07TBit", 5)},
      {"unknown class", PictureData("TGifImage", bmp)},
      {"not a bitmap", PictureData("TBitmap", "BM" + std::string(60, '\x7F'))},
      {"not a JPEG", PictureData("TJPEGImage", "\xFF\xD8\xFF\xE0 garbage")},
      {"truncated JPEG", PictureData("TJPEGImage", MakeJpeg(clRed).substr(0, 40))},
      {"not a metafile", PictureData("TMetafile", std::string(60, '\0'))},
      {"metafile records overrun", PictureData("TMetafile", MakeEmf(clRed).substr(0, 130))},
      {"Windows metafile header", PictureData("TMetafile", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'))},
      {"Windows metafile without end", PictureData("TMetafile", MakeWmf(clRed).substr(0, 100))},
      {"Windows metafile record overrun", PictureData("TMetafile", [] {
         std::string m = MakeWmf(clRed);
         m[22 + 18] = '\x7F';
         return m;
       }())},
      {"metafile length below itself", std::string("\x09TMetafile\x02\0\0\0", 14)},
      {"not an icon", PictureData("TIcon", "\0\0\1\0garbage")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPropTestControl d;
    d.Picture->SetPropValue("Graphic", TVektValue::Raw(PictureData("TBitmap", bmp)));
    d.Picture->SetPropValue("Graphic", TVektValue::Raw(k.data));
    EXPECT_EQ(d.LoadErrors.size(), 1u);
    EXPECT_FALSE(d.Picture->HasGraphic());
    EXPECT_EQ(At(DrawPicture(d.Picture), 5, 5), clWhite);
    EXPECT_EQ(d.Save(false, false).find("Graphic"), std::string::npos);
  }
  // Without a handler the error reaches the loader.
  TPropTestControl e;
  e.Picture->OnLoadError = nullptr;
  EXPECT_THROW(e.Load("property Picture\r\n  Graphic = {\r\n    0754426974 }\r\nend\r\n"), Exception);
}

TEST_F(PictureTest, DamagedPicturesNeverCrash) {
  // Every byte of each kind overwritten in turn, with a deterministic pattern.
  for (const std::string& data : {PictureData("TMetafile", MakeWmf(clRed)), PictureData("TMetafile", MakeEmf(clRed)),
                                  PictureData("TBitmap", MakeBmp()), PictureData("TIcon", MakeIco()),
                                  PictureData("TJPEGImage", MakeJpeg(clRed))}) {
    for (size_t i = 0; i < data.size(); ++i) {
      std::string damaged = data;
      damaged[i] = static_cast<char>(damaged[i] ^ (i % 2 ? 0xFF : 0x80));
      TPropTestControl d;
      d.Picture->SetPropValue("Graphic", TVektValue::Raw(damaged));
      DrawPicture(d.Picture);
    }
  }
}

TEST_F(PictureTest, AutomaticBufferingKeepsPicturesAsData) {
  static bool active;
  active = false;
  TPictureProp::SetBufferingQuery([](TPictureProp*, bool& buffered, bool& onActive) {
    buffered = true;
    onActive = active;
  });
  std::string data = PictureData("TBitmap", MakeBmp());
  c.Picture->SetData(data);
  c.Picture->SetFastBuffer(true);
  EXPECT_TRUE(c.Picture->KeptAsData());
  EXPECT_FALSE(c.Picture->FastBuffer());
  // Off the active scheme the decoded image lives only for a paint.
  EXPECT_TRUE(c.Picture->Image().isNull());
  EXPECT_TRUE(c.Picture->HasGraphic());
  EXPECT_EQ(At(DrawPicture(c.Picture), 5, 5), clRed);
  EXPECT_TRUE(c.Picture->Image().isNull());
  EXPECT_EQ(c.Picture->GetPropValue("Graphic").Bytes, data);
  // On it the paint keeps it, until the buffers are released.
  active = true;
  DrawPicture(c.Picture);
  EXPECT_FALSE(c.Picture->Image().isNull());
  c.Picture->ReleaseBuffer();
  EXPECT_TRUE(c.Picture->Image().isNull());
  // Switched off: decoded back.
  TPictureProp::SetBufferingQuery(nullptr);
  c.Picture->UpdateBuffering();
  EXPECT_FALSE(c.Picture->KeptAsData());
  EXPECT_EQ(c.Picture->Image().width(), 4);
}

TEST_F(PictureTest, FramesOfBitmapsOnly) {
  std::vector<TColor> px(400 * 100, clRed);
  c.Picture->SetData(PictureData("TBitmap", MakeBmpPixels(400, 100, px)));
  c.Picture->SetColumns(4);
  TRect r;
  c.Picture->GetFrameRect(5, r);
  EXPECT_EQ(r, Rect(0, 0, 400, 100));
  c.Picture->GetFrameRect(2, r);
  EXPECT_EQ(r, Rect(200, 0, 300, 100));
  c.Picture->GetFrameSize(r);
  EXPECT_EQ(r, Rect(0, 0, 100, 100));
  auto frame = c.Picture->GetFrameBitmap(1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Image.width(), 100);

  c.Picture->SetData(PictureData("TMetafile", MakeEmf(clRed)));
  EXPECT_EQ(c.Picture->Columns(), 1);
  c.Picture->SetColumns(4);
  EXPECT_EQ(c.Picture->Columns(), 1);
  EXPECT_EQ(c.Picture->GetFrameBitmap(0), nullptr);
}

TEST_F(PictureTest, MaskedBitmapsLeaveTheirMaskColourUnpainted) {
  c.Picture->SetData(PictureData("TBitmap", MakeBmp()));
  c.Picture->SetMasked(true);
  c.Picture->SetMaskColor(clRed);
  QImage img = White(40, 20);
  img.fill(Qt::black);
  {
    TVektCanvas canvas(img);
    c.Picture->Draw(canvas, Rect(0, 0, 40, 20), nullptr, true, -1);
  }
  EXPECT_EQ(At(img, 12, 2), clBlack);
  EXPECT_EQ(At(img, 35, 5), clBlue);
  EXPECT_EQ(At(img, 2, 17), clWhite);
}

TEST_F(PictureTest, LinkNamesReachOnlyRegularFilesBelowTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string root = dir.path().toStdString();
  SetVektLinkFolder(root + "/program");
  QDir().mkpath(QString::fromStdString(root + "/program/sub"));
  auto write = [](const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(Bytes(bytes));
  };
  std::string bmp = MakeBmp();
  write(root + "/program/pic.bmp", bmp);
  write(root + "/program/sub/pic.jpg", MakeJpeg(clRed));
  write(root + "/outside.bmp", bmp);
  ASSERT_EQ(symlink((root + "/outside.bmp").c_str(), (root + "/program/escape.bmp").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/program/pipe.bmp").c_str(), 0600), 0);
  ASSERT_EQ(truncate((root + "/program/pic.bmp").c_str(), static_cast<off_t>(bmp.size())), 0);
  write(root + "/program/huge.bmp", "");
  ASSERT_EQ(truncate((root + "/program/huge.bmp").c_str(), kMaxLinkedFileSize + 1), 0);

  struct Case {
    std::string name;
    bool loads;
  } cases[] = {
      {"pic.bmp", true},        {"sub\\pic.jpg", true},   {"sub/../pic.bmp", false}, {"../outside.bmp", false},
      {root + "/outside.bmp", false}, {"C:\\pic.bmp", false}, {"escape.bmp", false},    {"pipe.bmp", false},
      {"sub", false},           {"huge.bmp", false},      {"missing.bmp", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPropTestControl d;
    d.Picture->SetLinkName(k.name);
    EXPECT_EQ(d.Picture->HasGraphic(), k.loads);
    EXPECT_EQ(d.LoadErrors.size(), k.loads ? 0u : 1u);
    if (k.loads) {
      // Linked pictures save their name, not their data.
      std::string saved = d.Save(false, false);
      EXPECT_EQ(saved.find("Graphic"), std::string::npos);
      EXPECT_NE(saved.find("LinkName = "), std::string::npos);
    }
  }
  // The brush bitmap takes the same way.
  c.Brush->SetBitmapLinkName("pic.bmp");
  EXPECT_NE(c.Brush->Bitmap(), nullptr);
  EXPECT_EQ(c.Save(false, false).find("  Bitmap ="), std::string::npos);
  c.Brush->SetBitmapLinkName("escape.bmp");
  EXPECT_EQ(c.Brush->Bitmap(), nullptr);
  SetVektLinkFolder("");
}

}  // namespace
