#pragma once
// The settings window and, at the same time, the holder of the monitor's
// current settings: its grid rows are the values the rest of the program
// reads. Server address and station identifier belong to the user and are
// stored; the behaviour rows come from the panic alarm service and are shown
// read-only; the sound rows choose what the main window plays.
//
// Stored in the services' INI convention: key "Software\Zelkor\Deskwatch" =
// <SettingsDir>/Deskwatch.conf, "Version" in the key, the rows in section
// "Settings". Main thread only.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "DialogBase.h"
#include "SoundOutput.h"

class QTreeWidget;
class QTreeWidgetItem;

inline constexpr const char* kSettingsVersion = "24.11.28";
inline constexpr const char* kNoSound = "(no sound)";
inline constexpr const char* kDefaultSound = "(default sound)";

struct TSettingsPlaces {
  std::string SettingsDir;    // folder of Deskwatch.conf
  std::string AutostartPath;  // the session's autostart entry
  std::string ExePath;        // what the autostart entry starts
};

class TSettings : public TDialogBase {
  Q_OBJECT

 public:
  // Sounds must outlive the settings window.
  TSettings(TSettingsPlaces places, TSoundOutput& sounds, QWidget* owner = nullptr);
  ~TSettings() override;

  // Reads the stored rows; true when the settings were there (not the first
  // run). A file or value that does not parse is logged and defaulted.
  bool LoadSettings();
  // Writes "Version" and the user's rows. Throws Exception when the file
  // cannot be written.
  void SaveSettings();
  // Loads (reads whole) the sounds whose choice changed, writes or removes the autostart
  // entry to match "Automatic startup", and hands the window settings to the
  // main window. Throws Exception for a sound file that cannot be read or
  // played; that slot stays silent.
  void ApplySettings();
  void StoreLastDrawingVersion(int32_t version);
  void FreeSounds();

  // Row values by row name ("erServerAddress", "erAutoStart", ...).
  QString Text(const char* row) const;
  bool Flag(const char* row) const;
  void SetText(const char* row, const QString& value);
  void SetFlag(const char* row, bool value);
  void SetCaption(const char* row, const QString& caption);
  QString Caption(const char* row) const;

  QString ServerAddress() const { return Text("erServerAddress"); }
  QString StationIdent() const { return Text("erStationIdent"); }

  // Called at the end of ApplySettings with "Prevent exit application".
  std::function<void(bool prevent_exit)> OnApplyToMain;

  bool FirstRun = true;
  int32_t LastDrawingVersion = -1;

 protected:
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;

 private:
  struct TRow {
    const char* Category;
    const char* Name;
    const char* Caption;
    bool Boolean;
    const char* Default;
    bool Editable;
  };
  QTreeWidgetItem* Item(const char* row) const;
  void AddRow(const TRow& row);
  void ApplySound(const char* row, TSoundSlot slot);

  TSettingsPlaces places_;
  TSoundOutput& sounds_;
  QTreeWidget* grid_;
  std::map<std::string, QTreeWidgetItem*> items_;
  std::map<std::string, QTreeWidgetItem*> categories_;
  std::array<std::optional<QString>, 2> applied_sounds_;
};
