#include "Settings.h"

#include <unistd.h>

#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "Debug.h"
#include "DeskwatchPaths.h"
#include "DesktopEntry.h"
#include "Exceptions.h"
#include "FileOps.h"
#include "Registry.h"
#include "RegistryError.h"
#include "VistaDialogs.h"

namespace {

constexpr int kValueRole = Qt::UserRole;
const QColor kDisabledText(Qt::gray);

// A sound is held in memory whole; a file this large is no notification sound.
constexpr qint64 kMaxSoundFileSize = 16 << 20;

QString SoundDisplay(const QString& value) { return value.isEmpty() ? QString(kNoSound) : value; }

}  // namespace

TSettings::TSettings(TSettingsPlaces places, TSoundOutput& sounds, QWidget* owner)
    : TDialogBase(owner), places_(std::move(places)), sounds_(sounds), grid_(new QTreeWidget(this)) {
  setWindowTitle("Deskwatch settings");
  resize(393, 427);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  grid_->setColumnCount(2);
  grid_->setHeaderHidden(true);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setRootIsDecorated(false);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->header()->resizeSection(0, 222);
  connect(grid_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if ((item->flags() & Qt::ItemIsEditable) == 0) return;
    grid_->setCurrentItem(item, 1);
    grid_->editItem(item, 1);
  });
  static const TRow kRows[] = {
      {"Connection", "erServerAddress", "Server address", false, "127.0.0.1", true},
      {"Connection", "erStationIdent", "Station identifier", false, "1", true},
      {"Behaviour", "erAutoStart", "Automatic startup", true, "", false},
      {"Behaviour", "erConfirmAlarm", "Confirm new alarm", true, "", false},
      {"Behaviour", "erStopScreensaver", "Stop screensaver", true, "", false},
      {"Behaviour", "erPopupOnAlarm", "Popup on alarms", true, "", false},
      {"Behaviour", "erPreventExit", "Prevent exit application", true, "", false},
      {"Sounds", "erSoundLostConnect", "On connection lost", false, kDefaultSound, false},
      {"Sounds", "erSoundAlarmEvent", "On alarm", false, kDefaultSound, false},
  };
  for (const TRow& row : kRows) AddRow(row);
  Item("erSoundLostConnect")->setToolTip(0, "Sound to play on important event");
  Item("erSoundAlarmEvent")->setToolTip(0, "Sound to play on alarm event");
  grid_->expandAll();
}

TSettings::~TSettings() = default;

void TSettings::AddRow(const TRow& row) {
  QTreeWidgetItem*& category = categories_[row.Category];
  if (category == nullptr) {
    category = new QTreeWidgetItem(grid_, {QString(row.Category)});
    category->setFlags(Qt::ItemIsEnabled);
    category->setFirstColumnSpanned(true);
  }
  auto* item = new QTreeWidgetItem(category, {QString(row.Caption)});
  item->setData(0, kValueRole, QString(row.Name));
  if (row.Editable) {
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  } else {
    // Not focusable, not editable, grey: the service or the program sets these.
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(0, kDisabledText);
    item->setForeground(1, kDisabledText);
  }
  items_[row.Name] = item;
  if (row.Boolean)
    SetFlag(row.Name, false);
  else
    SetText(row.Name, row.Default);
}

QTreeWidgetItem* TSettings::Item(const char* row) const {
  auto it = items_.find(row);
  if (it == items_.end()) throw EBugCheckError(std::string("No settings row ") + row);
  return it->second;
}

QString TSettings::Text(const char* row) const {
  QTreeWidgetItem* item = Item(row);
  QVariant stored = item->data(1, kValueRole);
  return stored.isValid() ? stored.toString() : item->text(1);
}

bool TSettings::Flag(const char* row) const { return Item(row)->checkState(1) == Qt::Checked; }

void TSettings::SetText(const char* row, const QString& value) {
  QTreeWidgetItem* item = Item(row);
  bool sound = std::strncmp(row, "erSound", 7) == 0;
  if (sound) {
    item->setData(1, kValueRole, value);
    item->setText(1, SoundDisplay(value));
  } else {
    item->setText(1, value);
  }
}

void TSettings::SetFlag(const char* row, bool value) { Item(row)->setCheckState(1, value ? Qt::Checked : Qt::Unchecked); }

void TSettings::SetCaption(const char* row, const QString& caption) { Item(row)->setText(0, caption); }

QString TSettings::Caption(const char* row) const { return Item(row)->text(0); }

bool TSettings::LoadSettings() {
  plat::Registry reg(kSettingsKey, places_.SettingsDir);
  try {
    reg.Load();
  } catch (const plat::RegistryError& e) {
    DebugWriteFmt("Settings not read, defaults used: %s", e.what());
    FirstRun = true;
    return false;
  }
  FirstRun = !reg.SubKeyExists(kSettingsSection);
  if (FirstRun) return false;
  for (const char* row : {"erServerAddress", "erStationIdent"})
    if (reg.ValueExists(kSettingsSection, row))
      SetText(row, QString::fromStdString(reg.ReadString(kSettingsSection, row)));
  if (reg.ValueExists(kSettingsSection, "LastDrawingVersion")) {
    try {
      LastDrawingVersion = reg.ReadInteger(kSettingsSection, "LastDrawingVersion");
    } catch (const plat::RegistryError& e) {
      DebugWriteFmt("%s; -1 used", e.what());
      LastDrawingVersion = -1;
    }
  }
  return true;
}

namespace {

// The stored key as it is, or empty when the file cannot be read (logged).
plat::Registry OpenStored(const std::string& dir) {
  plat::Registry reg(kSettingsKey, dir);
  try {
    reg.Load();
  } catch (const plat::RegistryError& e) {
    DebugWriteFmt("Settings file replaced: %s", e.what());
    reg = plat::Registry(kSettingsKey, dir);
  }
  return reg;
}

void SaveStored(plat::Registry& reg) {
  try {
    reg.Save();
  } catch (const plat::RegistryError& e) {
    throw Exception(std::string("Settings not saved: ") + e.what());
  }
}

}  // namespace

void TSettings::SaveSettings() {
  plat::Registry reg = OpenStored(places_.SettingsDir);
  reg.WriteString("", "Version", kSettingsVersion);
  reg.CreateSubKey(kSettingsSection);
  for (const char* row : {"erServerAddress", "erStationIdent"})
    reg.WriteString(kSettingsSection, row, Text(row).toStdString());
  SaveStored(reg);
}

void TSettings::StoreLastDrawingVersion(int32_t version) {
  LastDrawingVersion = version;
  plat::Registry reg = OpenStored(places_.SettingsDir);
  reg.WriteInteger(kSettingsSection, "LastDrawingVersion", version);
  SaveStored(reg);
}

void TSettings::ApplySound(const char* row, TSoundSlot slot) {
  QString value = Text(row);
  std::optional<QString>& applied = applied_sounds_[static_cast<size_t>(slot)];
  if (applied == value) return;
  sounds_.Unload(slot);
  applied.reset();
  if (!value.isEmpty() && value != kNoSound) {
    if (value == kDefaultSound) {
      sounds_.Load(slot, DefaultSound(slot), DefaultSoundName(slot));
    } else {
      QFile file(value);
      if (!file.open(QIODevice::ReadOnly))
        throw Exception("Cannot read sound file " + value.toStdString() + ": " + file.errorString().toStdString());
      if (file.size() > kMaxSoundFileSize)
        throw Exception("Sound file " + value.toStdString() + " is larger than " + std::to_string(kMaxSoundFileSize) +
                        " bytes");
      sounds_.Load(slot, file.readAll(), value);
    }
  }
  applied = value;
}

void TSettings::ApplySettings() {
  ApplySound("erSoundLostConnect", TSoundSlot::LostConnection);
  ApplySound("erSoundAlarmEvent", TSoundSlot::Alarm);
  bool autostart = Flag("erAutoStart");
  if (FileExists(places_.AutostartPath) != autostart) {
    if (autostart) {
      WriteDesktopEntry(places_.AutostartPath, "Deskwatch", places_.ExePath);
    } else if (::unlink(places_.AutostartPath.c_str()) != 0 && errno != ENOENT) {
      throw Exception("Cannot remove " + places_.AutostartPath + ": " + std::strerror(errno));
    }
  }
  if (OnApplyToMain) OnApplyToMain(Flag("erPreventExit"));
}

void TSettings::FreeSounds() {
  sounds_.StopAll();
  for (TSoundSlot slot : {TSoundSlot::LostConnection, TSoundSlot::Alarm}) {
    sounds_.Unload(slot);
    applied_sounds_[static_cast<size_t>(slot)].reset();
  }
}

bool TSettings::CloseQuery() {
  // An open editor posts its text when its row stops being the current one.
  grid_->setCurrentIndex(QModelIndex());
  // The dialog always closes; a failure is shown once.
  RunGuarded([this] { ApplySettings(); });
  RunGuarded([this] { SaveSettings(); });
  ModalResult = mrOk;
  FirstRun = false;
  return true;
}

void TSettings::showEvent(QShowEvent* event) {
  TDialogBase::showEvent(event);
  if (!FirstRun) {
    applied_sounds_[0] = Text("erSoundLostConnect");
    applied_sounds_[1] = Text("erSoundAlarmEvent");
  }
}
